// The start of a run: "/encrypt", "/decrypt" and "/runtemp", the decrypted script, the
// single-instance mutex, kernel32, and the start-up keys of [INIT] and [PARAMS].
#include "engine_fixture.h"

#include "winsim/modules.h"
#include "winsim/wmi.h"

#include <algorithm>

namespace {

// A mark of the script (see SetupRun::Matches).
std::wstring Marker(const std::wstring& name) { return name; }

// The marker of MARK_RAN shows up in the log only when the run got as far as [INIT].
const std::wstring kScript = L"[INIT]\r\nCMD1=CMD_SLEEP\r\nCMD1_SECTION=MARK_RAN\r\n";

// Tests the prefix (rfind at position 0): it fails as soon as any temporary file name begins with
// "kvb", the name this test uses for a temporary script left behind.
bool NoTempScriptLeft(const std::vector<std::wstring>& files) {
    for (const auto& f : files)
        if (f.rfind(L"kvb", 0) == 0) return false;
    return true;
}

// One start-up form: its arguments, which script files sit beside the program, and the expected
// exit code, log line and error box.
struct FormCase {
    const char* name;
    std::wstring args;
    bool plain;  // a plain Setup.ini is beside the program
    bool dat;    // an encrypted Setup.dat is beside the program
    int code;
    std::wstring logged;
    std::wstring box;  // the text of the box shown ("" none)
};

// The switches match in lower case, first-letter capital or all capitals, even inside other words
// ("x/encrypty"). Mixed case ("/EnCrypt") and a dash do not count, so the run carries on and fails
// with 46 for lack of Setup.dat. /encrypt wins over /decrypt. A successful /decrypt still ends
// with 1. Only a failed encrypt or decrypt shows a box.
const FormCase kFormCases[] = {
    {"Encrypt", L"/encrypt", true, false, 0, L"Encrypt mode completed.", L""},
    {"EncryptCapitalised", L"/Encrypt", true, false, 0, L"Encrypt mode completed.", L""},
    {"EncryptUpperCase", L"/ENCRYPT", true, false, 0, L"Encrypt mode completed.", L""},
    {"EncryptAfterOtherWords", L"/s x/encrypty", true, false, 0, L"Encrypt mode completed.", L""},
    {"EncryptMixedCaseDoesNotCount", L"/EnCrypt", true, false, 46, L"Decrypt ini file Error 1", L""},
    {"EncryptWithDashDoesNotCount", L"-encrypt", true, false, 46, L"Decrypt ini file Error 1", L""},
    {"EncryptWithoutScript", L"/encrypt", false, false, 1, L"Encrypt mode Error 1", L"Encrypt Failed."},
    {"EncryptWinsOverDecrypt", L"/decrypt /encrypt", true, true, 0, L"Encrypt mode completed.", L""},
    {"DecryptEndsWithOne", L"/decrypt", false, true, 1, L"Decrypt mode completed.", L""},
    {"DecryptUpperCase", L"/DECRYPT", false, true, 1, L"Decrypt mode completed.", L""},
    {"DecryptWithoutDat", L"/Decrypt", false, false, 1, L"Decrypt mode Error 1", L"Decrypt Failed."},
    {"NoDat", L"", false, false, 46, L"Decrypt ini file Error 1", L""},
    {"RuntempWithoutDat", L"/runtemp", false, false, 46, L"Decrypt ini file Error 1", L""},
    {"NormalRun", L"", false, true, 0, L"Return Code=0x0", L""},
};

class StartupForms : public EngineTest, public ::testing::WithParamInterface<FormCase> {};

// Each form must give its exit code and log line, show at most the one expected box, leave no
// temporary script and make no restart copy.
TEST_P(StartupForms, ExitCodeLogAndBox) {
    const FormCase& c = GetParam();
    if (c.dat) WriteScript(kScript);
    if (c.plain) WritePlainScript(kScript);
    SetupRun run = Run(c.args);
    EXPECT_EQ(c.code, run.code);
    EXPECT_TRUE(run.Logged(c.logged)) << winsim::Utf8(c.logged);
    std::vector<winsim::msgbox::Record> boxes;
    // Shown lists the boxes of every process on the machine, so only those of this run's pid are
    // kept.
    for (const auto& r : winsim::msgbox::Shown(machine()))
        if (r.pid == run.pid) boxes.push_back(r);
    if (c.box.empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(c.box, boxes[0].text);
        EXPECT_EQ(L"ERROR", boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), boxes[0].type);
    }
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
    // Only a run that passes the decryption reaches the script.
    EXPECT_EQ(c.logged == L"Return Code=0x0", run.Logged(Marker(L"MARK_RAN")));
    // No restart copy is made before the script is decrypted.
    EXPECT_FALSE(FileExists(TempFolder() + L"zup1868.exe"));
}

// The test names come from the name field of each case.
INSTANTIATE_TEST_SUITE_P(Cases, StartupForms, ::testing::ValuesIn(kFormCases),
                         [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// A Setup.dat that decrypts to something without a section is no script: the run ends as
// when decryption fails; a script with sections but no [INIT] runs an empty [INIT].
struct ContentCase {
    // What Setup.dat decrypts to, and the exit code and log line expected for it.
    const char* name;
    std::string plain;  // the bytes encrypted into Setup.dat
    std::wstring args;
    int code;
    std::wstring logged;
};

// Bytes from a fixed seed, none of them '[' (so no section header in any encoding).
std::string NoiseBytes(size_t n) {
    // A linear congruential sequence with a fixed seed, so every run gives the same bytes. Each
    // step keeps bits 16 to 23, and a dropped '[' does not shorten the result because the loop
    // runs until n bytes are kept.
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>((x >> 16) & 0xFF);
        if (c != '[') s += c;
    }
    return s;
}

// Empty, random or section-less contents all end with 46 and "Error 6", with /runtemp too. Any
// section, even a lone empty [INIT], lets the run reach its end with 0.
const ContentCase kContentCases[] = {
    {"EmptyFile", "", L"", 46, L"Decrypt ini file Error 6"},
    {"RandomBytes", NoiseBytes(4096), L"", 46, L"Decrypt ini file Error 6"},
    {"KeysWithoutSection", "CMD1=CMD_SLEEP\r\nCMD1_SECTION=MARK_RAN\r\n", L"", 46, L"Decrypt ini file Error 6"},
    {"EmptyFileWithRuntemp", "", L"/runtemp", 46, L"Decrypt ini file Error 6"},
    {"SectionsWithoutInit", "[OTHER]\r\nCMD1=CMD_ABORT\r\n", L"", 0, L"Return Code=0x0"},
    {"OneEmptySection", "[INIT]\r\n", L"", 0, L"Return Code=0x0"},
};

class StartupContents : public EngineTest, public ::testing::WithParamInterface<ContentCase> {};

// PutFile writes the plain bytes to kIni and EncryptPlainScript turns them into Setup.dat. None of
// these runs may log MARK_RAN, not even "KeysWithoutSection", whose keys name it.
TEST_P(StartupContents, ExitCodeAndLog) {
    const ContentCase& c = GetParam();
    PutFile(kIni, c.plain);
    EncryptPlainScript();
    SetupRun run = Run(c.args);
    EXPECT_EQ(c.code, run.code);
    EXPECT_TRUE(run.Logged(c.logged)) << winsim::Utf8(c.logged);
    EXPECT_FALSE(run.Logged(Marker(L"MARK_RAN")));
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
    EXPECT_FALSE(FileExists(TempFolder() + L"zup1868.exe"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupContents, ::testing::ValuesIn(kContentCases),
                         [](const ::testing::TestParamInfo<ContentCase>& i) { return std::string(i.param.name); });

class Startup : public EngineTest {};

// /encrypt builds Setup.dat from the plain script. With the plain file then deleted, "/go" matches
// PARAM1 and ends with 0, while "/s" fails CHECK_PARAM and, because RETURN_CMD=1, ends with 77.
TEST_F(Startup, EncryptThenRunTheNewScript) {
    WritePlainScript(
        L"[INIT]\r\nRETURN_CMD=1\r\nCMD1=CHECK_PARAM\r\nCMD1_SECTION=P\r\n[P]\r\nPARAM=1\r\nPARAM1=/go\r\n");
    ASSERT_EQ(0, Run(L"/encrypt").code);
    ASSERT_TRUE(FileExists(kDat));
    // The plain script is no longer needed: the run reads the decrypted copy.
    {
        // The file is deleted inside a ProcessScope for another image, so the delete is not done
        // by a Setup run.
        winsim::ProcessOptions tool;
        tool.image = L"C:\\Windows\\System32\\winsimtest.exe";
        winsim::ProcessScope scope(machine(), tool);
        ASSERT_TRUE(DeleteFileW(kIni));
    }
    EXPECT_EQ(0, Run(L"/go").code);
    EXPECT_EQ(77, Run(L"/s").code);
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

// A successful /decrypt ends with 1 and leaves Setup.ini byte for byte equal to the UTF-16 form of
// the script.
TEST_F(Startup, DecryptWritesThePlainScript) {
    WriteScript(kScript);
    ASSERT_EQ(1, Run(L"/decrypt").code);
    EXPECT_EQ(Utf16File(kScript), winsim::files::ReadBytes(machine(), kIni).value_or(""));
}

// An older zup1868.exe already in the folder must be replaced by the program's own bytes, and the
// script goes beside it as zup1868.dat.
TEST_F(Startup, RestartCopiesProgramAndScriptToTheTemporaryFolder) {
    WriteScript(kScript);
    std::wstring temp = TempFolder();
    PutFile(temp + L"zup1868.exe", "an older copy");
    SetupRun run = Run(L"/runtemp");
    EXPECT_EQ(winsim::files::ReadBytes(machine(), kImage), winsim::files::ReadBytes(machine(), temp + L"zup1868.exe"));
    EXPECT_EQ(winsim::files::ReadBytes(machine(), kDat), winsim::files::ReadBytes(machine(), temp + L"zup1868.dat"));
    // The first run never reaches its own script.
    EXPECT_FALSE(run.Logged(Marker(L"MARK_RAN")));
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

// The program is registered so that the copy can really start. The copy runs the script with
// PARAM=0 and no arguments, so its CHECK_PARAM fails and it ends with 77, while the first run ends
// with 0.
TEST_F(Startup, RestartedCopyRunsTheScriptFromTheTemporaryFolder) {
    winsim::RegisterProgram(SetupProgram());
    WriteScript(L"[INIT]\r\nRETURN_CMD=1\r\nCMD1=CHECK_PARAM\r\nCMD1_SECTION=P\r\n[P]\r\nPARAM=0\r\n");
    std::wstring temp = TempFolder();
    std::wstring copy = temp + L"zup1868.exe";
    SetupRun run = Run(L"/runtemp /s");
    EXPECT_EQ(0, run.code);
    EXPECT_TRUE(run.Logged(L"CSetupCtrl::RunMyselfFromTempFolder() CreateProcess Success." + copy));
    std::shared_ptr<winsim::Process> child;
    for (const auto& p : machine().Processes())
        if (p->image_path == copy) child = p;
    ASSERT_TRUE(child);
    // The copy is named as the application and quoted; it runs without arguments, in the
    // temporary folder, and the first program does not wait for it.
    EXPECT_EQ(L"\"" + copy + L"\"", child->command_line);
    // The trailing character of the temporary folder (its separator) is dropped on both sides, so
    // the child's directory matches with or without one.
    EXPECT_EQ(temp.substr(0, temp.size() - 1), child->current_dir.substr(0, temp.size() - 1));
    EXPECT_EQ(77u, WaitForProcess(child->pid));
    // Unregistered only after the child has ended, so the child could still run.
    winsim::UnregisterProgram(L"Setup.exe");
    // Log lines of the child carry the "zup1868:" prefix, which picks out its lines from those of
    // the first run.
    std::vector<std::wstring> logs = LogsOf(child->pid, L"zup1868:");
    EXPECT_NE(std::find(logs.begin(), logs.end(), L"CHECK_PARAM:Error did not match param!"), logs.end());
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

// With no RegisterProgram, CreateProcess of the copy fails and the run ends with 91.
TEST_F(Startup, RestartFailsWhenTheCopyCannotStart) {
    WriteScript(kScript);
    // No program of the machine answers to the image the copy names.
    SetupRun run = Run(L"/runtemp");
    EXPECT_EQ(91, run.code);
    EXPECT_TRUE(run.LoggedPrefix(L"CSetupCtrl::RunMyselfFromTempFolder() CreateProcess Error "));
}

// Opening the existing copy fails with ERROR_SHARING_VIOLATION, which the log shows as its number
// 32. The .dat is then never copied.
TEST_F(Startup, RestartFailsWhenTheCopyCannotBeWritten) {
    WriteScript(kScript);
    std::wstring copy = TempFolder() + L"zup1868.exe";
    PutFile(copy, "in use");
    winsim::files::InjectFailure(machine(), copy, winsim::files::kFailOpen, ERROR_SHARING_VIOLATION);
    SetupRun run = Run(L"/runtemp");
    EXPECT_EQ(91, run.code);
    EXPECT_TRUE(run.Logged(L"CSetupCtrl::RunMyselfFromTempFolder() CopyFile() ERROR : " + std::wstring(kImage) + L"->" +
                           copy + L" 32"));
    EXPECT_FALSE(FileExists(TempFolder() + L"zup1868.dat"));
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

// Which mutex another process holds, what MY_MUTEX in [INIT] names, and the expected exit code.
struct MutexCase {
    const char* name;
    std::wstring held;      // the mutex another process holds
    std::wstring my_mutex;  // [INIT] MY_MUTEX
    int code;
};

// MY_MUTEX replaces the default name, so a held default does not block a run that names another
// mutex. Only a held mutex with the same name ends the run with 1.
const MutexCase kMutexCases[] = {
    {"DefaultNameFree", L"", L"", 0},
    {"SecondInstance", L"QIV_ORVASH_MUTEX_Setup", L"", 1},
    {"ScriptNamedMutexHeld", L"Shared", L"Shared", 1},
    {"ScriptNameReplacesTheDefault", L"QIV_ORVASH_MUTEX_Setup", L"Shared", 0},
};

class Instances : public EngineTest, public ::testing::WithParamInterface<MutexCase> {};

// The logged mutex name is MY_MUTEX, or the default when none is given. Exit code 1 goes with the
// double-execution error, and only a run that gets its mutex reaches MARK_RAN.
TEST_P(Instances, OneRunPerMutexName) {
    const MutexCase& c = GetParam();
    if (!c.held.empty()) HoldMutex(c.held);
    WriteScript(L"[INIT]\r\n" + (c.my_mutex.empty() ? L"" : L"MY_MUTEX=" + c.my_mutex + L"\r\n") +
                L"CMD1=CMD_SLEEP\r\nCMD1_SECTION=MARK_RAN\r\n");
    SetupRun run = Run();
    EXPECT_EQ(c.code, run.code);
    EXPECT_TRUE(run.Logged(L"MY_MUTEX : " + (c.my_mutex.empty() ? L"QIV_ORVASH_MUTEX_Setup" : c.my_mutex)));
    EXPECT_EQ(c.code == 1, run.Logged(L"Error to avoid execute doubly"));
    EXPECT_EQ(c.code == 0, run.Logged(Marker(L"MARK_RAN")));
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Instances, ::testing::ValuesIn(kMutexCases),
                         [](const ::testing::TestParamInfo<MutexCase>& i) { return std::string(i.param.name); });

// A second run right after the first still ends with 0, so the mutex is not left held when a run
// ends.
TEST_F(Startup, MutexIsFreeAgainAfterTheRun) {
    WriteScript(kScript);
    EXPECT_EQ(0, Run().code);
    EXPECT_EQ(0, Run().code);
}

// When kernel32.dll cannot be loaded, the run ends with 2 before the script is reached.
TEST_F(Startup, MissingKernel32EndsWithTwo) {
    WriteScript(kScript);
    winsim::Modules(machine()).SetLoadFailure(L"kernel32.dll", ERROR_MOD_NOT_FOUND);
    SetupRun run = Run();
    EXPECT_EQ(2, run.code);
    EXPECT_TRUE(run.Logged(L"Not found Kernel32.dll"));
    EXPECT_FALSE(run.Logged(Marker(L"MARK_RAN")));
    EXPECT_TRUE(NoTempScriptLeft(TempFiles()));
}

// FORCE_REGION=U replaces the sixth character of the OEM string, so "QV201AJX" is logged as
// "QV201UJX". PRODUCT_NAME is read from [PARAMS].
TEST_F(Startup, ForcedRegionAndProductName) {
    winsim::wmi::SetInstances(machine(), winsim::wmi::kCimV2, L"Win32_ComputerSystem",
                              {{{L"OEMStringArray", winsim::wmi::Value::Texts({L"QV201AJX"})}}});
    WriteScript(L"[INIT]\r\nFORCE_REGION=U\r\n[PARAMS]\r\nPRODUCT_NAME=Krellvane Tools\r\n");
    SetupRun run = Run();
    EXPECT_EQ(0, run.code);
    EXPECT_TRUE(run.Logged(L"FORCE REGION MODE!! Version=QV201UJX Region=U"));
    EXPECT_TRUE(run.Logged(L"Get Parameter PRODUCT_NAME=Krellvane Tools "));
}

}  // namespace
