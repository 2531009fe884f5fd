// Setup programs that start Setup: each process has its own objects, so a child ends
// without touching its parent's; the restart copy of "/runtemp" runs its script before
// the program's executable ends.
#include "engine_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class SecondInstance : public EngineTest {};

TEST_F(SecondInstance, ADecryptingChildLeavesItsParentWhole) {
    winsim::RegisterProgram(SetupProgram());
    WriteScript(
        L"[INIT]\r\nCMD1=CMD_CP\r\nCMD1_SECTION=P\r\nCMD2=CREATE_FOLDERS\r\nCMD2_SECTION=F\r\n"
        L"[P]\r\nCMD=1\r\nCMD1=Setup.exe\r\nCMD_WITHOUTARGS=1\r\nCMD_PLUSARG=/decrypt\r\n"
        L"[F]\r\nFOLDER=1\r\nFOLDER1=C:\\Made\r\n");
    SetupRun run = Run(L"/s");
    winsim::UnregisterProgram(L"Setup.exe");
    EXPECT_EQ(0, run.code);
    EXPECT_TRUE(FileExists(L"C:\\Made"));
    EXPECT_TRUE(run.Logged(L"Return Code=0x0"));
    EXPECT_FALSE(run.Logged(L"Decrypt mode completed."));
    auto starts = winsim::ProcessStarts(machine());
    ASSERT_EQ(1u, starts.size());
    std::vector<std::wstring> child = LogsOf(starts[0].pid, L"Setup:");
    EXPECT_NE(std::find(child.begin(), child.end(), L"Decrypt mode completed."), child.end());
    EXPECT_TRUE(FileExists(kIni));
}

// The program's own executable on a machine folder: "/runtemp" ends its first process at
// once, and the executable returns only after the copy has run the script.
TEST_F(SecondInstance, RestartCopyRunsItsScriptBeforeTheExecutableEnds) {
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("vq-standalone-" + std::to_string(getpid()));
    fs::remove_all(folder);
    {
        auto m = winsim::Machine::Open(folder.string(), "bare");
        winsim::files::CreateFolders(*m, kFolder);
        winsim::files::WriteBytes(
            *m, L"C:\\plain.ini",
            Utf16File(L"[INIT]\r\nCMD1=CREATE_FOLDERS\r\nCMD1_SECTION=F\r\n[F]\r\nFOLDER=1\r\nFOLDER1=C:\\Made\r\n"));
        winsim::ProcessScope scope(*m);
        ASSERT_EQ(0, CCryptCtrl().EncryptFile(L"C:\\plain.ini", kDat, CRYPT_PASS_PHRASE, 1));
    }
    pid_t pid = fork();
    if (pid == 0) {
        setenv("WINSIM_MACHINE", folder.c_str(), 1);
        setenv("WINSIM_CLOCK", "virtual", 1);
        execl(VQ_SETUP_EXE, VQ_SETUP_EXE, "/runtemp", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(winsim::files::Exists(*winsim::Machine::Open(folder.string(), "bare"), L"C:\\Made"));
    fs::remove_all(folder);
}

}  // namespace
