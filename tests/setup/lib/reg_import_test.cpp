// Registry imports through the system's tools: the ADDREG and DELREG entries of a script
// section applied by the INF installer, and .reg files by the registry editor, each in the
// view of the running command, with nothing left in the temporary folder.
#include "RegCtrl.h"
#include "lib_fixture.h"
#include "winsim/program.h"

#include <string>

namespace {

// A context whose macros are those of a script: %Home% and %Empty% (which is empty).
class MacroContext : public TestContext {
public:
    // Replaces every occurrence of each token in turn, then copies the result back, cut to fit
    // cchText. It returns nonzero only when the expanded text and its terminator fit. For example,
    // "%Home%\bin" becomes "C:\Vq\bin" (9 characters), which fits any buffer of 10 or more.
    int ExpandMacros(LPWSTR pszText, DWORD cchText) override {
        std::wstring s = pszText;
        // Neither replacement text holds a token, so each inner search runs out and the loop ends.
        for (auto [token, value] : {std::pair<const wchar_t*, const wchar_t*>{L"%Home%", L"C:\\Vq"}, {L"%Empty%", L""}})
            for (size_t i; (i = s.find(token)) != std::wstring::npos;) s.replace(i, wcslen(token), value);
        lstrcpynW(pszText, s.c_str(), static_cast<int>(cchText));
        return s.size() < cchText;
    }
    // Records each step as "caption/detail;" so a test can check both the order of the shown steps
    // and the detail of each.
    void ShowStatus(LPCWSTR pszCaption, LPCWSTR pszDetail) override {
        shown += std::wstring(pszCaption) + L"/" + pszDetail + L";";
    }
    std::wstring shown;
};

class RegImportTest : public LibTest {
protected:
    RegImportTest() {
        // The calls under test reach the macros and the view through this global. It points at a
        // member, so it stays valid for the whole test.
        g_pSetupContext = &macros_;
        // Old holds two values so that deleting one can be told apart from deleting the key:
        // DeletesAValue expects Kept to survive the removal of Gone.
        reg.SetString(L"HKLM\\SOFTWARE\\Vq\\Old", L"Gone", L"x");
        reg.SetString(L"HKLM\\SOFTWARE\\Vq\\Old", L"Kept", L"y");
        // Tree holds only a subkey, so deleting Tree whole shows up as Sub's value disappearing.
        reg.SetString(L"HKLM\\SOFTWARE\\Vq\\Tree\\Sub", L"Deep", L"z");
        // A key one level below its root, used by the cases that refuse a whole first-level key
        // but allow its values.
        reg.SetString(L"HKCU\\Environment", L"Old", L"x");
    }

    // Writes the text as UTF-16 little-endian after the FF FE byte-order mark, low byte first. For
    // example, '[' (0x5B) becomes the bytes 5B 00.
    void WriteIni(const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        for (wchar_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
        PutFile(InFolder(L"Reg.ini"), bytes);
    }

    // A value as text: "<none>", its string, "#N" for a number, items joined by '|'.
    std::wstring Shown(const std::wstring& key, const std::wstring& name) {
        auto v = reg.GetValue(key, name);
        if (!v) return L"<none>";
        if (v->type == REG_DWORD) return L"#" + std::to_wstring(*reg.GetDword(key, name));
        if (v->type == REG_MULTI_SZ) {
            std::wstring out;
            // A list that cannot be read shows as empty text rather than failing.
            auto items = reg.GetMultiString(key, name).value_or(std::vector<std::wstring>());
            for (const auto& s : items) out += (out.empty() ? L"" : L"|") + s;
            return out;
        }
        return reg.GetString(key, name).value_or(L"<type>");
    }

    // Lists the .inf files in the temporary folder, or none when nothing matches. GetTempPathW
    // ends its path with a backslash, so the pattern is that folder followed by "*.inf".
    std::vector<std::wstring> LeftInTemp() {
        std::vector<std::wstring> names;
        WCHAR folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((std::wstring(folder) + L"*.inf").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return names;
        do names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return names;
    }

    // As a member, reg is built before the constructor body runs, so the seeding writes in that
    // body go through it.
    winsim::Registry reg{machine()};
    MacroContext macros_;
};

// One row per case. Its section text goes under [S], and suffix, subkey and root are passed to
// AddDelRegFromIni as given, with null meaning not given. wow is set on the context before the
// call, and key and entry name the value whose Shown text must equal want.
struct AddDelCase {
    const char* name;
    const wchar_t* section;  // lines of [S] (and of other sections)
    const wchar_t* suffix;
    const wchar_t* subkey;
    const wchar_t* root;
    int wow;
    BOOL result;
    const wchar_t* key;  // a value to look at afterwards
    const wchar_t* entry;
    const wchar_t* want;
};

// Builds the lines of one ADDREG entry under HKLM by string-literal concatenation, so every
// argument must be a wide literal. For example, flags L"0x00010001" and value L"0x10" give
// FLAGS=0x00010001 and VALUE=0x10, each line ending in CRLF.
#define ADD1(sub, name, flags, value)            \
    L"ADDREG=1\r\nADDREG1_ROOT=HKLM\r\nADDREG1_" \
    L"SUBKEY=" sub L"\r\nADDREG1_ENTRYNAME=" name L"\r\nADDREG1_FLAGS=" flags L"\r\nADDREG1_VALUE=" value L"\r\n"

const AddDelCase kCases[] = {
    {"TextWithItsMacroExpanded", ADD1(L"SOFTWARE\\Vq\\New", L"Path", L"0", L"\"%Home%\\bin\""), nullptr, nullptr,
     nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Path", L"C:\\Vq\\bin"},
    {"PercentAndQuoteStayLiteral", ADD1(L"SOFTWARE\\Vq\\New", L"Say \"hi\"", L"0", L"100% sure"), nullptr, nullptr,
     nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Say \"hi\"", L"100% sure"},
    {"Number", ADD1(L"SOFTWARE\\Vq\\New", L"Mode", L"0x00010001", L"0x10"), nullptr, nullptr, nullptr, 0, TRUE,
     L"HKLM\\SOFTWARE\\Vq\\New", L"Mode", L"#16"},
    {"MultiString", ADD1(L"SOFTWARE\\Vq\\New", L"List", L"0x10000", L"a,b"), nullptr, nullptr, nullptr, 0, TRUE,
     L"HKLM\\SOFTWARE\\Vq\\New", L"List", L"a|b"},
    // A text reaches the registry whole, whatever it holds.
    {"TextWithCommaAndSemicolon", ADD1(L"SOFTWARE\\Vq\\New", L"Path", L"0", L"\"a,b;c\""), nullptr, nullptr, nullptr, 0,
     TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Path", L"a,b;c"},
    {"TextWithQuotes", ADD1(L"SOFTWARE\\Vq\\New", L"Say", L"0x20000", L"say \"hi\", twice"), nullptr, nullptr, nullptr,
     0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Say", L"say \"hi\", twice"},
    {"MultiStringItemsWhole", ADD1(L"SOFTWARE\\Vq\\New", L"List", L"0x10000", L"a;1, b \"2\""), nullptr, nullptr,
     nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"List", L"a;1|b \"2\""},
    {"DefaultValue", ADD1(L"SOFTWARE\\Vq\\New", L"", L"", L"\"dflt\""), nullptr, nullptr, nullptr, 0, TRUE,
     L"HKLM\\SOFTWARE\\Vq\\New", L"", L"dflt"},
    {"DeletesAValue",
     L"DELREG=1\r\nDELREG1_ROOT=HKLM\r\nDELREG1_SUBKEY=SOFTWARE\\Vq\\Old\r\nDELREG1_ENTRYNAME=Gone\r\n", nullptr,
     nullptr, nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\Old", L"Kept", L"y"},
    {"DeletesAWholeKey", L"DELREG=1\r\nDELREG1_ROOT=HKLM\r\nDELREG1_SUBKEY=SOFTWARE\\Vq\\Tree\r\n", nullptr, nullptr,
     nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\Tree\\Sub", L"Deep", L"<none>"},
    {"SuffixSectionInAnyCase",
     ADD1(L"SOFTWARE\\Vq\\New", L"Lang", L"0", L"plain") L"[s_0411]\r\n" ADD1(L"SOFTWARE\\Vq\\New", L"Lang", L"0",
                                                                              L"japanese"),
     L"0411", nullptr, nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Lang", L"japanese"},
    {"MissingSuffixSectionTakesThePlainOne", ADD1(L"SOFTWARE\\Vq\\New", L"Lang", L"0", L"plain"), L"0409", nullptr,
     nullptr, 0, TRUE, L"HKLM\\SOFTWARE\\Vq\\New", L"Lang", L"plain"},
    {"ReplacementKeyAndRoot", ADD1(L"SOFTWARE\\Elsewhere", L"Hit", L"0", L"1"), nullptr, L"Software\\Vq\\Found",
     L"HKCU", 0, TRUE, L"HKCU\\Software\\Vq\\Found", L"Hit", L"1"},
    {"WowFlagWritesThe32BitView", ADD1(L"SOFTWARE\\Vq\\New", L"Bits", L"0", L"32"), nullptr, nullptr, nullptr, 1, TRUE,
     L"HKLM\\SOFTWARE\\WOW6432Node\\Vq\\New", L"Bits", L"32"},
    {"FirstLevelKeyRefusedTheRestApplied",
     L"ADDREG=1\r\nADDREG1_ROOT=HKLM\r\nADDREG1_SUBKEY=SOFTWARE\\Vq\\New\r\nADDREG1_ENTRYNAME=A\r\nADDREG1_VALUE=1\r\n"
     L"DELREG=1\r\nDELREG1_ROOT=HKLM\r\nDELREG1_SUBKEY=\\SOFTWARE\\\r\n",
     nullptr, nullptr, nullptr, 0, FALSE, L"HKLM\\SOFTWARE\\Vq\\New", L"A", L"1"},
    {"EmptyMacroRefused", L"DELREG=1\r\nDELREG1_ROOT=HKLM\r\nDELREG1_SUBKEY=SOFTWARE\\Vq\\%Empty%\r\n", nullptr,
     nullptr, nullptr, 0, FALSE, L"HKLM\\SOFTWARE\\Vq\\Old", L"Kept", L"y"},
    // Values below a first-level key go through; only a whole such key is never deleted.
    {"ValueBelowAFirstLevelKey", ADD1(L"Environment", L"VqHome", L"0", L"C:\\Vq"), nullptr, nullptr, L"HKCU", 0, TRUE,
     L"HKCU\\Environment", L"VqHome", L"C:\\Vq"},
    {"DeletesAValueOfAFirstLevelKey",
     L"DELREG=1\r\nDELREG1_ROOT=HKCU\r\nDELREG1_SUBKEY=Environment\r\nDELREG1_ENTRYNAME=Old\r\n", nullptr, nullptr,
     nullptr, 0, TRUE, L"HKCU\\Environment", L"Old", L"<none>"},
    {"WholeFirstLevelKeyRefused", L"DELREG=1\r\nDELREG1_ROOT=HKCU\r\nDELREG1_SUBKEY=Environment\r\n", nullptr, nullptr,
     nullptr, 0, FALSE, L"HKCU\\Environment", L"Old", L"x"},
    {"FlagsThatAreNoNumberRefused", ADD1(L"SOFTWARE\\Vq\\New", L"A", L"0,0", L"1"), nullptr, nullptr, nullptr, 0, FALSE,
     L"HKLM\\SOFTWARE\\Vq\\New", L"A", L"<none>"},
    {"NothingListed", L"ADDREG=0\r\nDELREG=0\r\n", nullptr, nullptr, nullptr, 0, FALSE, L"HKLM\\SOFTWARE\\Vq\\Old",
     L"Kept", L"y"},
};

class AddDelFromIni : public RegImportTest, public ::testing::WithParamInterface<AddDelCase> {};

TEST_P(AddDelFromIni, AppliesInTheCommandsView) {
    const AddDelCase& c = GetParam();
    // Set before the call, so the view used for the installer follows the row.
    macros_.wow = c.wow;
    // The header is prepended so that section S exists in every row.
    WriteIni(std::wstring(L"[S]\r\n") + c.section);
    EXPECT_EQ(c.result, CRegCtrl::AddDelRegFromIni(InFolder(L"Reg.ini").c_str(), L"S", c.suffix, c.subkey, c.root));
    EXPECT_EQ(c.want, Shown(c.key, c.entry));
    // The temporary INF written for the installer must be gone once the call returns.
    EXPECT_TRUE(LeftInTemp().empty());
    // The installer of the command's view, its path quoted, without creation flags.
    for (const auto& s : winsim::ProcessStarts(machine())) {
        // Only a row with wow set expects the SysWOW64 copy.
        std::wstring program = c.wow ? L"C:\\Windows\\SysWOW64\\rundll32.exe" : L"C:\\Windows\\System32\\rundll32.exe";
        std::wstring want = L"\"" + program + L"\" setupapi,InstallHinfSection DefaultInstall 128 ";
        // Only the prefix is compared, case-insensitively, because the INF path that follows
        // varies.
        EXPECT_EQ(winsim::Lower(want), winsim::Lower(s.command_line.substr(0, want.size())));
        EXPECT_EQ(0u, s.flags);
    }
}

// Test names come from each row's name field, so those names must be unique and valid as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, AddDelFromIni, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AddDelCase>& i) { return std::string(i.param.name); });

// Fresh is added to Old in the same section that deletes Old whole. Fresh being present and Kept
// absent afterwards means the deletion took effect before the addition.
TEST_F(RegImportTest, DeletesComeBeforeAddsAndEachStepIsShown) {
    WriteIni(L"[S]\r\n" ADD1(L"SOFTWARE\\Vq\\Old", L"Fresh", L"0",
                             L"1") L"DELREG=1\r\nDELREG1_ROOT=HKLM\r\nDELREG1_SUBKEY=SOFTWARE\\Vq\\Old\r\n");
    EXPECT_TRUE(CRegCtrl::AddDelRegFromIni(InFolder(L"Reg.ini").c_str(), L"S", nullptr, nullptr));
    EXPECT_EQ(L"1", Shown(L"HKLM\\SOFTWARE\\Vq\\Old", L"Fresh"));
    EXPECT_EQ(L"<none>", Shown(L"HKLM\\SOFTWARE\\Vq\\Old", L"Kept"));
    // One entry per step: the addition shows its entry name as detail, and the whole-key deletion
    // shows an empty detail.
    EXPECT_EQ(L"Adding Registry.../Fresh;Deleting Registry.../;", macros_.shown);
}

// A missing script fails, and so does an empty section name even with a valid script; only the
// second failure is checked in the log.
TEST_F(RegImportTest, MissingScriptOrSectionFails) {
    EXPECT_FALSE(CRegCtrl::AddDelRegFromIni(InFolder(L"None.ini").c_str(), L"S", nullptr, nullptr));
    WriteIni(L"[S]\r\n" ADD1(L"SOFTWARE\\Vq\\New", L"A", L"0", L"1"));
    EXPECT_FALSE(CRegCtrl::AddDelRegFromIni(InFolder(L"Reg.ini").c_str(), L"", nullptr, nullptr));
    EXPECT_TRUE(Logged(L"AddDelRegFromIni:Error Section name iregal"));
}

// The bytes are written verbatim as a.reg, and the value named V under key must then show as want.
struct RegFileCase {
    const char* name;
    std::string bytes;
    int wow;
    const wchar_t* key;
    const wchar_t* want;
};

// The same UTF-16 little-endian encoding as WriteIni, returned as bytes for PutFile instead of
// written.
std::string Utf16(const std::wstring& text) {
    std::string b = "\xFF\xFE";
    for (wchar_t c : text) b += static_cast<char>(c & 0xFF), b += static_cast<char>(c >> 8);
    return b;
}

class RegFile : public RegImportTest, public ::testing::WithParamInterface<RegFileCase> {};

TEST_P(RegFile, ImportsInTheCommandsView) {
    const RegFileCase& c = GetParam();
    macros_.wow = c.wow;
    PutFile(InFolder(L"a.reg"), c.bytes);
    // Only a return of TRUE is checked here; the process record checks below verify how the editor
    // was started.
    EXPECT_TRUE(CRegCtrl::AddRegFromRegFile(InFolder(L"a.reg").c_str()));
    EXPECT_EQ(c.want, Shown(c.key, L"V"));
    auto starts = winsim::ProcessStarts(machine());
    // Exactly one start: the editor, run once for the file.
    ASSERT_EQ(1u, starts.size());
    std::wstring program = c.wow ? L"C:\\Windows\\SysWOW64\\regedit.exe" : L"C:\\Windows\\regedit.exe";
    // The editor is quoted, runs silently with /s, and takes the file's path quoted.
    EXPECT_EQ(L"\"" + program + L"\" /s \"" + InFolder(L"a.reg") + L"\"", starts[0].command_line);
    EXPECT_EQ(std::wstring(kFolder), starts[0].current_dir);
}

// Covers an ANSI REGEDIT4 file, a UTF-16 version 5.00 file with a DWORD value, and a wow row whose
// value must land under WOW6432Node.
const RegFileCase kRegFiles[] = {
    {"Regedit4", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vq\\R]\r\n\"V\"=\"four\"\r\n", 0,
     L"HKLM\\SOFTWARE\\Vq\\R", L"four"},
    {"Version5",
     Utf16(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vq]\r\n\"V\"=dword:7\r\n"), 0,
     L"HKCU\\Software\\Vq", L"#7"},
    {"WowFlag", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vq\\R]\r\n\"V\"=\"32\"\r\n", 1,
     L"HKLM\\SOFTWARE\\WOW6432Node\\Vq\\R", L"32"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegFile, ::testing::ValuesIn(kRegFiles),
                         [](const ::testing::TestParamInfo<RegFileCase>& i) { return std::string(i.param.name); });

// The registry editor by build and view: the x86 build always starts the Windows folder's.
TEST_F(RegImportTest, RegistryEditorOfEachBuild) {
    // b64 is the build passed to SystemProgramPath and wow is the view set on the context. Only
    // b64 = 1 with wow = 1 expects the SysWOW64 editor.
    const struct {
        int b64, wow;
        const wchar_t* program;
    } cases[] = {{1, 0, L"C:\\Windows\\regedit.exe"},
                 {1, 1, L"C:\\Windows\\SysWOW64\\regedit.exe"},
                 {0, 0, L"C:\\Windows\\regedit.exe"},
                 {0, 1, L"C:\\Windows\\regedit.exe"}};
    for (const auto& c : cases) {
        macros_.wow = c.wow;
        WCHAR program[MAX_PATH] = L"";
        EXPECT_TRUE(CRegCtrl::SystemProgramPath(L"regedit.exe", 1, c.b64, program));
        // The build and view are streamed into the failure message so a failing row can be
        // identified.
        EXPECT_EQ(winsim::Lower(c.program), winsim::Lower(program)) << c.b64 << c.wow;
    }
}

// The temporary INF has its fixed name and is written fresh: what a file of that name left
// in the temporary folder held is not applied again.
TEST_F(RegImportTest, StaleInfOfTheSameNameIsNotApplied) {
    // Plants a StaticAddDel.inf with its own entry for Stale in the temporary folder before the
    // call. Stale staying absent shows the file was rewritten before the installer read it.
    WCHAR temp[MAX_PATH] = L"";
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    std::wstring inf = std::wstring(temp) + L"StaticAddDel.inf";
    PutFile(inf, Utf16(L"[Version]\r\nsignature=\"$CHICAGO$\"\r\n\r\n[DefaultInstall]\r\nAddReg = Add.reg\r\n\r\n"
                       L"[Add.reg]\r\nHKLM, \"SOFTWARE\\Vq\\Stale\",\"X\",0,\"1\" \r\n"));
    WriteIni(L"[S]\r\n" ADD1(L"SOFTWARE\\Vq\\New", L"A", L"0", L"1"));
    EXPECT_TRUE(CRegCtrl::AddDelRegFromIni(InFolder(L"Reg.ini").c_str(), L"S", nullptr, nullptr));
    EXPECT_EQ(L"1", Shown(L"HKLM\\SOFTWARE\\Vq\\New", L"A"));
    EXPECT_EQ(L"<none>", Shown(L"HKLM\\SOFTWARE\\Vq\\Stale", L"X"));
    EXPECT_TRUE(LeftInTemp().empty());
    auto starts = winsim::ProcessStarts(machine());
    ASSERT_EQ(1u, starts.size());
    // The command line must end with a space and then the INF path, so its last inf.size() + 1
    // characters are compared, case-insensitively.
    EXPECT_EQ(winsim::Lower(L" " + inf), winsim::Lower(starts[0].command_line.substr(starts[0].command_line.size() -
                                                                                      inf.size() - 1)));
}

// A .reg path that does not exist makes the call return FALSE, and the log names the path followed
// by a period.
TEST_F(RegImportTest, MissingRegFileFails) {
    EXPECT_FALSE(CRegCtrl::AddRegFromRegFile(InFolder(L"none.reg").c_str()));
    EXPECT_TRUE(Logged(L"AddRegFromRegFile:Error could not find " + InFolder(L"none.reg") + L"."));
}

}  // namespace
