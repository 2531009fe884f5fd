// winsim: the text model of an initialization file behind the profile functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::profile {

enum class Encoding { Ansi, Utf16, Utf8 };

// One line of the file, classified. Its name and value are spans of its text.
struct Line {
    enum Kind { Blank, Comment, Section, Entry } kind = Blank;
    std::wstring text;  // the line as in the file
    bool has_equals = false;
    uint32_t name_at = 0, name_len = 0, value_at = 0, value_len = 0;

    // Section: the name; Entry: the key (trimmed).
    std::wstring_view name() const { return std::wstring_view(text).substr(name_at, name_len); }
    // Entry: the value, trimmed, quotes kept.
    std::wstring_view value() const { return std::wstring_view(text).substr(value_at, value_len); }
};

class IniFile {
public:
    // Decodes the file's bytes by their byte-order mark.
    static IniFile Parse(const std::string& bytes);
    std::string Serialize() const;
    // Whether bytes parse to these very lines (what Serialize wrote reads back the same).
    bool ReadsBackAs(const std::string& bytes) const;

    // Index of the first section of that name, or npos.
    size_t FindSection(std::wstring_view name) const;
    // The line range [first, end) of a section's body (after its header).
    size_t SectionEnd(size_t header) const;
    // Index of the first entry of that key in a section's body, or npos.
    size_t FindKey(size_t header, std::wstring_view key) const;

    // Section names (the first spelling of each), key names of a section, its lines.
    std::vector<std::wstring> SectionNames() const;
    std::vector<std::wstring> KeyNames(size_t header) const;
    std::vector<std::wstring> SectionLines(size_t header) const;

    // Changes (WritePrivateProfileStringW).
    void SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    bool DeleteKey(const std::wstring& section, const std::wstring& key);
    bool DeleteSection(const std::wstring& section);

    Encoding encoding = Encoding::Ansi;
    std::vector<Line> lines;

    static constexpr size_t npos = static_cast<size_t>(-1);
};

Line Classify(std::wstring_view text);
std::wstring_view Trim(std::wstring_view s);
// A value without one pair of matching quotes around it.
std::wstring_view Unquote(std::wstring_view v);
// A hash of a name: names the same under IEquals hash alike.
uint64_t NameHash(std::wstring_view name);

}  // namespace winsim::profile
