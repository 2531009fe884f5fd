// A machine restored from its snapshot is the machine it was then: what came after (values,
// files and folders, processes still running, named objects, time, debug output) is gone,
// whatever a program did to it, and restoring again after more changes does the same.
#include <gtest/gtest.h>
#include <windows.h>

#include "winsim/files.h"
#include "winsim/machine.h"
#include "winsim/program.h"
#include "winsim/registry.h"

#include <memory>
#include <string>

namespace {

const wchar_t kKey[] = L"HKLM\\SOFTWARE\\Snap";
const wchar_t kKept[] = L"C:\\Data\\kept.txt";
const wchar_t kNew[] = L"C:\\Data\\More\\new.txt";

class MachineSnapshotTest : public ::testing::Test {
protected:
    MachineSnapshotTest() : m_(winsim::Machine::CreateInMemory("bare")) {
        winsim::Registry(*m_).SetString(kKey, L"Kept", L"before");
        winsim::files::CreateFolders(*m_, L"C:\\Data");
        winsim::files::WriteBytes(*m_, kKept, "12345");
        m_->RunFor(1500);
        snapshot_ = m_->Snapshot();
        pid_ = NextPid();
    }

    // Changes everything the snapshot covers, leaving a program running and a named event.
    void Disturb(const std::string& kept_bytes) {
        winsim::DescribedProgram desc;
        desc.file_name = L"lingers.exe";
        desc.never_ends = true;
        winsim::RegisterDescribedProgram(desc);
        winsim::InstallProgramImage(*m_, L"C:\\Data\\lingers.exe", L"lingers.exe");
        winsim::ProcessScope scope(*m_);
        winsim::Registry(*m_).SetString(kKey, L"Kept", L"after");
        winsim::Registry(*m_).SetDword(kKey, L"Added", 1);
        winsim::files::CreateFolders(*m_, L"C:\\Data\\More");
        winsim::files::WriteBytes(*m_, kNew, "new");
        winsim::files::WriteBytes(*m_, kKept, kept_bytes);
        CreateEventW(nullptr, TRUE, FALSE, L"Global\\SnapEvent");
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        WCHAR cmd[] = L"C:\\Data\\lingers.exe";
        ASSERT_TRUE(CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        OutputDebugStringW(L"after the snapshot\n");
        Sleep(60000);
    }

    DWORD NextPid() { return m_->CreateProcess({})->pid; }

    void ExpectAsAtSnapshot() {
        winsim::Registry r(*m_);
        EXPECT_EQ(L"before", r.GetString(kKey, L"Kept").value_or(L"-"));
        EXPECT_FALSE(r.GetDword(kKey, L"Added").has_value());
        EXPECT_EQ("12345", winsim::files::ReadBytes(*m_, kKept).value_or("-"));
        EXPECT_FALSE(winsim::files::Exists(*m_, L"C:\\Data\\More"));
        EXPECT_EQ(1500u, m_->NowMs());
        EXPECT_TRUE(m_->Processes().empty());
        EXPECT_TRUE(m_->DebugOutput().empty());
        // Process numbers go on from where the snapshot left them.
        EXPECT_EQ(pid_, NextPid());
        winsim::ProcessScope scope(*m_);
        EXPECT_EQ(nullptr, OpenEventW(SYNCHRONIZE, FALSE, L"Global\\SnapEvent"));
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    }

    std::unique_ptr<winsim::Machine> m_;
    std::shared_ptr<const winsim::MachineSnapshot> snapshot_;
    DWORD pid_ = 0;
};

// The kept file rewritten with other bytes of the same length, or of another length; each
// restored twice over, so that the second restore starts from what the first left.
struct RestoreCase {
    const char* name;
    std::string kept_bytes;
};

const RestoreCase kRestores[] = {
    {"SameLengthBytes", "54321"},
    {"OtherLength", "123456789"},
    {"Emptied", ""},
};

class MachineRestore : public MachineSnapshotTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(MachineRestore, ForgetsWhatCameAfter) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Disturb(GetParam().kept_bytes);
        m_->Restore(*snapshot_);
        ExpectAsAtSnapshot();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MachineRestore, ::testing::ValuesIn(kRestores),
                         [](const ::testing::TestParamInfo<RestoreCase>& i) { return std::string(i.param.name); });

TEST_F(MachineSnapshotTest, RestoreFromASimulatedThreadIsRefused) {
    winsim::ProcessScope scope(*m_);
    EXPECT_THROW(m_->Restore(*snapshot_), std::logic_error);
}

}  // namespace
