// Setup on a machine restored from its snapshot ends as on the fresh machine, even after a
// run that left folders, registry values and programs behind (the fuzz target of the engine
// restores one machine before each input).
#include "engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Leaves a folder, a registry key (through regedit) and its log behind.
const wchar_t kDirty[] =
    L"[INIT]\r\nCMD1=CREATE_FOLDERS\r\nCMD1_SECTION=F\r\nCMD2=REG_INI\r\nCMD2_SECTION=R\r\n"
    L"[F]\r\nFOLDER=1\r\nFOLDER1=C:\\Made\\Dirty\r\n"
    L"[R]\r\nADDREG=1\r\nADDREG1_ROOT=HKLM\r\nADDREG1_SUBKEY=SOFTWARE\\Vq\r\nADDREG1_ENTRYNAME=Add\r\n"
    L"ADDREG1_VALUE=dirty\r\n";

// Ends otherwise when the dirty run's key is there.
const wchar_t kProbe[] =
    L"[INIT]\r\nCMD1=CREATE_FOLDERS\r\nCMD1_SECTION=F\r\nCMD2=CHECK_REGKEY\r\nCMD2_SECTION=K\r\n"
    L"[F]\r\nFOLDER=1\r\nFOLDER1=C:\\Made\\Probe\r\n"
    L"[K]\r\nREG=1\r\nREG1_KEY=SOFTWARE\\Vq\r\n";

struct Outcome {
    int code = -1;
    DWORD pid = 0;
    uint64_t end_ms = 0;
    std::vector<std::wstring> logs;
    std::wstring registry;
    std::string files;  // every path below drive C: with the bytes of each file
    size_t processes = 0;
};

class RestoredMachine : public EngineTest {
protected:
    Outcome RunScript(const std::wstring& script, const std::wstring& args) {
        WriteScript(script);
        SetupRun run = Run(args);
        Outcome o;
        o.code = run.code;
        o.pid = run.pid;
        o.end_ms = run.end_ms;
        o.logs = run.logs;
        winsim::Registry r(machine());
        o.registry = r.ExportReg(L"HKLM\\SOFTWARE") + r.ExportReg(L"HKCU\\Software");
        std::filesystem::path root = machine().DriveRoot('C');
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            std::string line = e.path().string().substr(root.string().size());
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                line += " = " + bytes.str();
            }
            entries.push_back(line);
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& l : entries) o.files += l + "\n";
        o.processes = machine().Processes().size();
        return o;
    }

    static void ExpectSame(const Outcome& fresh, const Outcome& restored) {
        EXPECT_EQ(fresh.code, restored.code);
        EXPECT_EQ(fresh.pid, restored.pid);
        EXPECT_EQ(fresh.end_ms, restored.end_ms);
        EXPECT_EQ(fresh.logs, restored.logs);
        EXPECT_EQ(fresh.registry, restored.registry);
        EXPECT_EQ(fresh.files, restored.files);
        EXPECT_EQ(fresh.processes, restored.processes);
    }
};

std::wstring Sample() {
    std::ifstream in(std::string(VQ_SETUP_SCRIPTS_DIR) + "/../../../../setup/engine/sample/Setup.ini",
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(bytes.begin(), bytes.end());
}

struct ScriptCase {
    const char* name;
    std::wstring script;
    std::wstring args;
};

class RestoredRuns : public RestoredMachine, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RestoredRuns, EndAsOnTheFreshMachine) {
    const ScriptCase& c = GetParam();
    auto snapshot = machine().Snapshot();
    Outcome fresh = RunScript(c.script, c.args);
    machine().Restore(*snapshot);
    Outcome dirty = RunScript(kDirty, L"/s");
    ASSERT_EQ(0, dirty.code);
    machine().Restore(*snapshot);
    Outcome restored = RunScript(c.script, c.args);
    ExpectSame(fresh, restored);
}

INSTANTIATE_TEST_SUITE_P(Scripts, RestoredRuns,
                         ::testing::Values(ScriptCase{"Probe", kProbe, L"/s"},
                                           ScriptCase{"Sample", Sample(), L"/s"}),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

// Without the restore the probe sees the dirty run's key: the comparison above can fail.
TEST_F(RestoredMachine, ProbeTellsADirtyMachine) {
    Outcome fresh = RunScript(kProbe, L"/s");
    ASSERT_EQ(0, RunScript(kDirty, L"/s").code);
    Outcome dirty = RunScript(kProbe, L"/s");
    EXPECT_NE(fresh.code, dirty.code);
}

}  // namespace
