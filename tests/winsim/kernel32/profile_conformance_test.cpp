// The profile functions on a file of the test's own: reading values and lists, the integer
// rule, writing in place and the UTF-16 encoding.
#include "conformance.h"

#include <string>
#include <vector>

namespace {

// A UTF-16LE file with its byte order mark (the text is in the BMP).
std::string Utf16Bom(const std::wstring& w) {
    // The two bytes FF FE are the little-endian byte order mark; each character then adds its low
    // byte and then its high byte, so L"A" becomes FF FE 41 00. Only the low 16 bits of each
    // character are written.
    std::string s = "\xFF\xFE";
    for (wchar_t c : w) {
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return s;
}

// Splits a double-null-terminated list.
std::vector<std::wstring> List(const WCHAR* p) {
    std::vector<std::wstring> v;
    // The loop stops at the empty string that ends the list, so a list that is just a null gives
    // no entries. Each step moves past a string and its terminator, so "S\0T\0\0" gives {S, T}.
    while (*p) {
        v.emplace_back(p);
        p += v.back().size() + 1;
    }
    return v;
}

class ProfileTest : public ConformanceTest {
protected:
    ProfileTest() : file_(Path(L"test.ini")) {}

    const wchar_t* File() const { return file_.c_str(); }

    // CREATE_ALWAYS truncates the file, so each call replaces all of it. A failed ASSERT returns
    // from Put only, and the calling test goes on.
    void Put(const std::string& bytes) {
        HANDLE h = CreateFileW(File(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
        CloseHandle(h);
    }
    std::string Bytes() {
        HANDLE h = CreateFileW(File(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<none>";
        std::string out;
        char buf[256];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
        CloseHandle(h);
        return out;
    }

    std::wstring Get(const wchar_t* app, const wchar_t* key, const wchar_t* def = L"", DWORD size = 260,
                     DWORD* ret = nullptr) {
        // The buffer holds size + 1 characters of '#', but only size is passed, so the result is
        // the text the function wrote up to its first null.
        std::vector<WCHAR> buf(size + 1, L'#');
        DWORD n = GetPrivateProfileStringW(app, key, def, buf.data(), size, File());
        if (ret) *ret = n;
        return std::wstring(buf.data());
    }

private:
    std::wstring file_;
};

// One sample covers every parsing case the value table reads: a comment before any section, blanks
// around keys and values, both kinds of quotes, a second 'name' that differs only in case, a line
// without '=', an empty value, '=' inside a value, a section name with blanks, and a later [MAIN]
// that repeats [Main] case-insensitively.
const char* const kSample =
    "; leading comment\r\n"
    "[Main]\r\n"
    "  Name =  Alpha Beta  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"x'\r\n"
    "Comment=value ; not a comment\r\n"
    "name=second wins never\r\n"
    "Bare line\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "[ other ]\r\n"
    "k=1\r\n"
    "[MAIN]\r\n"
    "Name=duplicate section\r\n"
    "Extra=only in the second\r\n";

// want is the text returned and ret the count the function returns, without the terminator.
struct ValueCase {
    const char* name;
    const wchar_t* app;
    const wchar_t* key;
    const wchar_t* def;
    const wchar_t* want;
    DWORD ret;
};

class ProfileValues : public ProfileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ProfileValues, ReadsAsWindowsDoes) {
    Put(kSample);
    const ValueCase& c = GetParam();
    DWORD n = 0;
    EXPECT_EQ(c.want, Get(c.app, c.key, c.def, 260, &n));
    EXPECT_EQ(c.ret, n);
}

// Worked counts: "\"x'" keeps its unmatched quotes, giving 3. Extra exists only in the later
// [MAIN], so the default "dflt  " is returned trimmed to "dflt", giving 4. The default "  lead
// kept  " keeps its leading blanks, giving 11.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileValues,
    ::testing::Values(
        ValueCase{"BlanksTrimmed", L"Main", L"Name", L"", L"Alpha Beta", 10},  // blanks trimmed
        ValueCase{"CaseInsensitiveFirstWins", L"main", L"NAME", L"", L"Alpha Beta",
                  10},  // case-insensitive, first wins
        ValueCase{"CallersBlanksTrimmed", L" Main ", L" Name ", L"", L"Alpha Beta", 10},  // caller's blanks too
        ValueCase{"QuotesRemovedInsideKept", L"Main", L"Quoted", L"", L"  spaced  ",
                  10},  // quotes removed, inside kept
        ValueCase{"SingleQuotes", L"Main", L"Single", L"", L"x", 1},
        ValueCase{"QuotesMustMatch", L"Main", L"Mismatch", L"", L"\"x'", 3},  // quotes must match
        ValueCase{"SemicolonInAValue", L"Main", L"Comment", L"", L"value ; not a comment", 21},
        ValueCase{"EmptyIsNoDefault", L"Main", L"Empty", L"d", L"", 0},  // present: no default
        ValueCase{"EqualsInAValue", L"Main", L"Eq", L"", L"a=b", 3},
        ValueCase{"SectionNameTrimmed", L"other", L"k", L"", L"1", 1},
        ValueCase{"LaterDuplicateSectionUnseen", L"Main", L"Extra", L"dflt  ", L"dflt", 4},  // later duplicate unseen
        ValueCase{"NullDefault", L"Main", L"missing", NULL, L"", 0},
        ValueCase{"DefaultLosesTrailingBlanks", L"Nope", L"k", L"  lead kept  ", L"  lead kept", 11},
        ValueCase{"CommentLineIsNoKey", L"Main", L"; leading comment", L"d", L"d", 1},
        ValueCase{"LineWithoutEqualsIsNoKey", L"Main", L"Bare line", L"d", L"d", 1}),
    [](const auto& i) { return std::string(i.param.name); });

// The default "def  " loses its trailing blanks, so 3 characters come back. The section-name
// listing returns 0 and still writes one terminator at list[0].
TEST_F(ProfileTest, MissingFileGivesTheDefaultAndFileNotFound) {
    DWORD n = 0;
    SetLastError(0);
    EXPECT_EQ(L"def", Get(L"Main", L"Name", L"def  ", 260, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    WCHAR list[8] = {L'#', L'#', L'#'};
    EXPECT_EQ(0u, GetPrivateProfileSectionNamesW(list, 8, File()));
    EXPECT_EQ(0, list[0]);
}

TEST_F(ProfileTest, WholeSectionLinesAreTrimmedWithQuotesKept) {
    Put(kSample);
    WCHAR buf[1024];
    GetPrivateProfileSectionW(L"main", buf, 1024, File());
    auto v = List(buf);
    // Only the first [Main] is listed: nine lines from Name to Eq, so Extra from the later [MAIN]
    // is absent.
    ASSERT_EQ(9u, v.size());  // every line, the duplicate key included
    EXPECT_EQ(L"Name=Alpha Beta", v[0]);
    EXPECT_EQ(L"Quoted=\"  spaced  \"", v[1]);
    EXPECT_EQ(L"name=second wins never", v[5]);
    EXPECT_EQ(L"Bare line", v[6]);
    EXPECT_EQ(L"Empty=", v[7]);
}

// A line without '=' is no key in either encoding; a listing walks the lines, so a key
// or a section written twice is listed twice, while a look-up sees only the first.
TEST_F(ProfileTest, ListingsSkipLinesWithoutEqualsAndKeepRepeats) {
    const char* const encodings[] = {"ANSI", "UTF-16"};
    for (const char* encoding : encodings) {
        SCOPED_TRACE(encoding);
        std::string text = kSample;
        // The ASCII sample is widened character by character for the UTF-16 pass. Put replaces the
        // file on each pass.
        Put(encoding == encodings[0] ? text : Utf16Bom(std::wstring(text.begin(), text.end())));
        EXPECT_EQ(L"d", Get(L"Main", L"Bare line", L"d"));
        EXPECT_EQ(L"d", Get(L"MAIN", L"BARE LINE", L"d"));
        WCHAR buf[1024];
        // A NULL key lists the key names. 50 is the sum of each name plus its null
        // (5+7+7+9+8+5+6+3), not counting the list's final null.
        DWORD n = GetPrivateProfileStringW(L"MAIN", NULL, L"", buf, 1024, File());
        const std::vector<std::wstring> keys{L"Name",    L"Quoted", L"Single", L"Mismatch",
                                             L"Comment", L"name",   L"Empty",  L"Eq"};
        EXPECT_EQ(keys, List(buf));
        EXPECT_EQ(50u, n);
        // "[ other ]" is listed trimmed as "other". The count is 5 + 6 + 5 = 16.
        n = GetPrivateProfileSectionNamesW(buf, 1024, File());
        EXPECT_EQ((std::vector<std::wstring>{L"Main", L"other", L"MAIN"}), List(buf));
        EXPECT_EQ(16u, n);
    }
}

// size is the buffer count passed in, ret the expected return and value the text read.
struct CutCase {
    DWORD size;
    DWORD ret;
    const wchar_t* value;  // for the value read
};

// A cut value keeps size - 1 characters and its null: with size 6, "abcde" comes back and 5 is
// returned. With size 1, only the null fits and 0 is returned.
TEST_F(ProfileTest, TruncationRules) {
    Put("[S]\r\nKey=abcdef\r\n[T]\r\n");
    // A value: cut, terminated, size - 1.
    for (CutCase c : {CutCase{7, 6, L"abcdef"}, CutCase{6, 5, L"abcde"}, CutCase{2, 1, L"a"}, CutCase{1, 0, L""}}) {
        DWORD n = 0;
        EXPECT_EQ(c.value, Get(L"S", L"Key", L"", c.size, &n)) << c.size;
        EXPECT_EQ(c.ret, n) << c.size;
    }
    // A list "S\0T\0\0" of 5: cut with two nulls, size - 2.
    WCHAR buf[8];
    EXPECT_EQ(WINE_DIFFERS(4u, 3u,
                           "GetPrivateProfileSectionNamesW returns the number of characters copied (size minus two "
                           "only when the names do not fit); Wine cuts a list that fills the buffer exactly"),
              GetPrivateProfileSectionNamesW(buf, 5, File()));
    // A buffer of 4 keeps "S" and fills the rest with nulls, returning 4 - 2 = 2. A buffer of 3
    // returns 1.
    EXPECT_EQ(2u, GetPrivateProfileSectionNamesW(buf, 4, File()));
    EXPECT_EQ(L'S', buf[0]);
    EXPECT_EQ(0, buf[1]);
    EXPECT_EQ(0, buf[2]);
    EXPECT_EQ(0, buf[3]);
    EXPECT_EQ(1u, GetPrivateProfileSectionNamesW(buf, 3, File()));
    EXPECT_EQ(L'S', buf[0]);
    EXPECT_EQ(0, buf[1]);
    EXPECT_EQ(0, buf[2]);
    // A buffer of 6 keeps "Key=" plus the list's two nulls, which is 4 + 2 characters.
    GetPrivateProfileSectionW(L"S", buf, 6, File());  // "Key=abcdef\0\0" cut
    EXPECT_EQ(L"Key=", std::wstring(buf));
    EXPECT_EQ(0u, GetPrivateProfileStringW(L"S", L"Key", L"", buf, 0, File()));
}

struct IntCase {
    const char* text;
    UINT want;
};

TEST_F(ProfileTest, IntegersAsNtReadsThem) {
    // 16-bit Windows gave 0 for a negative value; NT returns the signed value's bits.
    const IntCase cases[] = {{"12", 12},
                             {"  12  ", 12},
                             {"-5", static_cast<UINT>(-5)},
                             {"+7", 7},
                             {"102abc", 102},
                             {"0x1F", 31},
                             {"0o17", 15},
                             {"0b101", 5},
                             {"abc", 0},
                             {"-0x10", static_cast<UINT>(-16)},
                             {"4294967295", 0xFFFFFFFFu},
                             {"012", 12}};
    // Each case rewrites the file with the value under test and an empty key.
    for (const IntCase& c : cases) {
        Put(std::string("[S]\r\nv=") + c.text + "\r\nempty=\r\n");
        EXPECT_EQ(c.want, GetPrivateProfileIntW(L"S", L"v", 99, File())) << c.text;
    }
    // A missing key gives the default. An empty value also gives the default (-3 as its unsigned
    // bits), whereas "abc" gives 0.
    EXPECT_EQ(99u, GetPrivateProfileIntW(L"S", L"missing", 99, File()));
    EXPECT_EQ(static_cast<UINT>(-3), GetPrivateProfileIntW(L"S", L"empty", -3, File()));
}

// A null before means the file does not exist when the write happens. after is the exact byte
// content expected afterwards.
struct WriteCase {
    const char* name;
    const char* before;
    const wchar_t* app;
    const wchar_t* key;
    const wchar_t* value;
    const char* after;
};

class ProfileWrites : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrites, ChangesInPlace) {
    const WriteCase& c = GetParam();
    if (c.before) Put(c.before);
    EXPECT_TRUE(WritePrivateProfileStringW(c.app, c.key, c.value, File()));
    EXPECT_EQ(c.after, Bytes());
}

// Worked examples: "[A]\nx=1" gains CRLF line ends on its old lines as well as on the new ones.
// Deleting [a] removes [A] together with its key and the comment line before [B].
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileWrites,
    ::testing::Values(
        // A new file.
        WriteCase{"NewFile", nullptr, L"S", L"k", L"v", "[S]\r\nk=v\r\n"},
        // Replace the first key of the first section; others untouched.
        WriteCase{"ReplacesTheFirstKey", "[A]\r\nK=old\r\nk=dup\r\n[a]\r\nk=x\r\n", L"A", L"K", L"new",
                  "[A]\r\nK=new\r\nk=dup\r\n[a]\r\nk=x\r\n"},
        // A new key in a section of none.
        WriteCase{"NewKeyInAnEmptySection", "[A]\r\n[B]\r\n", L"A", L"y", L"2", "[A]\r\ny=2\r\n[B]\r\n"},
        // A new section at the end; a last line without line end gets one.
        WriteCase{"NewSectionAtTheEnd", "[A]\nx=1", L"B", L"y", L"2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        // Deleting a key, a section.
        WriteCase{"DeletesAKey", "[A]\r\nx=1\r\ny=2\r\n", L"A", L"x", NULL, "[A]\r\ny=2\r\n"},
        WriteCase{"DeletesASection", "[A]\r\nx=1\r\n; c\r\n[B]\r\ny=2\r\n", L"a", NULL, NULL, "[B]\r\ny=2\r\n"},
        WriteCase{"DeletingAMissingKey", "[A]\r\nx=1\r\n", L"A", L"none", NULL, "[A]\r\nx=1\r\n"},
        // An empty value is written as such.
        WriteCase{"EmptyValue", "[A]\r\nx=1\r\n", L"A", L"x", L"", "[A]\r\nx=\r\n"}),
    [](const auto& i) { return std::string(i.param.name); });

// Deleting from a missing file succeeds but still leaves no file. Writing into a missing folder
// fails with ERROR_PATH_NOT_FOUND.
TEST_F(ProfileTest, DeletionNeverCreatesAFile) {
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"x", NULL, File()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(File()));
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"x", L"1", Path(L"NoFolder\\x.ini").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST_F(ProfileTest, Utf16FileIsReadAndKeepsItsEncoding) {
    Put(Utf16Bom(L"[Strings]\r\nName=\u65e5\u672c\r\n"));
    EXPECT_EQ(L"\u65e5\u672c", Get(L"Strings", L"Name"));
    // The new key follows Name, and the file keeps its mark and UTF-16 encoding.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Strings", L"Other", L"\u00e9\u4e2d", File()));
    EXPECT_EQ(Utf16Bom(L"[Strings]\r\nName=\u65e5\u672c\r\nOther=\u00e9\u4e2d\r\n"), Bytes());
}

}  // namespace
