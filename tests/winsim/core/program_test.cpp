// Programs that tests describe (exit code, run time in the machine's time or never ending,
// an effect at the start) and the machine's record of every CreateProcessW start.
#include <gtest/gtest.h>
#include <windows.h>

#include "sim_fixture.h"
#include "winsim/program.h"
#include "winsim/registry.h"

#include <string>
#include <vector>

namespace {

struct ProgramCase {
    const char* name;
    DWORD run_ms;
    bool never_ends;
    DWORD wait_ms;      // how long the test waits for it
    DWORD wait_result;  // WAIT_OBJECT_0 or WAIT_TIMEOUT
    DWORD waited_ms;    // the machine's time the wait took
    DWORD exit_code;    // afterwards (the program's, or 9 when the test ended it)
};

const ProgramCase kPrograms[] = {
    {"EndsAfterItsRunTime", 5000, false, 6000, WAIT_OBJECT_0, 5000, 3},
    {"StillRunsBeforeIt", 5000, false, 4999, WAIT_TIMEOUT, 4999, 9},
    {"NeverEnds", 0, true, 86400000, WAIT_TIMEOUT, 86400000, 9},
};

class DescribedPrograms : public SimTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(DescribedPrograms, RunForTheirTimeAndRecordTheirStart) {
    const ProgramCase& c = GetParam();
    winsim::DescribedProgram desc;
    desc.file_name = L"described.exe";
    desc.exit_code = 3;
    desc.run_ms = c.run_ms;
    desc.never_ends = c.never_ends;
    desc.effect = [] {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vq", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
        RegCloseKey(k);
    };
    winsim::RegisterDescribedProgram(desc);
    winsim::InstallProgramImage(machine(), L"C:\\Tools\\described.exe", L"described.exe");
    std::wstring cmd = L"\"C:\\Tools\\described.exe\" /x";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, L"C:\\Tools", &si, &pi));
    uint64_t start = machine().NowMs();
    EXPECT_EQ(c.wait_result, WaitForSingleObject(pi.hProcess, c.wait_ms));
    EXPECT_EQ(c.waited_ms, machine().NowMs() - start);
    if (c.wait_result == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(c.exit_code, code);
    EXPECT_TRUE(winsim::Registry(machine()).KeyExists(L"HKLM\\SOFTWARE\\Vq"));
    auto starts = winsim::ProcessStarts(machine());
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(pi.dwProcessId, starts[0].pid);
    EXPECT_EQ(GetCurrentProcessId(), starts[0].parent_pid);
    EXPECT_EQ(L"C:\\Tools\\described.exe", starts[0].image);
    EXPECT_EQ(cmd, starts[0].command_line);
    EXPECT_EQ(L"C:\\Tools", starts[0].current_dir);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), starts[0].flags);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribedPrograms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

// A first program that starts a child and ends at once; the child starts a grandchild as
// its effect. The host waits for both, within its bound, after the first has ended.
struct AwaitCase {
    const char* name;
    DWORD child_ms, grandchild_ms;  // 0: never ends
    DWORD bound_ms;
    size_t ended_by_the_host;  // of the two, ended when the bound passed
    uint64_t returns_at;       // the machine's time
};

const AwaitCase kAwaits[] = {
    {"WaitsForChildrenAndTheirs", 5000, 8000, 60000, 0, 8000},
    {"EndsThoseStillRunningAtItsBound", 0, 3000, 10000, 1, 10000},
};

class AwaitStarted : public ::testing::TestWithParam<AwaitCase> {};

void Start(const wchar_t* image) {
    std::wstring cmd = image;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_P(AwaitStarted, TheFirstProgramsStartsOutliveIt) {
    const AwaitCase& c = GetParam();
    auto m = winsim::Machine::CreateInMemory();
    winsim::DescribedProgram child{L"child.exe", 4, c.child_ms, c.child_ms == 0, [] { Start(L"C:\\grandchild.exe"); }};
    winsim::DescribedProgram grandchild{L"grandchild.exe", 5, c.grandchild_ms, c.grandchild_ms == 0, nullptr};
    winsim::RegisterDescribedProgram(child);
    winsim::RegisterDescribedProgram(grandchild);
    winsim::InstallProgramImage(*m, L"C:\\child.exe", L"child.exe");
    winsim::InstallProgramImage(*m, L"C:\\grandchild.exe", L"grandchild.exe");
    winsim::ProgramInfo first;
    first.file_name = L"first.exe";
    first.run = [] {
        Start(L"C:\\child.exe");
        return 7;
    };
    auto p = m->CreateProcess({});
    EXPECT_EQ(7, winsim::RunProgram(*m, p, first));
    auto ended = winsim::AwaitStartedProcesses(*m, p, c.bound_ms);
    EXPECT_EQ(c.ended_by_the_host, ended.size());
    EXPECT_EQ(c.returns_at, m->NowMs());
    for (const auto& q : m->Processes()) EXPECT_TRUE(q->ended) << winsim::Utf8(q->image_path);
    for (const auto& q : ended) EXPECT_EQ(static_cast<DWORD>(ERROR_PROCESS_ABORTED), q->exit_code);
}

INSTANTIATE_TEST_SUITE_P(Cases, AwaitStarted, ::testing::ValuesIn(kAwaits),
                         [](const ::testing::TestParamInfo<AwaitCase>& i) { return std::string(i.param.name); });

// Two processes of one program module, counting at once: each starts with the module's
// globals and statics fresh (40 and 0) and runs its static destructors at its end.
TEST_F(SimTest, EachProcessOfAModuleHasItsOwnGlobals) {
    winsim::ProgramInfo info;
    info.file_name = L"counter.exe";
    info.module = VQ_COUNTER_MODULE;
    winsim::RegisterProgram(info);
    winsim::InstallProgramImage(machine(), L"C:\\counter.exe", L"counter.exe");
    std::wstring cmds[] = {L"C:\\counter.exe a b c", L"C:\\counter.exe a b"};
    PROCESS_INFORMATION pi[2]{};
    STARTUPINFOW si{sizeof si};
    for (int i : {0, 1})
        ASSERT_TRUE(CreateProcessW(nullptr, &cmds[i][0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi[i]));
    for (int i : {0, 1}) {
        WaitForSingleObject(pi[i].hProcess, INFINITE);
        DWORD code = 0, want = i ? 4202 : 4303;
        GetExitCodeProcess(pi[i].hProcess, &code);
        EXPECT_EQ(want, code);
        EXPECT_EQ(want / 100, winsim::Registry(machine())
                                  .GetDword(L"HKLM\\SOFTWARE\\VqCounter", std::to_wstring(pi[i].dwProcessId))
                                  .value_or(0));
    }
    winsim::UnregisterProgram(L"counter.exe");
}

}  // namespace
