// Session change notifications are posted to the windows registered for them, by the
// registration's scope; registration fails while the terminal services are not started.
#include <gtest/gtest.h>
#include <windows.h>

#include <wtsapi32.h>

#include "winsim/machine.h"
#include "winsim/power.h"
#include "winsim/wts.h"

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// The window procedure has no way to reach the test object, so the constructor points this global
// at the test's vector and the destructor clears it; messages arriving after that are dropped.
std::vector<std::pair<WPARAM, LPARAM>>* g_changes;

LRESULT CALLBACK Record(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Only session changes are recorded, as the pair (event code, session id); every message still
    // goes on to DefWindowProcW.
    if (msg == WM_WTSSESSION_CHANGE && g_changes) g_changes->emplace_back(wp, lp);
    return DefWindowProcW(h, msg, wp, lp);
}

class WtsTest : public ::testing::Test {
protected:
    WtsTest() {
        g_changes = &changes;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Record;
        wc.lpszClassName = L"WtsTestWindow";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, L"WtsTestWindow", L"t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    // Takes what waits in this thread's queue.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    ~WtsTest() override {
        DestroyWindow(hwnd);
        g_changes = nullptr;
    }
    std::unique_ptr<winsim::Machine> machine = winsim::Machine::CreateInMemory("bare");
    winsim::ProcessScope scope{*machine};  // session 1
    std::vector<std::pair<WPARAM, LPARAM>> changes;
    HWND hwnd = nullptr;
};

struct ScopeCase {
    DWORD flags;
    DWORD session;  // of the change
    bool seen;
};

// Test names show the case only.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.flags << "/" << c.session; }

class WtsScope : public WtsTest, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(WtsScope, ChangeReachesTheWindowByItsScope) {
    const auto& c = GetParam();
    ASSERT_TRUE(WTSRegisterSessionNotification(hwnd, c.flags));
    winsim::power::ConsoleConnect(*machine, c.session);
    // The notice is posted, not sent, so nothing is recorded until Pump runs.
    EXPECT_TRUE(changes.empty()) << "posted: a busy window finds it in its queue later";
    Pump();
    std::vector<std::pair<WPARAM, LPARAM>> want;
    if (c.seen) want.emplace_back(WTS_CONSOLE_CONNECT, c.session);
    EXPECT_EQ(want, changes);
}

INSTANTIATE_TEST_SUITE_P(Scopes, WtsScope,
                         ::testing::Values(ScopeCase{NOTIFY_FOR_THIS_SESSION, 1, true},
                                           ScopeCase{NOTIFY_FOR_THIS_SESSION, 2, false},
                                           ScopeCase{NOTIFY_FOR_ALL_SESSIONS, 2, true}),
                         [](const auto& i) {
                             // NOTIFY_FOR_THIS_SESSION is 0, so any nonzero flags read as "All":
                             // {NOTIFY_FOR_ALL_SESSIONS, 2} gives AllSession2.
                             return std::string(i.param.flags ? "All" : "This") + "Session" +
                                    std::to_string(i.param.session);
                         });

TEST_F(WtsTest, UnregisteredOrDestroyedWindowHearsNothing) {
    ASSERT_TRUE(WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_ALL_SESSIONS));
    ASSERT_TRUE(WTSUnRegisterSessionNotification(hwnd));
    // A second unregistration of the same window fails.
    EXPECT_FALSE(WTSUnRegisterSessionNotification(hwnd));
    winsim::power::Logoff(*machine, 1);
    Pump();
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_ALL_SESSIONS));
    // Destroying a window that is still registered removes its registration.
    DestroyWindow(hwnd);
    EXPECT_TRUE(winsim::wts::Registrations(*machine).empty());
}

TEST_F(WtsTest, RegistrationFailsUntilTheServicesStart) {
    // Registration fails until machine time reaches now + 3000. Sleep(3000) moves time exactly
    // that far, so the next attempt succeeds.
    winsim::wts::FailRegistrationUntil(*machine, machine->NowMs() + 3000);
    EXPECT_FALSE(WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_ALL_SESSIONS));
    EXPECT_EQ(static_cast<DWORD>(RPC_S_INVALID_BINDING), GetLastError());
    Sleep(3000);
    EXPECT_TRUE(WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_ALL_SESSIONS));
    ASSERT_EQ(1u, winsim::wts::Registrations(*machine).size());
}

}  // namespace
