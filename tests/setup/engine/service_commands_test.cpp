// CHECK_SVCSTART and CMD_SVC through their table rows, on services whose states follow the
// virtual clock.
#include "unit_fixture.h"

#include "winsim/scm.h"

#include <string>
#include <vector>

namespace {

using winsim::scm::kNever;

// Joins kServicesKey and the service name with a backslash, e.g. "A" gives kServicesKey + "\A", so
// AddService writes and CmdSvcTest reads back exactly the same key.
std::wstring ServiceKey(const wchar_t* name) { return std::wstring(winsim::scm::kServicesKey) + L"\\" + name; }

// Runs one command handler straight from its table row against a script file, with services in the
// registry whose states move with the machine's virtual clock.
class ServiceCommandTest : public EngineUnitTest {
protected:
    // Run writes the script to this path, and SetScriptPath points the engine at it.
    static constexpr const wchar_t* kScript = L"C:\\Program Files\\Quarven\\Setup\\Svc.ini";

    // A service: kNever stopped, 0 running, else running that many ms from now.
    void AddService(const wchar_t* name, DWORD runs_after) {
        // Writes the registry values a service needs (own-process type, auto start, image path,
        // display name "<name> service") before Simulate gives it a state.
        winsim::Registry r(machine());
        std::wstring key = ServiceKey(name);
        r.SetDword(key, L"Type", SERVICE_WIN32_OWN_PROCESS);
        r.SetDword(key, L"Start", SERVICE_AUTO_START);
        r.SetExpandString(key, L"ImagePath", L"C:\\Program Files\\Svc\\svc.exe");
        r.SetString(key, L"DisplayName", std::wstring(name) + L" service");
        // The state follows runs_after: 0 means already running, kNever means stopped, and any
        // other value is start-pending. For example, 1500 makes "Slow" start-pending.
        DWORD state = runs_after == 0        ? SERVICE_RUNNING
                      : runs_after == kNever ? SERVICE_STOPPED
                                             : SERVICE_START_PENDING;
        // A stopped service passes 0 here rather than kNever, so only the SERVICE_STOPPED state
        // sets it apart from a running one.
        winsim::scm::Simulate(machine(), name, {runs_after == kNever ? 0 : runs_after, 0}, state);
    }
    // Puts the lines under a section [S], writes them as a UTF-16 file, creates the engine and
    // calls the handler for section "S". It returns the handler's result and reports quit and the
    // virtual milliseconds spent.
    unsigned Run(const wchar_t* keyword, const std::wstring& lines, int* quit, uint64_t* elapsed) {
        std::wstring text = L"[S]\r\n" + lines;
        // Starts with the little-endian byte order mark, then writes each character low byte
        // first; 'S' (0x0053) becomes 0x53, 0x00.
        std::string bytes = "\xFF\xFE";
        for (wchar_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)};
        EXPECT_TRUE(winsim::files::WriteBytes(machine(), kScript, bytes));
        // The script must be on disk before the handler reads it, and SetScriptPath is called on
        // g_pSetupEnv only after Create.
        Create();
        g_pSetupEnv->SetScriptPath(kScript);
        const SetupCommand* row = FindSetupCommand(keyword);
        *quit = 0;
        uint64_t start = machine().NowMs();
        // The first argument is empty and the second is the section name "S", the section the
        // lines were written under.
        unsigned r = row->pfnHandler(L"", L"S", quit, 0);
        *elapsed = machine().NowMs() - start;
        return r;
    }
};

// The expected handler result and the virtual milliseconds the run should take.
struct CheckCase {
    const char* name;
    const wchar_t* lines;
    unsigned result;
    uint64_t elapsed;
};

class CheckSvcStartTest : public ServiceCommandTest, public ::testing::WithParamInterface<CheckCase> {};

// Every case sees the same three services: "Up" running, "Slow" running after 1500 ms, and "Down"
// never starting. A nonzero result must also set quit, and a zero result must leave it 0.
TEST_P(CheckSvcStartTest, WaitsForEachService) {
    const CheckCase& c = GetParam();
    AddService(L"Up", 0);
    AddService(L"Slow", 1500);
    AddService(L"Down", kNever);
    int quit = 0;
    uint64_t elapsed = 0;
    EXPECT_EQ(c.result, Run(L"CHECK_SVCSTART", c.lines, &quit, &elapsed));
    EXPECT_EQ(c.result != 0, quit != 0);
    EXPECT_EQ(c.elapsed, elapsed);
}

// "startingInTime": with INTERVAL=1000, Slow is looked at after 0, 1000 and 2000 ms and is running
// at the third look, so 0 comes back after 2000. Without TIMEOUT there is a single look, so a
// starting service fails at once with 44. In "stoppedThenUp", Down uses its whole 2500 ms in 1000
// ms steps (3000 ms) and the run still fails with 44 even though Up is running.
INSTANTIATE_TEST_SUITE_P(
    CheckSvcStart, CheckSvcStartTest,
    ::testing::Values(CheckCase{"none", L"SVC=0\r\nTIMEOUT=5000\r\n", 0, 0},
                      CheckCase{"runningOneLook", L"SVC=1\r\nSVC1=Up\r\n", 0, 0},
                      CheckCase{"startingOneLook", L"SVC=1\r\nSVC1=Slow\r\n", 44, 0},
                      CheckCase{"startingInTime", L"SVC=1\r\nSVC1=Slow\r\nTIMEOUT=5000\r\nINTERVAL=1000\r\n", 0, 2000},
                      // The missing first one still lets the second be waited for.
                      CheckCase{"missingThenStarting",
                                L"SVC=2\r\nSVC1=Gone\r\nSVC2=Slow\r\nTIMEOUT=5000\r\nINTERVAL=1000\r\n", 44, 2000},
                      // Each service has the whole time-out.
                      CheckCase{"stoppedThenUp", L"SVC=2\r\nSVC1=Down\r\nSVC2=Up\r\nTIMEOUT=2500\r\nINTERVAL=1000\r\n",
                                44, 3000}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

// The expected result and the registry state of A and B after CMD_SVC.
struct CmdCase {
    const char* name;
    const wchar_t* lines;
    unsigned result;
    DWORD a_start;             // Start of service A afterwards
    const wchar_t* a_display;  // its display name
    bool b_marked;             // B marked for delete
};

class CmdSvcTest : public ServiceCommandTest, public ::testing::WithParamInterface<CmdCase> {};

// Both services start stopped. CMD_SVC must never set quit; B counts as marked when the service
// manager marks it for delete or its key is gone.
TEST_P(CmdSvcTest, ChangesInOrder) {
    const CmdCase& c = GetParam();
    AddService(L"A", kNever);
    AddService(L"B", kNever);
    int quit = 0;
    uint64_t elapsed = 0;
    EXPECT_EQ(c.result, Run(L"CMD_SVC", c.lines, &quit, &elapsed));
    EXPECT_EQ(0, quit);
    winsim::Registry r(machine());
    // An absent Start value reads as 0 and an absent display name as "<absent>", so a removed
    // value differs from every expected one.
    EXPECT_EQ(c.a_start, r.GetDword(ServiceKey(L"A"), L"Start").value_or(0));
    EXPECT_EQ(std::wstring(c.a_display), r.GetString(ServiceKey(L"A"), L"DisplayName").value_or(L"<absent>"));
    EXPECT_EQ(c.b_marked, winsim::scm::MarkedForDelete(machine(), L"B") || !r.KeyExists(ServiceKey(L"B")));
}

// Compare codes are matched in any case ("DISABLE", "Delete"). An unknown code ("start") stops the
// list with 73: A keeps its demand start and B is not deleted. A failing item ("Gone") also gives
// 73, but the items after it still run. An empty VALUE is still passed on as the display name.
INSTANTIATE_TEST_SUITE_P(
    CmdSvc, CmdSvcTest,
    ::testing::Values(
        CmdCase{"none", L"SVC=0\r\n", 0, SERVICE_AUTO_START, L"A service", false},
        CmdCase{"disableInCapitals", L"SVC=1\r\nSVC1_NAME=A\r\nSVC1_CMPCODE=DISABLE\r\n", 0, SERVICE_DISABLED,
                L"A service", false},
        CmdCase{"unknownEndsTheList",
                L"SVC=3\r\nSVC1_NAME=A\r\nSVC1_CMPCODE=enable\r\nSVC2_NAME=A\r\nSVC2_CMPCODE=start\r\n"
                L"SVC3_NAME=B\r\nSVC3_CMPCODE=delete\r\n",
                73, SERVICE_DEMAND_START, L"A service", false},
        CmdCase{"failureGoesOn",
                L"SVC=3\r\nSVC1_NAME=Gone\r\nSVC1_CMPCODE=enable\r\nSVC2_NAME=A\r\nSVC2_CMPCODE=updatedisp\r\n"
                L"SVC2_VALUE=Renamed\r\nSVC3_NAME=B\r\nSVC3_CMPCODE=delete\r\n",
                73, SERVICE_AUTO_START, L"Renamed", true},
        CmdCase{"emptyDisplayNameGoesToTheManager",
                L"SVC=1\r\nSVC1_NAME=A\r\nSVC1_CMPCODE=updatedisp\r\nSVC1_VALUE=\r\n", 0, SERVICE_AUTO_START, L"",
                false},
        CmdCase{"descriptionAndDelete",
                L"SVC=2\r\nSVC1_NAME=A\r\nSVC1_CMPCODE=updatedisc\r\nSVC1_VALUE=%ExecuteDir%\r\nSVC2_NAME=B\r\n"
                L"SVC2_CMPCODE=Delete\r\n",
                0, SERVICE_AUTO_START, L"A service", true}),
    [](const ::testing::TestParamInfo<CmdCase>& i) { return std::string(i.param.name); });

// The description is stored exactly as written, without expanding %ExecuteDir%. The handler logs
// its start with the item count, and its end.
TEST_F(ServiceCommandTest, DescriptionIsTakenUnexpanded) {
    AddService(L"A", kNever);
    int quit = 0;
    uint64_t elapsed = 0;
    EXPECT_EQ(0u, Run(L"CMD_SVC", L"SVC=1\r\nSVC1_NAME=A\r\nSVC1_CMPCODE=updatedisc\r\nSVC1_VALUE=%ExecuteDir%\r\n",
                      &quit, &elapsed));
    EXPECT_EQ(L"%ExecuteDir%", winsim::Registry(machine()).GetString(ServiceKey(L"A"), L"Description"));
    EXPECT_TRUE(Logged(L"CSetupCtrl::CmdSvcFromIni:Start count=1"));
    EXPECT_TRUE(Logged(L"CSetupCtrl::CmdSvcFromIni:End"));
}

}  // namespace
