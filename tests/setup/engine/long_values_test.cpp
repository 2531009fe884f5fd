// Values longer than their buffers: a path, registry key or value to be written that does
// not fit (as read, or once its macros are expanded) fails its entry with a line naming the
// key, and nothing is done with a cut text; a value that just fits is used whole.
#include "unit_fixture.h"

#include "winsim/registry.h"

#include <string>
#include <vector>

namespace {

namespace wf = winsim::files;

// The key under which the registry cases would write "Add": each ADDREG case names HKLM with the
// subkey SOFTWARE\Vq, so any value written, whole or cut, shows up here.
const wchar_t* const kVq = L"HKLM\\SOFTWARE\\Vq";

// One handler call and what it must leave: code is compared with the handler's return value, and
// an empty logged or absent skips that check.
struct LongCase {
    std::string name;
    std::wstring keyword;
    std::wstring lines;  // the argument section [S]
    unsigned code;
    std::wstring logged;  // "" none
    std::wstring absent;  // a path that must not exist afterwards ("" none)
    std::wstring value;   // HKLM\SOFTWARE\Vq "Add" afterwards ("-" missing)
};

std::wstring Many(wchar_t c, size_t n) { return std::wstring(n, c); }

// Worked lengths: longFolder is 8 + 300 = 308 characters, and its first 259 must not appear as a
// folder; fitFolder is 8 + 200 = 208 and is made. FolderCutByItsMacro reads as 12 + 1 + 240 = 253
// characters, which fits, and is only too long once %ExecuteDir% expands to the program folder.
std::vector<LongCase> Cases() {
    const std::wstring longFolder = L"C:\\Data\\" + Many(L'a', 300);
    const std::wstring fitFolder = L"C:\\Data\\" + Many(L'c', 200);
    // Shared head of the ADDREG cases; each case appends its own SUBKEY and VALUE lines.
    const std::wstring regLines = L"ADDREG=1\r\nADDREG1_ROOT=HKLM\r\nADDREG1_ENTRYNAME=Add\r\n";
    return {
        {"FolderCut", L"CREATE_FOLDERS", L"FOLDER=1\r\nFOLDER1=" + longFolder + L"\r\n", 62,
         L"Error [S] FOLDER1 is longer than 259 characters.", longFolder.substr(0, 259), L"-"},
        {"FolderCutByItsMacro", L"CREATE_FOLDERS", L"FOLDER=1\r\nFOLDER1=%ExecuteDir%\\" + Many(L'b', 240) + L"\r\n",
         62, L"Error [S] FOLDER1 is longer than 259 characters with its macros.",
         std::wstring(L"C:\\Program Files\\Quarven\\Setup\\") + Many(L'b', 233), L"-"},
        {"FolderThatFits", L"CREATE_FOLDERS", L"FOLDER=1\r\nFOLDER1=" + fitFolder + L"\r\n", 0, L"", L"", L"-"},
        {"RegistryValueCut", L"REG_INI",
         regLines + L"ADDREG1_SUBKEY=SOFTWARE\\Vq\r\nADDREG1_VALUE=" + Many(L'v', 260) + L"\r\n", 13,
         L"ERR:AddDelRegFromIni:[S] ADDREG1_VALUE is longer than 259 characters", L"", L"-"},
        {"RegistryValueThatFits", L"REG_INI",
         regLines + L"ADDREG1_SUBKEY=SOFTWARE\\Vq\r\nADDREG1_VALUE=" + Many(L'v', 259) + L"\r\n", 0, L"", L"",
         Many(L'v', 259)},
        {"RegistryKeyCut", L"REG_INI",
         regLines + L"ADDREG1_SUBKEY=SOFTWARE\\Vq" + Many(L'k', 300) + L"\r\nADDREG1_VALUE=x\r\n", 13,
         L"ERR:AddDelRegFromIni:[S] ADDREG1_SUBKEY is longer than 259 characters", L"", L"-"},
        {"RegistryCopyDestinationCut", L"COPY_REGISTRIES",
         L"REG=1\r\nREG1_SRC=SOFTWARE\\Vq\r\nREG1_DEST=SOFTWARE\\" + Many(L'd', 300) + L"\r\n", 38,
         L"Error [S] REG1_DEST is longer than 259 characters.", L"", L"-"},
        {"IniValueCut", L"WRITE_INIFILE",
         L"INI=1\r\nINI1_FILE=C:\\Data\\t.ini\r\nINI1_SECTION=A\r\nINI1_KEY=k\r\nINI1_VALUE=" + Many(L'w', 300) +
             L"\r\n",
         82, L"Error [S] INI1_VALUE is longer than 259 characters.", L"", L"-"},
        {"FileRemovalCut", L"REMOVE_FILES", L"FILE=1\r\nFILE1=C:\\Data\\t.ini" + Many(L' ', 1100) + L"x\r\n", 26,
         L"Error [S] FILE1 is longer than 1023 characters.", L"", L"-"},
    };
}

// Each case calls one command handler directly, with no whole script run.
class LongValues : public EngineUnitTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongValues, EntryFailsAndNothingIsDone) {
    const LongCase& c = GetParam();
    static constexpr const wchar_t* kScript = L"C:\\Program Files\\Quarven\\Setup\\Long.ini";
    wf::CreateFolders(machine(), L"C:\\Data");
    // t.ini holds a known line, so the INI and removal cases can show that it is unchanged after
    // the call.
    ASSERT_TRUE(wf::WriteBytes(machine(), L"C:\\Data\\t.ini", "[A]\r\nk=old\r\n"));
    std::wstring text = L"[S]\r\n" + c.lines;
    std::string bytes = "\xFF\xFE";
    // UTF-16LE with a byte-order mark, the same layout that EngineTest::Utf16File writes.
    for (wchar_t ch : text) bytes += static_cast<char>(ch & 0xFF), bytes += static_cast<char>(ch >> 8);
    ASSERT_TRUE(wf::WriteBytes(machine(), kScript, bytes));
    Create();
    // The handler reads its argument section [S] from this script, so the path is set after Create
    // and before the call.
    g_pSetupEnv->SetScriptPath(kScript);
    // The row for the keyword; a null row stops the case before any handler runs.
    const SetupCommand* row = FindSetupCommand(c.keyword.c_str());
    ASSERT_NE(nullptr, row);
    int quit = 0;
    EXPECT_EQ(c.code, row->pfnHandler(L"", L"S", &quit, 0));
    if (!c.logged.empty()) {
        EXPECT_TRUE(Logged(c.logged)) << winsim::Utf8(c.logged);
    }
    if (!c.absent.empty()) {
        EXPECT_FALSE(wf::Exists(machine(), c.absent));
    }
    winsim::Registry r(machine());
    // value_or(L"-") turns a missing value into the "-" that marks "nothing written" in the cases;
    // RegistryValueThatFits expects all 259 characters.
    EXPECT_EQ(c.value, r.GetString(kVq, L"Add").value_or(L"-"));
    // Files named by a cut text are left as they were.
    EXPECT_EQ("[A]\r\nk=old\r\n", wf::ReadBytes(machine(), L"C:\\Data\\t.ini").value_or("<missing>"));
}

// Each instance is named by its case name.
INSTANTIATE_TEST_SUITE_P(Cases, LongValues, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LongCase>& i) { return i.param.name; });

}  // namespace
