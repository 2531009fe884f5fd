// winsim: parsing and writing initialization files.
#include "profile_ini.h"

#include "text_internal.h"
#include "winsim/machine.h"

#include <algorithm>

namespace winsim::profile {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Picks the encoding by byte-order mark and records it so Serialize writes the same one back: FF
// FE is little-endian UTF-16 with an odd last byte dropped (7 bytes give 4 after the mark), EF BB
// BF is UTF-8, and anything else maps byte for byte through the ANSI table.
std::wstring Decode(const std::string& bytes, Encoding* enc) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        *enc = Encoding::Utf16;
        return FromUtf16(b + 2, (n - 2) & ~static_cast<size_t>(1));
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        *enc = Encoding::Utf8;
        return Wide(bytes.substr(3));
    }
    *enc = Encoding::Ansi;
    std::wstring w(n, L'\0');
    for (size_t i = 0; i < n; ++i) w[i] = text::AnsiToWide(b[i]);
    return w;
}

}  // namespace

// Only spaces and tabs are blanks, and the result is a view into the same storage, which Classify
// needs to turn it into offsets.
std::wstring_view Trim(std::wstring_view s) {
    size_t a = 0, e = s.size();
    while (a < e && IsBlank(s[a])) ++a;
    while (e > a && IsBlank(s[e - 1])) --e;
    return s.substr(a, e - a);
}

// Only a matching pair comes off: "x" and 'x' give x, but "x' and a lone " stay as they are.
std::wstring_view Unquote(std::wstring_view v) {
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Each character is folded to lower case before it is mixed in, so Key and KEY hash alike and only
// IEquals tells apart names whose hashes collide.
uint64_t NameHash(std::wstring_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : name) {
        h ^= static_cast<uint64_t>(text::FoldLower(c));
        h *= 1099511628211ull;
    }
    return h;
}

// Name and value are kept as offsets into the line's own text, not views, so a Line stays valid
// when copied or moved.
Line Classify(std::wstring_view text) {
    Line l;
    l.text.assign(text);
    std::wstring_view all(l.text);
    // A span of the line's own text as offsets into it.
    auto span = [&all](std::wstring_view part, uint32_t* at, uint32_t* len) {
        *at = static_cast<uint32_t>(part.data() - all.data());
        *len = static_cast<uint32_t>(part.size());
    };
    std::wstring_view t = Trim(all);
    if (t.empty()) {
        l.kind = Line::Blank;
    } else if (t[0] == L';') {
        l.kind = Line::Comment;
    } else if (t[0] == L'[') {
        l.kind = Line::Section;
        // A header without ']' takes the rest of the line as its name: "[abc" names abc, and
        // "[a]x" names a.
        size_t close = t.find(L']');
        span(Trim(t.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1)), &l.name_at,
             &l.name_len);
    } else {
        // A line without '=' is still an Entry, named by its whole trimmed text, with has_equals
        // false and no value.
        l.kind = Line::Entry;
        size_t eq = t.find(L'=');
        l.has_equals = eq != std::wstring_view::npos;
        span(Trim(t.substr(0, eq)), &l.name_at, &l.name_len);
        if (l.has_equals) span(Trim(t.substr(eq + 1)), &l.value_at, &l.value_len);
    }
    return l;
}

IniFile IniFile::Parse(const std::string& bytes) {
    IniFile f;
    const std::wstring w = Decode(bytes, &f.encoding);
    const std::wstring_view all(w);
    f.lines.reserve(static_cast<size_t>(std::count(w.begin(), w.end(), L'\n')) + 1);
    size_t start = 0;
    // CR, LF and CRLF each end one line, so "a\r\n" is one line while "a\n\n" and "a\r\r" are each
    // "a" and a blank line.
    for (size_t i = 0; i <= w.size(); ++i) {
        if (i == w.size() || w[i] == L'\r' || w[i] == L'\n') {
            // A final line end adds no empty last line, and an empty file has no lines.
            if (i == w.size() && start == i) break;  // nothing after the last line end
            f.lines.push_back(Classify(all.substr(start, i - start)));
            if (i < w.size() && w[i] == L'\r' && i + 1 < w.size() && w[i + 1] == L'\n') ++i;
            start = i + 1;
        }
    }
    return f;
}

// Every line gets a CRLF, so a file whose last line had no line end gains one.
std::string IniFile::Serialize() const {
    size_t size = 0;
    for (const Line& l : lines) size += l.text.size() + 2;
    std::wstring w;
    w.reserve(size);
    for (const Line& l : lines) {
        w += l.text;
        w += L"\r\n";
    }
    std::string out;
    switch (encoding) {
    case Encoding::Utf16: {
        std::u16string u = Utf16(w);
        out.resize(2 + 2 * u.size());
        out[0] = '\xFF';
        out[1] = '\xFE';
        for (size_t i = 0; i < u.size(); ++i) {
            out[2 + 2 * i] = static_cast<char>(u[i] & 0xFF);
            out[3 + 2 * i] = static_cast<char>(u[i] >> 8);
        }
        break;
    }
    case Encoding::Utf8: out = "\xEF\xBB\xBF" + Utf8(w); break;
    case Encoding::Ansi:
        out.resize(w.size());
        for (size_t i = 0; i < w.size(); ++i) {
            int b = text::WideToAnsi(w[i]);
            // A character with no ANSI byte is written as '?', which ReadsBackAs then sees as a
            // mismatch.
            out[i] = static_cast<char>(b < 0 ? '?' : b);
        }
        break;
    }
    return out;
}

bool IniFile::ReadsBackAs(const std::string& bytes) const {
    Encoding e;
    const std::wstring w = Decode(bytes, &e);
    if (e != encoding) return false;
    // Each line's text, then one line end: a line that holds a line end itself, or text the
    // encoding could not keep, reads back otherwise.
    size_t at = 0;
    for (const Line& l : lines) {
        if (l.text.find_first_of(L"\r\n") != std::wstring::npos) return false;
        if (w.compare(at, l.text.size(), l.text) != 0 || w.compare(at + l.text.size(), 2, L"\r\n") != 0) return false;
        at += l.text.size() + 2;
    }
    // Text left after the last line also means the bytes read back otherwise.
    return at == w.size();
}

// Only the first section of a name is found; later duplicates are never searched.
size_t IniFile::FindSection(std::wstring_view name) const {
    std::wstring_view n = Trim(name);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && IEquals(lines[i].name(), n)) return i;
    return npos;
}

// The body runs to the next header or the end of the file, so blanks and comments before the next
// header belong to it.
size_t IniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Section) ++i;
    return i;
}

// Unlike KeyNames, this matches entries without '=' too, so SetValue replaces such a line and
// DeleteKey removes it.
size_t IniFile::FindKey(size_t header, std::wstring_view key) const {
    std::wstring_view k = Trim(key);
    for (size_t i = header + 1, e = SectionEnd(header); i < e; ++i)
        if (lines[i].kind == Line::Entry && IEquals(lines[i].name(), k)) return i;
    return npos;
}

std::vector<std::wstring> IniFile::SectionNames() const {
    std::vector<std::wstring> v;
    for (const Line& l : lines)
        if (l.kind == Line::Section) v.emplace_back(l.name());
    return v;
}

std::vector<std::wstring> IniFile::KeyNames(size_t header) const {
    std::vector<std::wstring> v;
    for (size_t i = header + 1, e = SectionEnd(header); i < e; ++i)
        if (lines[i].kind == Line::Entry && lines[i].has_equals) v.emplace_back(lines[i].name());
    return v;
}

// Each entry is rebuilt from its trimmed name and value, so "a = b" comes out as a=b; blanks and
// comments are skipped.
std::vector<std::wstring> IniFile::SectionLines(size_t header) const {
    std::vector<std::wstring> v;
    for (size_t i = header + 1, e = SectionEnd(header); i < e; ++i) {
        const Line& l = lines[i];
        if (l.kind != Line::Entry) continue;
        std::wstring s(l.name());
        if (l.has_equals) s.append(L"=").append(l.value());
        v.push_back(std::move(s));
    }
    return v;
}

void IniFile::SetValue(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    // The key is trimmed but the value is not, while Classify trims the value span anyway.
    Line entry = Classify(std::wstring(Trim(key)) + L"=" + value);
    size_t h = FindSection(section);
    // A missing section is appended at the end, its header followed by the entry.
    if (h == npos) {
        lines.push_back(Classify(L"[" + std::wstring(Trim(section)) + L"]"));
        lines.push_back(entry);
        return;
    }
    size_t k = FindKey(h, key);
    if (k != npos) {
        lines[k] = entry;
        return;
    }
    // After the section's last entry (or its header), before trailing blanks and comments.
    size_t at = h + 1;
    for (size_t i = h + 1, e = SectionEnd(h); i < e; ++i)
        if (lines[i].kind == Line::Entry) at = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

bool IniFile::DeleteKey(const std::wstring& section, const std::wstring& key) {
    size_t h = FindSection(section);
    if (h == npos) return false;
    size_t k = FindKey(h, key);
    if (k == npos) return false;
    // Only the first entry of that key goes; a duplicate further down stays and is then found
    // next.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
}

bool IniFile::DeleteSection(const std::wstring& section) {
    size_t h = FindSection(section);
    if (h == npos) return false;
    // The header and its whole body go, trailing blanks and comments included.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(h),
                lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(h)));
    return true;
}

}  // namespace winsim::profile
