// Power, sessions and timers under the virtual clock: the Tarsk state, the panel's
// brightness, the start-up polling, the three ways a sleep goes (and the modem port that
// keeps the module in), resume and automatic resume, console connect and disconnect,
// another session's logoff, and the session registration retried every 3000 ms until the
// terminal services take it.
#include "gui_fixture.h"

#include "winsim/devices.h"
#include "winsim/serial.h"
#include "winsim/wts.h"

#include <ntddvdeo.h>
#include <wtsapi32.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

// The user key holding the TarskState and NoWake values that GetTarskState reads.
const wchar_t* kTarsk = L"HKCU\\Software\\Quarven\\Tarsk";

// Extends the GUI fixture with a way to write the Tarsk values and two ways to watch the frame:
// how long a message takes, and which control codes a stretch of pumping produces.
class Power : public GuiTest {
protected:
    // The key is created even when neither value is given. A nullopt leaves that value unwritten,
    // which is how the cases tell a missing value from a zero.
    void SetTarsk(std::optional<DWORD> state, std::optional<DWORD> no_wake) {
        winsim::Registry r(machine());
        r.CreateKey(kTarsk);
        if (state) r.SetDword(kTarsk, L"TarskState", *state);
        if (no_wake) r.SetDword(kTarsk, L"NoWake", *no_wake);
    }
    // Sends a message to the frame; returns the machine time it took.
    DWORD Send(UINT msg, WPARAM w, LPARAM l = 0) {
        // GetTickCount follows the virtual clock, so the difference shows only the time the frame
        // spent handling the message, such as a blocking wait.
        DWORD t = GetTickCount();
        SendMessageW(frame_->m_hWnd, msg, w, l);
        return GetTickCount() - t;
    }
    // The control codes sent while the frame ran for ms.
    std::vector<DWORD> Run(DWORD ms) {
        // Cleared first so that codes from earlier steps are not counted.
        frame_->codes.clear();
        Pump(ms);
        return frame_->codes;
    }
};

// A nullopt value is one never written; expected is what GetTarskState should return.
struct TarskCase {
    const char* name;
    std::optional<DWORD> state, no_wake;
    int expected;
};
void PrintTo(const TarskCase& c, std::ostream* os) { *os << c.name; }
class Tarsk : public Power, public ::testing::WithParamInterface<TarskCase> {};

TEST_P(Tarsk, StateFromTheTwoValues) {
    const auto& c = GetParam();
    // With neither value given the key itself is not made, which sets NoKey apart from NoState,
    // where the key exists holding only NoWake.
    if (c.state || c.no_wake) SetTarsk(c.state, c.no_wake);
    EXPECT_EQ(c.expected, GetTarskState());
}

// State 1 gives 2 with NoWake 0 but 1 without it. State 2 gives 3 with NoWake 0 and 4 with NoWake
// 1, while NoWake 7 falls back to 1, as state 3 does.
INSTANTIATE_TEST_SUITE_P(Table, Tarsk,
                         ::testing::Values(TarskCase{"NoKey", std::nullopt, std::nullopt, 0},
                                           TarskCase{"NoState", std::nullopt, 0u, 0},
                                           TarskCase{"OneWithoutNoWake", 1u, std::nullopt, 1},
                                           TarskCase{"One", 1u, 0u, 2}, TarskCase{"TwoWakes", 2u, 0u, 3},
                                           TarskCase{"TwoNoWake", 2u, 1u, 4}, TarskCase{"TwoOddNoWake", 2u, 7u, 1},
                                           TarskCase{"Other", 3u, 0u, 1}),
                         [](const auto& i) { return std::string(i.param.name); });

// The two values are read into 4 bytes whatever their type: a shorter one fills the low bytes.
TEST_F(Power, TarskValuesShorterThanFourBytesAreRead) {
    winsim::Registry r(machine());
    r.CreateKey(kTarsk);
    // A single byte of 2 and the two bytes 1, 0 are read as a state of 2 and a NoWake of 1, which
    // the table maps to 4.
    r.SetValue(kTarsk, L"TarskState", REG_BINARY, {2});
    r.SetValue(kTarsk, L"NoWake", REG_BINARY, {1, 0});
    EXPECT_EQ(4, GetTarskState());
}

// levels are the panel's supported brightness levels; ac and dc are its current levels on each
// power source; failing_code is an IOCTL made to fail (0 for none); present says whether an LCD
// exists; lowest is the expected answer.
struct LcdCase {
    const char* name;
    std::vector<BYTE> levels;
    BYTE ac, dc;
    DWORD failing_code;
    bool present;
    bool lowest;
};
void PrintTo(const LcdCase& c, std::ostream* os) { *os << c.name; }
class Lcd : public Power, public ::testing::WithParamInterface<LcdCase> {};

TEST_P(Lcd, LowestAcBrightness) {
    const auto& c = GetParam();
    display().set_lcd_present(c.present);
    display().set_brightness_levels(c.levels);
    display().set_brightness(c.ac, c.dc);
    // Only the one query named fails, with ERROR_GEN_FAILURE.
    if (c.failing_code) display().set_brightness_error(c.failing_code, ERROR_GEN_FAILURE);
    EXPECT_EQ(c.lowest, IsLcdAtLowestBrightness() != FALSE);
}

// The lowest level is the smallest one listed, not the first: with 100, 30, 60 an AC level of 30
// is lowest. Only the AC level counts, so an AC of 50 is above 10 whatever the DC level is. With
// no levels listed, an AC of 100 counts as lowest. Either query failing, or no panel at all, gives
// FALSE.
INSTANTIATE_TEST_SUITE_P(
    Table, Lcd,
    ::testing::Values(LcdCase{"AtLowest", {0, 50, 100}, 0, 100, 0, true, true},
                      LcdCase{"Above", {0, 50, 100}, 50, 0, 0, true, false},
                      LcdCase{"LowestNotFirst", {100, 30, 60}, 30, 100, 0, true, true},
                      LcdCase{"DcDoesNotCount", {10, 50}, 50, 10, 0, true, false},
                      LcdCase{"NoLevelsMeansHundred", {}, 100, 100, 0, true, true},
                      LcdCase{"LevelsFail", {0, 50}, 0, 0, IOCTL_VIDEO_QUERY_SUPPORTED_BRIGHTNESS, true, false},
                      LcdCase{"BrightnessFails", {0, 50}, 0, 0, IOCTL_VIDEO_QUERY_DISPLAY_BRIGHTNESS, true, false},
                      LcdCase{"NoPanel", {0, 50}, 0, 0, 0, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

// start, interval and max are written to StartTime, PollingInterval and PollingMaxTime.
struct PollCase {
    const char* name;
    DWORD start, interval, max;
    std::vector<int> ticks;  // the start-up polling's controls in each second
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }
class StartupPolling : public Power, public ::testing::WithParamInterface<PollCase> {};

TEST_P(StartupPolling, TicksUntilTheSumReachesTheMaximum) {
    const auto& c = GetParam();
    SetProduct(L"StartTime", c.start);
    SetProduct(L"PollingInterval", c.interval);
    SetProduct(L"PollingMaxTime", c.max);
    // Manual-reset and created signalled, so it stays set for as long as the test holds it.
    HANDLE ready = CreateEventW(nullptr, TRUE, TRUE, READY_EVENT_NAME);
    auto& f = Open();
    // Ticks while the frame was made count for the first second.
    int at_open = static_cast<int>(f.codes.size());
    std::vector<int> ticks;
    // Each entry counts the codes sent during one second of pumping.
    for (size_t i = 0; i < c.ticks.size(); ++i) ticks.push_back(static_cast<int>(Run(1000).size()));
    if (!ticks.empty()) ticks[0] += at_open;
    EXPECT_EQ(c.ticks, ticks);
    // Once the listed seconds have passed, the polling timer is no longer set.
    EXPECT_EQ(0u, f.GetTimer(TIMER_POLLSTART));
    CloseHandle(ready);
}

// EveryTwoSeconds sends three codes two seconds apart and then stops. An interval of 0 sends a
// single code, and a start of 0 sends ten codes within the first second.
INSTANTIATE_TEST_SUITE_P(Table, StartupPolling,
                         ::testing::Values(PollCase{"TenTicks", 1000, 500, 5000, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
                                           PollCase{"EveryTwoSeconds", 2000, 1000, 3000, {0, 1, 0, 1, 0, 1, 0, 0}},
                                           PollCase{"StepZeroTicksOnce", 1000, 0, 5000, {1, 0, 0}},
                                           PollCase{"PeriodZeroTicksAtTheShortestPeriod", 0, 500, 5000, {10, 0, 0}}),
                         [](const auto& i) { return std::string(i.param.name); });

// tarsk and no_wake feed SetTarsk; on_eject_list keeps or deletes the module's EjectId0 value;
// codes are the control codes sent while the sleep is handled.
struct SuspendCase {
    const char* name;
    std::optional<DWORD> tarsk, no_wake;
    bool on_eject_list;
    DWORD since_resume;  // ms between set-up and the sleep
    DWORD block, allow;  // BlockTimeShortTimeSuspend, AllowEjectFromResume
    std::vector<DWORD> codes;
    DWORD min_ms, max_ms;  // how long the sleep's handling blocked the frame
};
void PrintTo(const SuspendCase& c, std::ostream* os) { *os << c.name; }
class Suspend : public Power, public ::testing::WithParamInterface<SuspendCase> {};

TEST_P(Suspend, ControlsAndEject) {
    const auto& c = GetParam();
    if (c.tarsk || c.no_wake) SetTarsk(c.tarsk, c.no_wake);
    // Deleting EjectId0 takes the module off the list of devices to eject.
    if (!c.on_eject_list) winsim::Registry(machine()).DeleteValue(L"HKLM\\SOFTWARE\\Quarven\\Veltrane", L"EjectId0");
    SetProduct(L"BlockTimeShortTimeSuspend", c.block);
    SetProduct(L"AllowEjectFromResume", c.allow);
    SetProduct(L"WaitTimeRemoveComplete", 2000);  // no service: nothing is removed
    auto& f = Open();
    // Pumping first sets the time since the last resume that the sleep's handling sees.
    Pump(c.since_resume);
    f.codes.clear();
    // The message is handled synchronously, so any wait inside that handling shows in the time
    // returned.
    DWORD took = Send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_EQ(c.codes, f.codes);
    EXPECT_LE(c.min_ms, took);
    EXPECT_GE(c.max_ms, took);
}

// A Tarsk state with NoWake present sends only 128. Otherwise 129 is sent, followed by 171 when
// the module is ejected; there is no eject when the module is off the list, or with
// AllowEjectFromResume at 60000 and only 2000 ms since the resume. When BlockTimeShortTimeSuspend
// exceeds the 1000 ms gap, the handling first blocks for the difference, capped at 15000 ms, and
// then spends the 2000 ms removal wait: 5000 − 1000 + 2000 = 6000 ms, and 15000 + 2000 = 17000 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, Suspend,
    ::testing::Values(
        SuspendCase{"TarskOneKeepsRfOn", 1u, 0u, true, 2000, 0, 0, {128}, 0, 100},
        SuspendCase{"TarskTwoKeepsRfOn", 2u, 0u, true, 2000, 0, 0, {128}, 0, 100},
        SuspendCase{"TarskNoWakeKeepsRfOn", 2u, 1u, true, 2000, 0, 0, {128}, 0, 100},
        SuspendCase{"NoWakeMissingEjects", 1u, std::nullopt, true, 2000, 0, 1000, {129, 171}, 2000, 2400},
        SuspendCase{"NotOnTheEjectList", std::nullopt, std::nullopt, false, 2000, 0, 0, {129}, 0, 100},
        SuspendCase{"TooSoonAfterResume", std::nullopt, std::nullopt, true, 2000, 0, 60000, {129}, 0, 100},
        SuspendCase{"ShortGapWaitsThenEjects", std::nullopt, std::nullopt, true, 1000, 5000, 0, {129, 171}, 5800, 6600},
        SuspendCase{"ShortGapWaitsAtMostFifteenSeconds",
                    std::nullopt,
                    std::nullopt,
                    true,
                    1000,
                    60000,
                    0,
                    {129, 171},
                    17000,
                    17400}),
    [](const auto& i) { return std::string(i.param.name); });

// The eject before a sleep needs the modem's port free: held by another process or failing
// to open, it keeps the module in; a port whose device is not found does not count.
struct PortCase {
    const char* name;
    int state;  // 0 free, 1 held by another process, 2 failing to open, 3 its device gone
    // The control codes expected while the sleep is handled.
    std::vector<DWORD> codes;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
class SuspendPort : public Power, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SuspendPort, CheckedPortInUseKeepsTheModule) {
    const auto& c = GetParam();
    SetProduct(L"WaitTimeRemoveComplete", 1000);
    winsim::SerialPorts ports(machine());
    std::unique_ptr<winsim::SerialPorts::Hold> hold;
    // The hold lives until the test ends, keeping COM5 busy through the sleep.
    if (c.state == 1) hold = ports.HoldAsOtherProcess(L"COM5");
    if (c.state == 2) ports.set_open_error(L"COM5", ERROR_GEN_FAILURE);
    if (c.state == 3) {
        winsim::DeviceTree tree(machine());
        // Unplugs the modem's interface, so that COM5's device can no longer be found.
        tree.Unplug(tree.FindByHardwareId(L"USB\\VID_1A2B&PID_3C4D&MI_03").front());
    }
    auto& f = Open();
    // The same two seconds since the resume as in the suspend cases that eject.
    Pump(2000);
    f.codes.clear();
    Send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_EQ(c.codes, f.codes);
}

// A busy port or one that fails to open stops at 129; a free port and one whose device is gone
// both go on to 171.
INSTANTIATE_TEST_SUITE_P(Table, SuspendPort,
                         ::testing::Values(PortCase{"Free", 0, {129, 171}}, PortCase{"HeldElsewhere", 1, {129}},
                                           PortCase{"FailingToOpen", 2, {129}}, PortCase{"DeviceGone", 3, {129, 171}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Power, ResumePollsThePostureAndReAddsTheModule) {
    hci().set_posture_flags(0x2000);  // DMDO_90 stops RF
    display().Rotate(DMDO_90);
    SetProduct(L"ResumePollingInterval", 1000);
    SetProduct(L"ResumePollingMaxTime", 3000);
    SetProduct(L"ResumeRecoveryWaitTime", 1500);
    auto& f = Open();
    // A resume from failure is a resume too.
    for (LPARAM from_failure : {0, 1}) {
        Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, from_failure);
        // The resume polling timer is set while the message is being handled.
        EXPECT_NE(0u, f.GetTimer(TIMER_POLLRESUME));
        // With polls every 1000 ms up to 3000 ms, each poll sees the rotated posture and sends
        // 129; the 181 from the 1500 ms recovery wait comes between the polls at 1000 and 2000 ms.
        EXPECT_EQ((std::vector<DWORD>{129, 181, 129, 129}), Run(3500)) << from_failure;
        EXPECT_EQ(0u, f.GetTimer(TIMER_POLLRESUME));
        EXPECT_EQ(0u, f.GetTimer(TIMER_RECOVERY));
        // Both timers have ended, so nothing more is sent.
        EXPECT_TRUE(Run(3000).empty());
    }
}

TEST_F(Power, AutomaticResumeKeepsRfOnWhileThePanelIsDark) {
    hci().set_posture_flags(0x2000);
    display().Rotate(DMDO_90);
    // With Tarsk state 1, NoWake 0 and a dark panel, the codes are 128 rather than 129, despite
    // the rotation.
    SetTarsk(1u, 0u);
    display().set_brightness(0, 0);
    SetProduct(L"ResumePollingInterval", 1000);
    SetProduct(L"ResumePollingMaxTime", 3000);
    SetProduct(L"ResumeRecoveryWaitTime", 1500);
    auto& f = Open();
    Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    EXPECT_EQ((std::vector<DWORD>{128, 181, 128, 128}), Run(3500));
    // The automatic-resume timer ends after its maximum time, as the resume polling does.
    EXPECT_EQ(0u, f.GetTimer(TIMER_AUTORESUME));
    // The panel lit: the first tick hands over to the resume polling.
    Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    // The panel is lit after the message is sent, so the first tick is the one that finds it on.
    display().set_brightness(60, 60);
    // The hand-over tick itself sends nothing.
    EXPECT_EQ(std::vector<DWORD>{}, Run(1100));
    EXPECT_EQ(0u, f.GetTimer(TIMER_AUTORESUME));
    EXPECT_NE(0u, f.GetTimer(TIMER_POLLRESUME));
    EXPECT_EQ((std::vector<DWORD>{129, 181, 129, 129}), Run(3500));
}

TEST_F(Power, ConsoleDisconnectStopsTheTimersAndConnectRestartsThePolling) {
    SetProduct(L"ResumePollingInterval", 1000);
    SetProduct(L"ResumePollingMaxTime", 2000);
    SetProduct(L"ResumeRecoveryWaitTime", 1500);
    auto& f = Open();
    DWORD own = 0;
    // The frame's own session, which it tells apart from others by the session id in lParam.
    ProcessIdToSessionId(GetCurrentProcessId(), &own);
    Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
    Send(WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, own);
    // The disconnect kills both resume timers.
    for (UINT id : {TIMER_POLLRESUME, TIMER_RECOVERY}) EXPECT_EQ(0u, f.GetTimer(id)) << id;
    EXPECT_TRUE(Run(3000).empty());
    // Another session's connect is not this instance's business.
    Send(WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, own + 1);
    EXPECT_TRUE(Run(3000).empty());
    Send(WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, own);
    // With ResumePollingMaxTime at 2000, the restarted polling gives two polls and the recovery
    // code within 2500 ms; without the posture flag, the polls send 128.
    EXPECT_EQ((std::vector<DWORD>{128, 181, 128}), Run(2500));
}

TEST_F(Power, AnotherSessionsLogoffMakesTheConsoleDecideAgain) {
    hci().set_posture_flags(0x2000);
    display().Rotate(DMDO_90);
    auto& f = Open();
    DWORD own = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own);
    f.codes.clear();
    // While this session holds the console, another session's logoff makes it send its RF decision
    // again: 129 for the rotated posture.
    Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, own + 1);
    EXPECT_EQ(std::vector<DWORD>{129}, f.codes);
    // Outside the console the logoff changes nothing.
    machine().active_console_session = own + 1;
    f.codes.clear();
    Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, own + 2);
    EXPECT_TRUE(f.codes.empty());
}

TEST_F(Power, ALogoffLeavesAnInstanceOutsideTheConsoleIdle) {
    hci().set_posture_flags(0x2000);
    auto& f = Open();
    DWORD own = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own);
    // The instance of the session that took the console signals.
    machine().active_console_session = own + 1;
    // Opened by name, so it is the event the frame made; setting it is what the other session's
    // instance would do.
    HANDLE sync = OpenEventW(EVENT_ALL_ACCESS, FALSE, ACTIVE_SYNC_EVENT_NAME);
    ASSERT_NE(nullptr, sync);
    SetEvent(sync);
    CloseHandle(sync);
    // Gives the frame time to handle the signal and go inactive.
    Pump(100);
    ASSERT_FALSE(f.IsActive());
    // A logoff does not make an inactive instance take over.
    Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, own + 2);
    EXPECT_FALSE(f.IsActive());
    f.codes.clear();
    // Rotating to 90 and back, one second each, sends nothing while the instance is inactive.
    for (DWORD o : {DMDO_90, DMDO_DEFAULT}) {
        display().Rotate(o);
        Pump(1000);
    }
    EXPECT_TRUE(f.codes.empty());
}

struct RetryCase {
    const char* name;
    DWORD fail_ms;        // the registration fails until this long after the start
    DWORD registered_ms;  // the attempt that takes it
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
class SessionRetry : public Power, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SessionRetry, RegistersAtTheFirstAttemptAfterTheServicesCameUp) {
    const RetryCase& c = GetParam();
    uint64_t start = machine().NowMs();
    // A fail_ms of 0 leaves registration working from the start.
    if (c.fail_ms) winsim::wts::FailRegistrationUntil(machine(), start + c.fail_ms);
    auto& f = Open();
    // Only a registration for all sessions on the frame's own window counts.
    auto registered = [&] {
        for (const auto& r : winsim::wts::Registrations(machine()))
            if (r.hwnd == f.m_hWnd && r.flags == NOTIFY_FOR_ALL_SESSIONS) return true;
        return false;
    };
    // Pumps to 50 ms before the expected attempt, measured from start because Open has already
    // used virtual time.
    Pump(static_cast<DWORD>(start + c.registered_ms - 50 - machine().NowMs()));
    EXPECT_FALSE(registered());
    Pump(100);
    EXPECT_TRUE(registered());
    Pump(10000);
    // One registration in all: once an attempt succeeds, the retries stop.
    EXPECT_EQ(1u, winsim::wts::Registrations(machine()).size());  // and no more attempts
}

// Attempts fall every 3000 ms. With no failures the one at 3000 succeeds; failing until 4000 loses
// that attempt and the one at 6000 succeeds; failing until 9500 loses three attempts and the
// fourth, at 12000, succeeds.
INSTANTIATE_TEST_SUITE_P(Table, SessionRetry,
                         ::testing::Values(RetryCase{"AtOnce", 0, 3000}, RetryCase{"SecondAttempt", 4000, 6000},
                                           RetryCase{"FourthAttempt", 9500, 12000}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
