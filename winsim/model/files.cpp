// winsim: the file-system model - Windows paths over host folders, short names,
// wildcards, stored attributes, pending operations and the machine profiles' folders.
#include "files_internal.h"

#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string_view>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace winsim::files {

using namespace detail;

namespace {

bool IsAlpha(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
// Upper-cases ASCII letters and the Latin-1 small letters U+00E0 to U+00FE, whose capitals sit 32
// code points below. U+00F7 is skipped because it is the division sign. Anything else, including
// U+00FF, is returned unchanged.
wchar_t UpperChar(wchar_t c) {
    if (c >= L'a' && c <= L'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    return c;
}
// s.compare limits itself to s's length, so a shorter s never matches a longer prefix.
bool StartsWith(const std::wstring& s, const wchar_t* p) { return s.compare(0, wcslen(p), p) == 0; }

// The non-empty components of a path, as views of it.
std::vector<std::wstring_view> SplitComponents(std::wstring_view s) {
    // The views point into s, so the caller's string must outlive the result. Empty runs between
    // doubled separators are dropped, so "a\\\\b\\" gives {"a", "b"}.
    std::vector<std::wstring_view> out;
    size_t start = 0;
    // The loop runs one step past the end so that the final component is flushed without a
    // trailing separator.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != L'\\') continue;
        if (i > start) out.push_back(s.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

bool AllDots(std::wstring_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](wchar_t c) { return c == L'.'; });
}

// Applies "." and ".." and the trailing-period rules to the components after root.
std::wstring Normalize(const std::wstring& root, const std::wstring& rest) {
    std::vector<std::wstring_view> comps = SplitComponents(rest);
    // A separator at the end is kept in the result, but only when at least one component survives
    // (see below).
    bool trailing = !rest.empty() && rest.back() == L'\\';
    std::vector<std::wstring_view> out;
    out.reserve(comps.size());
    for (size_t i = 0; i < comps.size(); ++i) {
        std::wstring_view c = comps[i];
        // Only the final component gets the Windows trim of trailing periods and spaces. For
        // example, "c. " becomes "c". If trimming empties it, as with "..." or ". ", the component
        // is dropped and the result ends in a separator instead.
        bool last = i + 1 == comps.size() && !trailing;
        if (last) {
            if (c != L"." && c != L"..") {
                while (!c.empty() && (c.back() == L'.' || c.back() == L' ')) c.remove_suffix(1);
                if (c.empty()) {
                    trailing = true;
                    continue;
                }
            }
        } else if (c.size() > 1 && c.back() == L'.' && c[c.size() - 2] != L'.' && !AllDots(c)) {
            c.remove_suffix(1);
        }
        if (c == L".") continue;
        if (c == L"..") {
            // ".." never climbs above root. Popping an empty list is skipped, so "C:\" plus "..\x"
            // gives "C:\x".
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(c);
    }
    // The reserve counts one separator per component plus one for a possible trailing separator.
    // Example: root "C:\" and rest "a\b.\..\c. " give components a, "b." trimmed to b, ".."
    // popping b, then "c. " trimmed to c, so the result is "C:\a\c".
    size_t len = root.size() + out.size() + 1;
    for (auto c : out) len += c.size();
    std::wstring r;
    r.reserve(len);
    r += root;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) r += L'\\';
        r += out[i];
    }
    if (trailing && !out.empty()) r += L'\\';
    return r;
}

// "C:\" of a current directory ("C:\x", or a UNC "\\server\share\x").
std::wstring RootOf(const std::wstring& dir) {
    // The drive letter keeps the case it had in dir. UNC roots need both the server separator and
    // the share separator. If the share separator is missing, the whole dir becomes the root.
    if (dir.size() >= 2 && dir[1] == L':') return dir.substr(0, 2) + L"\\";
    if (StartsWith(dir, L"\\\\")) {
        size_t a = dir.find(L'\\', 2);
        size_t b = a == std::wstring::npos ? std::wstring::npos : dir.find(L'\\', a + 1);
        return (b == std::wstring::npos ? dir : dir.substr(0, b)) + L"\\";
    }
    // Any current directory that is neither drive-based nor UNC falls back to drive C.
    return L"C:\\";
}

// 11644473600000 ms is the well-known gap between the FILETIME epoch (1601) and the Unix epoch
// (1970).
int64_t Ms1601ToUnixNs(int64_t ms) { return (ms - 11644473600000LL) * 1000000LL; }

// Short-name stem and extension of a long name (upper case, cleaned, cut to 6 and 3).
std::pair<std::wstring, std::wstring> ShortBasis(const std::wstring& name) {
    // Spaces are removed and leading periods are dropped before the split at the last period.
    // Example: "My Long File.name.txt" gives stem "MYLONG" and extension "TXT".
    std::wstring s;
    for (wchar_t c : name)
        if (c != L' ') s += c;
    size_t lead = 0;
    while (lead < s.size() && s[lead] == L'.') ++lead;
    s = s.substr(lead);
    size_t dot = s.rfind(L'.');
    std::wstring base = dot == std::wstring::npos ? s : s.substr(0, dot);
    std::wstring ext = dot == std::wstring::npos ? L"" : s.substr(dot + 1);
    auto clean = [](const std::wstring& in, size_t max) {
        std::wstring o;
        for (wchar_t c : in) {
            // The length check comes before the period skip, so interior periods of the stem are
            // removed without using up any of the 6 or 3 slots.
            if (o.size() >= max) break;
            if (c == L'.') continue;
            // Characters above 0x7E and the characters "+,;=[]" become underscores before
            // upper-casing.
            if (c > 0x7E || wcschr(L"+,;=[]", c)) c = L'_';
            o += UpperChar(c);
        }
        return o;
    };
    std::wstring b = clean(base, 6), e = clean(ext, 3);
    // A name made only of periods and spaces would leave no stem, so "_" stands in for the stem.
    if (b.empty()) b = L"_";
    return {b, e};
}

// Token kinds of a compiled wildcard pattern.
enum Tok : int { kLit, kStar, kDosStar, kDosQm, kDosDot };
// c is meaningful only for kLit and holds the upper-cased literal character.
struct PatTok {
    Tok kind;
    wchar_t c;
};

// '*' before '.' becomes kDosStar. '?' always becomes kDosQm. A '.' at the end, or before '?' or
// '*', becomes kDosDot. For example, "*.*" compiles to kDosStar, kDosDot, kStar, while "*.txt"
// compiles to kDosStar followed by literals '.', T, X, T.
std::vector<PatTok> CompilePattern(const std::wstring& p) {
    std::vector<PatTok> t;
    for (size_t i = 0; i < p.size(); ++i) {
        wchar_t c = p[i];
        wchar_t next = i + 1 < p.size() ? p[i + 1] : 0;
        if (c == L'*') {
            t.push_back({next == L'.' ? kDosStar : kStar, 0});
        } else if (c == L'?') {
            t.push_back({kDosQm, 0});
        } else if (c == L'.' && (next == 0 || next == L'?' || next == L'*')) {
            t.push_back({kDosDot, 0});
        } else {
            t.push_back({kLit, UpperChar(c)});
        }
    }
    return t;
}

// Holds a reference to the token vector, so that vector must outlive the matcher. memo is indexed
// by pi*(n.size()+1)+ni and must be sized (tokens+1)*(name+1). Its cells hold -1 for unknown, 0
// for false and 1 for true, so each state is evaluated once.
struct Matcher {
    const std::vector<PatTok>& t;
    std::wstring n;  // upper-cased name
    size_t last_dot;
    std::vector<signed char> memo;

    bool M(size_t pi, size_t ni) {
        signed char& m = memo[pi * (n.size() + 1) + ni];
        if (m >= 0) return m != 0;
        bool r = Eval(pi, ni);
        m = r ? 1 : 0;
        return r;
    }
    bool Eval(size_t pi, size_t ni) {
        // The pattern succeeds only when it ends exactly at the end of the name.
        if (pi == t.size()) return ni == n.size();
        const PatTok& k = t[pi];
        switch (k.kind) {
        case kLit: return ni < n.size() && n[ni] == k.c && M(pi + 1, ni + 1);
        case kStar:
            for (size_t j = ni; j <= n.size(); ++j)
                if (M(pi + 1, j)) return true;
            return false;
        case kDosStar:
            // Any run of characters that does not take in the name's final period.
            for (size_t j = ni; j <= n.size(); ++j) {
                if (M(pi + 1, j)) return true;
                // The run may stop at, but never pass, the last period. When the name has no
                // period, last_dot is npos and this behaves like kStar. Example: "*.txt" matches
                // "A.B.TXT" with the star taking "A.B". It fails on "A.TXT.BAK", because the star
                // cannot reach past index 5.
                if (j == last_dot) break;
            }
            return false;
        case kDosQm:
            // At the end of the name, or at a period, '?' matches nothing, and so does the whole
            // run of '?' that follows. That is why "FILE?.TXT" matches "FILE.TXT".
            if (ni == n.size() || n[ni] == L'.') {
                size_t pj = pi;
                while (pj < t.size() && t[pj].kind == kDosQm) ++pj;
                return M(pj, ni);
            }
            return M(pi + 1, ni + 1);
        case kDosDot:
            // At the end of the name this token matches nothing, which lets "*.*" match "README".
            if (ni == n.size()) return M(pi + 1, ni);
            return n[ni] == L'.' && M(pi + 1, ni + 1);
        }
        return false;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Path forms

std::wstring FullPath(const std::wstring& path, const std::wstring& current_dir) {
    // Paths with the "\\?\" prefix are returned untouched: no slash conversion and no
    // normalization.
    if (path.empty()) return L"";
    if (StartsWith(path, L"\\\\?\\")) return path;
    std::wstring s = path;
    std::replace(s.begin(), s.end(), L'/', L'\\');
    // Device paths are normalized with an empty root, so ".." can remove components but never the
    // "\\.\" prefix.
    if (StartsWith(s, L"\\\\.\\")) return L"\\\\.\\" + Normalize(L"", s.substr(4));
    if (StartsWith(s, L"\\\\")) {
        // UNC: \\server\share\ is the root that ".." cannot leave.
        size_t a = s.find(L'\\', 2);
        // "\\server" and "\\server\share" without a third separator are returned as given, with
        // slashes already converted.
        if (a == std::wstring::npos) return s;
        size_t b = s.find(L'\\', a + 1);
        if (b == std::wstring::npos) return s;
        return Normalize(s.substr(0, b + 1), s.substr(b + 1));
    }
    // An empty current directory is treated as "C:\".
    std::wstring cwd = current_dir.empty() ? L"C:\\" : current_dir;
    if (s.size() >= 2 && IsAlpha(s[0]) && s[1] == L':') {
        // For "X:\..." the drive letter keeps its case. The drive-relative form below upper-cases
        // it.
        if (s.size() >= 3 && s[2] == L'\\') return Normalize(s.substr(0, 3), s.substr(3));
        std::wstring root = std::wstring(1, UpperChar(s[0])) + L":\\";
        // Drive-relative: against the current directory when it is on that drive.
        std::wstring base = IEquals(RootOf(cwd), root) ? cwd : root;
        std::wstring croot = RootOf(base);
        std::wstring rest = base.substr(std::min(croot.size(), base.size()));
        if (!rest.empty() && rest.back() != L'\\') rest += L'\\';
        return Normalize(croot, rest + s.substr(2));
    }
    std::wstring root = RootOf(cwd);
    // A path rooted at "\" lands on the current directory's drive or UNC share. s cannot be empty
    // here, because empty input returned early.
    if (s[0] == L'\\') return Normalize(root, s.substr(1));
    // Example: a current directory of "C:\a\b" and the path "..\c" give Normalize("C:\",
    // "a\b\..\c"), which is "C:\a\c".
    std::wstring rest = cwd.size() > root.size() ? cwd.substr(root.size()) : L"";
    if (!rest.empty() && rest.back() != L'\\') rest += L'\\';
    return Normalize(root, rest + s);
}

std::wstring FullPath(const std::wstring& path) { return FullPath(path, CurrentProcess().current_dir); }

std::optional<std::string> HostPath(const std::wstring& winpath) {
    // Goes through the current process's directory and 32-bit redirection. A missing final
    // component still yields a host path; only resolution errors give nullopt.
    Resolved r = ResolveCurrent(winpath);
    if (r.error) return std::nullopt;
    return r.host;
}

std::optional<std::string> HostPath(Machine& m, const std::wstring& full_winpath) {
    // Without a process, relative paths resolve against "C:\" and no redirection applies.
    Resolved r = Resolve(m, FullPath(full_winpath, L"C:\\"));
    if (r.error) return std::nullopt;
    return r.host;
}

std::wstring WindowsPath(Machine& m, const std::string& host_path) {
    std::string c = m.DriveRoot('C');
    std::wstring rel;
    wchar_t drive = L'Z';
    // The prefix must be followed by '/', so a sibling such as "<root>2" is not taken as drive C.
    // The index is in range because a matching prefix on a longer string leaves at least one more
    // character.
    if (host_path == c || (host_path.compare(0, c.size(), c) == 0 && host_path[c.size()] == '/')) {
        drive = L'C';
        rel = Wide(host_path.substr(c.size()));
    } else {
        // Host paths outside drive C's folder show up whole under Z:. For example, "/tmp/f" gives
        // "Z:\tmp\f".
        rel = Wide(host_path);
    }
    std::replace(rel.begin(), rel.end(), L'/', L'\\');
    while (!rel.empty() && rel[0] == L'\\') rel.erase(0, 1);
    while (!rel.empty() && rel.back() == L'\\') rel.pop_back();
    return std::wstring(1, drive) + L":\\" + rel;
}

bool IsValid83(const std::wstring& name) {
    // The name may contain at most one period. The stem must be 1 to 8 characters and the
    // extension at most 3, and a period must be followed by an extension. Lower-case letters pass,
    // so "readme.txt" counts as valid and is its own short name.
    if (name.empty() || name == L"." || name == L"..") return false;
    size_t dot = name.find(L'.');
    if (dot != std::wstring::npos && name.find(L'.', dot + 1) != std::wstring::npos) return false;
    size_t base = dot == std::wstring::npos ? name.size() : dot;
    size_t ext = dot == std::wstring::npos ? 0 : name.size() - dot - 1;
    if (base < 1 || base > 8 || ext > 3 || (dot != std::wstring::npos && ext == 0)) return false;
    for (wchar_t c : name) {
        if (c == L'.') continue;
        if (c <= 0x20 || c > 0x7E || wcschr(L"\"*+,/:;<=>?[\\]|", c)) return false;
    }
    return true;
}

namespace {
std::wstring ComposeShort(const std::pair<std::wstring, std::wstring>& basis, size_t index) {
    std::wstring tail = L"~" + std::to_wstring(index);
    // The stem is cut so that stem plus "~N" fit in 8 characters, always keeping at least one stem
    // character. Example: ("MYLONG", "TXT") gives "MYLONG~1.TXT" at index 1 and "MYLON~10.TXT" at
    // index 10.
    std::wstring stem = basis.first.substr(0, std::min(basis.first.size(), 8 - std::min<size_t>(tail.size(), 7)));
    return stem + tail + (basis.second.empty() ? L"" : L"." + basis.second);
}
}  // namespace

// names are the sibling entries. The index is the 1-based position of name among the long-named
// siblings with the same basis, in NameLess order, which agrees with ShortNames. Example: "Program
// Files" gets "PROGRA~1" and "Program Files (x86)" gets "PROGRA~2".
std::wstring ShortName(const std::vector<std::wstring>& names, const std::wstring& name) {
    if (IsValid83(name)) return name;
    auto basis = ShortBasis(name);
    std::vector<std::wstring> same;
    for (const auto& n : names)
        if (!IsValid83(n) && ShortBasis(n) == basis) same.push_back(n);
    if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
    std::sort(same.begin(), same.end(), NameLess);
    return ComposeShort(basis, std::find(same.begin(), same.end(), name) - same.begin() + 1);
}

namespace detail {
// out[i] matches names[i]. Each group of long names sharing a basis is numbered from 1 in NameLess
// order, independent of the input order.
std::vector<std::wstring> ShortNames(const std::vector<std::wstring>& names) {
    std::vector<std::wstring> out(names.size());
    std::map<std::pair<std::wstring, std::wstring>, std::vector<size_t>> groups;
    for (size_t i = 0; i < names.size(); ++i) {
        if (IsValid83(names[i]))
            out[i] = names[i];
        else
            groups[ShortBasis(names[i])].push_back(i);
    }
    for (auto& [basis, members] : groups) {
        std::sort(members.begin(), members.end(), [&](size_t a, size_t b) { return NameLess(names[a], names[b]); });
        for (size_t k = 0; k < members.size(); ++k) out[members[k]] = ComposeShort(basis, k + 1);
    }
    return out;
}
}  // namespace detail

bool MatchPattern(const std::wstring& pattern, const std::wstring& name) {
    // An empty pattern matches nothing. The name is upper-cased so it can compare with the
    // upper-cased literals.
    if (pattern.empty()) return false;
    std::vector<PatTok> t = CompilePattern(pattern);
    Matcher m{t, Upper(name), 0, {}};
    m.last_dot = m.n.rfind(L'.');
    m.memo.assign((t.size() + 1) * (m.n.size() + 1), -1);
    return m.M(0, 0);
}

// ---------------------------------------------------------------------------------------
// Resolution

namespace detail {

// Names are compared case-insensitively through UpperChar, then by length, and finally by exact
// code points. That final step gives names differing only in case a strict order, so "ABC" sorts
// before "abc".
bool NameLess(const std::wstring& a, const std::wstring& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool ValidComponent(const std::wstring& name) {
    // Separators are not checked because callers pass components already split at backslashes.
    if (name.empty()) return false;
    for (wchar_t c : name)
        if (c < 0x20 || wcschr(L"<>:\"|?*", c)) return false;
    return true;
}

std::string JoinHost(const std::string& dir, const std::wstring& name) {
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    return r + Utf8(name);
}

std::wstring JoinWin(const std::wstring& dir, const std::wstring& name) {
    if (!dir.empty() && dir.back() == L'\\') return dir + name;
    return dir + L"\\" + name;
}

// An unreadable folder yields an empty list. The order is readdir's, so callers sort it when order
// matters.
std::vector<std::wstring> ListNames(const std::string& host_dir) {
    std::vector<std::wstring> out;
    DIR* d = opendir(host_dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        out.push_back(Wide(e->d_name));
    }
    closedir(d);
    return out;
}

namespace {
// FindEntry, and when the name was found as spelled and is no link, its status in *st
// (*known set): what stat would give, without asking the host again.
bool FindEntryStat(const std::string& host_dir, const std::wstring& name, std::wstring* found, struct stat* st,
                   bool* known) {
    *known = false;
    // The fast path looks for the exact spelling. lstat reports on a link itself, so the status
    // counts as known only for non-links, where it equals what stat would give.
    if (lstat(JoinHost(host_dir, name).c_str(), st) == 0) {
        *found = name;
        *known = !S_ISLNK(st->st_mode);
        return true;
    }
    std::vector<std::wstring> names = ListNames(host_dir);
    // Sorting makes the result stable: when several entries differ only in case, the first in
    // NameLess order wins.
    std::sort(names.begin(), names.end(), NameLess);
    for (const auto& n : names)
        if (IEquals(n, name)) {
            *found = n;
            return true;
        }
    // Every generated short name contains '~', and valid 8.3 names would already have matched
    // above, so the short-name table is built only when it could help.
    if (name.find(L'~') != std::wstring::npos) {
        std::vector<std::wstring> shorts = ShortNames(names);
        for (size_t i = 0; i < names.size(); ++i)
            if (IEquals(shorts[i], name)) {
                *found = names[i];
                return true;
            }
    }
    return false;
}
}  // namespace

bool FindEntry(const std::string& host_dir, const std::wstring& name, std::wstring* found) {
    struct stat st;
    bool known;
    return FindEntryStat(host_dir, name, found, &st, &known);
}

Resolved Resolve(Machine& m, const std::wstring& full) {
    Resolved r;
    std::wstring p = full;
    bool literal = false;
    // "\\?\" disables nothing here beyond stripping the prefix. UNC forms, device paths and other
    // "\\" paths are all rejected because no network or device namespace is modelled.
    if (StartsWith(p, L"\\\\?\\")) {
        p = p.substr(4);
        literal = true;
        if (StartsWith(p, L"UNC\\")) {
            r.error = ERROR_BAD_NETPATH;
            return r;
        }
    } else if (StartsWith(p, L"\\\\.\\")) {
        r.error = ERROR_FILE_NOT_FOUND;
        return r;
    }
    if (StartsWith(p, L"\\\\")) {
        r.error = ERROR_BAD_NETPATH;
        return r;
    }
    // Only "X:" or "X:\..." reach the disk. An empty remainder is reported as path-not-found; any
    // other shape is reported as an invalid name.
    if (p.size() < 2 || !IsAlpha(p[0]) || p[1] != L':' || (p.size() > 2 && p[2] != L'\\')) {
        r.error = p.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
        return r;
    }
    r.drive = UpperChar(p[0]);
    std::string root = m.DriveRoot(r.drive);
    // An empty DriveRoot means the machine has no such drive.
    if (root.empty()) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    std::wstring rest = p.size() > 3 ? p.substr(3) : L"";
    std::vector<std::wstring> comps;
    for (auto c : SplitComponents(rest)) comps.emplace_back(c);
    r.trailing_sep = !rest.empty() && rest.back() == L'\\';
    (void)literal;
    // All components are checked before any host access, so a bad name fails the same way whether
    // or not earlier folders exist.
    for (const auto& c : comps)
        if (!ValidComponent(c)) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
    r.host = root;
    r.actual = std::wstring(1, r.drive) + L":\\";
    struct stat st;
    bool known = false;  // st holds the status of r.host
    for (size_t i = 0; i < comps.size(); ++i) {
        bool last = i + 1 == comps.size();
        std::wstring name;
        // A component that exists is replaced by its on-disk spelling. Every component except the
        // last must be a folder, where stat follows links unless the lstat result already applies.
        if (FindEntryStat(r.host, comps[i], &name, &st, &known)) {
            r.host = JoinHost(r.host, name);
            r.actual = JoinWin(r.actual, name);
            if (!last) {
                if ((!known && stat(r.host.c_str(), &st) != 0) || !S_ISDIR(st.st_mode)) {
                    r.error = ERROR_PATH_NOT_FOUND;
                    return r;
                }
            }
        } else {
            // A missing inner folder gives PATH_NOT_FOUND. A missing last component is kept as
            // given, so r.host names where it would be created.
            if (!last) {
                r.error = ERROR_PATH_NOT_FOUND;
                return r;
            }
            r.host = JoinHost(r.host, comps[i]);
            r.actual = JoinWin(r.actual, comps[i]);
        }
    }
    r.is_root = comps.empty();
    if (!comps.empty()) r.given = comps.back();
    // FindEntryStat resets known on every step, so here it describes the last component only.
    // Otherwise stat is called, which follows links and also covers the drive root.
    if (known && !comps.empty()) {
        r.st = st;
        r.exists = true;
        r.is_dir = S_ISDIR(r.st.st_mode);
    } else if (stat(r.host.c_str(), &r.st) == 0) {
        r.exists = true;
        r.is_dir = S_ISDIR(r.st.st_mode);
    }
    r.key = Utf8(Lower(r.actual));
    return r;
}

bool& Wow64Disabled(Thread& t) {
    // The flag is created lazily as false in the thread's extension map. A reference is returned
    // so callers can toggle it.
    auto& slot = t.ext["files.wow64"];
    if (!slot) slot = std::make_shared<bool>(false);
    return *static_cast<bool*>(slot.get());
}

bool RedirectionActive() {
    Thread* t = CurrentThreadOrNull();
    // Only 32-bit images on a known thread are redirected.
    if (!t || t->process->image64) return false;
    return !Wow64Disabled(*t);
}

std::wstring Wow64Redirect(const std::wstring& full, bool active) {
    static const std::wstring kSys = L"c:\\windows\\system32";
    static const std::wstring kNative = L"c:\\windows\\sysnative";
    std::wstring low = Lower(full);
    auto under = [&](const std::wstring& prefix) {
        return low.compare(0, prefix.size(), prefix) == 0 &&
               (low.size() == prefix.size() || low[prefix.size()] == L'\\');
    };
    // Sysnative maps to System32 whether or not redirection is active. The caller's spelling of
    // the tail is kept.
    if (under(kNative)) return L"C:\\Windows\\System32" + full.substr(kNative.size());
    if (!active || !under(kSys)) return full;
    std::wstring rest = low.substr(kSys.size());
    // These System32 subfolders are exempt and stay unredirected.
    for (const wchar_t* ex :
         {L"\\catroot", L"\\catroot2", L"\\driverstore", L"\\drivers\\etc", L"\\logfiles", L"\\spool"}) {
        std::wstring e = ex;
        if (rest.compare(0, e.size(), e) == 0 && (rest.size() == e.size() || rest[e.size()] == L'\\')) return full;
    }
    // The first 11 characters are "C:\Windows\" in the caller's case, and the tail after the
    // 19-character System32 prefix is kept. So "C:\Windows\System32\cmd.exe" becomes
    // "C:\Windows\SysWOW64\cmd.exe". The prefix check needs a separator or the end after
    // "system32", so "system32x" is untouched.
    return full.substr(0, 11) + L"SysWOW64" + full.substr(kSys.size());
}

std::wstring CurrentFullPath(const std::wstring& path) {
    Thread& t = CurrentThread();
    std::wstring full = FullPath(path, t.process->current_dir);
    if (!t.process->image64) {
        bool active = RedirectionActive();
        // Redirection applies beneath a "\\?\" prefix too. 64-bit images skip both rules,
        // including the sysnative mapping.
        if (StartsWith(full, L"\\\\?\\"))
            full = L"\\\\?\\" + Wow64Redirect(full.substr(4), active);
        else
            full = Wow64Redirect(full, active);
    }
    return full;
}

Resolved ResolveCurrent(const std::wstring& path) { return Resolve(CurrentMachine(), CurrentFullPath(path)); }

// ---------------------------------------------------------------------------------------
// Attributes

DWORD StoredAttributes(Machine& m, const std::string& key) {
    // The store's mutex is recursive, so this may run while the same thread already holds it.
    std::lock_guard<std::recursive_mutex> g(m.store().mutex());
    Stmt s(m.store().db(), "SELECT attributes FROM file_attributes WHERE path=?");
    s.Bind(1, key);
    // A missing row reads as 0, and only bits in kStoredMask come back.
    return s.Step() ? static_cast<DWORD>(s.Int(0)) & kStoredMask : 0;
}

void StoreAttributes(Machine& m, const std::string& key, DWORD attributes) {
    std::lock_guard<std::recursive_mutex> g(m.store().mutex());
    attributes &= kStoredMask;
    // A value of zero after masking deletes the row, so "no row" and "zero" are one state.
    if (attributes == 0) {
        Stmt s(m.store().db(), "DELETE FROM file_attributes WHERE path=?");
        s.Bind(1, key).Run();
        return;
    }
    Stmt s(m.store().db(),
           "INSERT INTO file_attributes (path, attributes) VALUES (?, ?) "
           "ON CONFLICT (path) DO UPDATE SET attributes=excluded.attributes");
    s.Bind(1, key).Bind(2, static_cast<int64_t>(attributes)).Run();
}

void DropAttributes(Machine& m, const std::string& key, bool subtree) {
    std::lock_guard<std::recursive_mutex> g(m.store().mutex());
    // ?3 is the key plus "\", so subtree removal of "c:\a" takes "c:\a\x" but not "c:\ab".
    Stmt s(m.store().db(), "DELETE FROM file_attributes WHERE path=?1 OR (?2 AND substr(path, 1, length(?3))=?3)");
    s.Bind(1, key).Bind(2, static_cast<int64_t>(subtree)).Bind(3, key + "\\").Run();
}

void MoveAttributes(Machine& m, const std::string& from, const std::string& to) {
    m.store().Transaction([&] {
        // The destination and its subtree are cleared first, so the renamed rows cannot collide
        // with existing primary keys. Everything runs in one transaction.
        DropAttributes(m, to, true);
        Stmt s(m.store().db(),
               "UPDATE file_attributes SET path=?1 || substr(path, length(?2) + 1) "
               "WHERE path=?2 OR substr(path, 1, length(?3))=?3");
        s.Bind(1, to).Bind(2, from).Bind(3, from + "\\").Run();
    });
}

DWORD ReportedAttributes(Machine& m, const Resolved& r) {
    if (!r.exists) return INVALID_FILE_ATTRIBUTES;
    // Drive roots always report directory, hidden and system, ignoring the store.
    if (r.is_root) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    DWORD a = StoredAttributes(m, r.key);
    if (r.is_dir) a |= FILE_ATTRIBUTE_DIRECTORY;
    // FILE_ATTRIBUTE_NORMAL is reported only when no other bit is set.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// ---------------------------------------------------------------------------------------
// Times, errors, state

int64_t MachineUtcMs(Machine& m) {
    // The bias in minutes is scaled by 60000 and added to the boot-local base plus NowMs. The
    // result is in milliseconds since 1601, as SetHostTimes' conversion expects.
    return m.boot_local_ms() + static_cast<int64_t>(m.NowMs()) + m.tz_bias_minutes * 60000LL;
}

void SetHostTimes(Machine& m, int fd, const std::string& host) {
    int64_t ns = Ms1601ToUnixNs(MachineUtcMs(m));
    struct timespec ts[2];
    // Access and modification times both take the machine's clock, not the host's. The nanoseconds
    // are split into whole seconds and a remainder.
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
    if (fd >= 0)
        futimens(fd, ts);
    else
        utimensat(AT_FDCWD, host.c_str(), ts, 0);
    // An open file is known by its identity: the name it was opened by may have gone since,
    // and a stream may not know it at all.
    if (fd >= 0)
        NoteWrite(m, fd);
    else
        NoteChange(m, host);
}

void NoteChange(Machine& m, const std::string& host) {
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    if (s.watched.empty()) return;
    // below means the watched path lies inside host, so a change to an ancestor folder counts. A
    // change to an entry inside the watched path is not matched here. An empty host always counts.
    bool below =
        s.watched.size() > host.size() && s.watched.compare(0, host.size(), host) == 0 && s.watched[host.size()] == '/';
    if (host.empty() || host == s.watched || below) ++s.watched_changes;
}

void NoteWrite(Machine& m, int fd) {
    struct stat st {};
    bool known = fstat(fd, &st) == 0;
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    if (s.watched.empty()) return;
    // Counts the write when the fd's device and inode match the watched entry, or when either
    // identity is unknown.
    if (!known || !s.watched_known || (st.st_dev == s.watched_dev && st.st_ino == s.watched_ino)) ++s.watched_changes;
}

uint64_t WatchChanges(Machine& m, const std::string& host) {
    struct stat st {};
    bool known = stat(host.c_str(), &st) == 0;
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    // One path is watched per machine, and a new path replaces the old. The counter is bumped
    // whenever the path or its identity changes (for example, the file is replaced by another
    // inode), so a caller holding an older count sees a change.
    if (s.watched != host || !known || !s.watched_known || st.st_dev != s.watched_dev || st.st_ino != s.watched_ino) {
        s.watched = host;
        s.watched_known = known;
        s.watched_dev = st.st_dev;
        s.watched_ino = st.st_ino;
        ++s.watched_changes;
    }
    return s.watched_changes;
}

std::optional<uint64_t> ChangesOf(Machine& m, const std::string& host) {
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    // nullopt means this path is not the one being watched.
    if (s.watched != host) return std::nullopt;
    return s.watched_changes;
}

FILETIME ToFileTime(const struct timespec& ts) {
    // Counts 100 ns units since 1601. Unix time 0 gives 116444736000000000.
    uint64_t v =
        (static_cast<uint64_t>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return ft;
}

DWORD Win32FromErrno(int e) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // Any errno not listed becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
    }
}

FilesState& State(Machine& m) { return m.Ext<FilesState>("files"); }

DWORD InjectedFailure(Machine& m, const std::string& key, unsigned op) {
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.failures.find(key);
    // op is a bit set. A failure fires when any of its bits is set in the stored ops, and 0 means
    // none is injected.
    return it != s.failures.end() && (it->second.ops & op) ? it->second.error : 0;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Test API

namespace {
// The test helpers resolve against "C:\" with no process and no redirection.
Resolved ResolveFull(Machine& m, const std::wstring& p) { return Resolve(m, FullPath(p, L"C:\\")); }
}  // namespace

bool Exists(Machine& m, const std::wstring& p) { return ResolveFull(m, p).exists; }

bool IsDirectory(Machine& m, const std::wstring& p) {
    Resolved r = ResolveFull(m, p);
    return r.exists && r.is_dir;
}

bool CreateFolders(Machine& m, const std::wstring& p) {
    std::wstring full = FullPath(p, L"C:\\");
    // full is shorter than 3 characters only when empty. The first 3 characters are taken as the
    // "X:\" root.
    if (full.size() < 3) return false;
    std::vector<std::wstring_view> comps = SplitComponents(std::wstring_view(full).substr(3));
    std::wstring cur = full.substr(0, 3);
    for (auto c : comps) {
        cur = JoinWin(cur, std::wstring(c));
        // Each level is resolved, so existing folders match case-insensitively. An existing folder
        // is skipped, which makes repeated calls succeed. A file in the way, or a failed mkdir,
        // gives false.
        Resolved r = Resolve(m, cur);
        if (r.error) return false;
        if (r.exists) {
            if (!r.is_dir) return false;
            continue;
        }
        if (mkdir(r.host.c_str(), 0777) != 0) return false;
    }
    return true;
}

bool WriteBytes(Machine& m, const std::wstring& p, const std::string& bytes) {
    Resolved r = ResolveFull(m, p);
    if (r.error || (r.exists && r.is_dir)) return false;
    int fd = open(r.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The change is noted once, on open, before any bytes are written.
    NoteChange(m, r.host);
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop resumes at done. The result is false
    // unless every byte was written.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == bytes.size();
}

std::optional<std::string> ReadBytes(Machine& m, const std::wstring& p) {
    Resolved r = ResolveFull(m, p);
    if (!r.exists || r.is_dir) return std::nullopt;
    int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

DWORD Attributes(Machine& m, const std::wstring& p) { return ReportedAttributes(m, ResolveFull(m, p)); }

bool SetAttributes(Machine& m, const std::wstring& p, DWORD attributes) {
    Resolved r = ResolveFull(m, p);
    // Drive roots and missing entries cannot take attributes.
    if (!r.exists || r.is_root) return false;
    StoreAttributes(m, r.key, attributes);
    return true;
}

bool SetReparsePoint(Machine& m, const std::wstring& p, bool on) {
    Resolved r = ResolveFull(m, p);
    if (!r.exists || r.is_root) return false;
    DWORD a = StoredAttributes(m, r.key);
    // Only the reparse bit changes. If it was the last stored bit, StoreAttributes deletes the
    // row.
    StoreAttributes(m, r.key, on ? a | FILE_ATTRIBUTE_REPARSE_POINT : a & ~FILE_ATTRIBUTE_REPARSE_POINT);
    return true;
}

void InjectFailure(Machine& m, const std::wstring& p, unsigned ops, DWORD error) {
    Resolved r = ResolveFull(m, p);
    // A failed Resolve leaves the key empty, so the lower-cased full path is used instead.
    // Failures can then be set on paths Resolve rejects, though in the caller's spelling rather
    // than the disk's. A later call for the same key replaces the earlier one.
    std::string key = r.key.empty() ? Utf8(Lower(FullPath(p, L"C:\\"))) : r.key;
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    s.failures[key] = Failure{ops, error};
}

void ClearFailure(Machine& m, const std::wstring& p) {
    Resolved r = ResolveFull(m, p);
    // The key must be computed exactly as in InjectFailure, or the entry is not found.
    std::string key = r.key.empty() ? Utf8(Lower(FullPath(p, L"C:\\"))) : r.key;
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    s.failures.erase(key);
}

void ClearFailures(Machine& m) {
    FilesState& s = State(m);
    std::lock_guard<std::mutex> g(s.mu);
    s.failures.clear();
}

std::vector<PendingOperation> PendingOperations(Machine& m) {
    std::lock_guard<std::recursive_mutex> g(m.store().mutex());
    std::vector<PendingOperation> out;
    // seq is AUTOINCREMENT, so operations come back in the order they were stored.
    Stmt s(m.store().db(), "SELECT source, target, flags FROM file_pending ORDER BY seq");
    while (s.Step()) out.push_back(PendingOperation{Wide(s.Text(0)), Wide(s.Text(1)), static_cast<DWORD>(s.Int(2))});
    return out;
}

std::vector<std::wstring> PendingFileRenameStrings(Machine& m) {
    std::vector<std::wstring> out;
    for (const auto& op : PendingOperations(m)) {
        // Each operation yields two strings: the source, then the target. A delete has an empty
        // target. A target is prefixed with "!" when MOVEFILE_REPLACE_EXISTING is set.
        out.push_back(L"\\??\\" + op.source);
        if (op.target.empty())
            out.emplace_back();
        else
            out.push_back(((op.flags & MOVEFILE_REPLACE_EXISTING) ? L"!\\??\\" : L"\\??\\") + op.target);
    }
    return out;
}

void ClearPendingOperations(Machine& m) { m.store().Exec("DELETE FROM file_pending"); }

size_t RunPendingOperations(Machine& m) {
    size_t ok = 0;
    for (const auto& op : PendingOperations(m)) {
        // Stored paths are resolved as they stand, without FullPath or redirection. A missing
        // source is skipped and not counted.
        Resolved src = Resolve(m, op.source);
        if (!src.exists) continue;
        DWORD err;
        if (op.target.empty()) {
            // An empty target means delete: folders go through RemoveFolder, anything else through
            // DeleteEntry.
            err = src.is_dir ? RemoveFolder(m, src) : DeleteEntry(m, src);
        } else {
            Resolved dst = Resolve(m, op.target);
            err = MoveEntry(m, src, dst, op.flags & MOVEFILE_REPLACE_EXISTING);
        }
        if (err == 0) ++ok;
    }
    // The whole list is cleared after one pass, including operations that failed or were skipped,
    // so nothing is retried. The result counts only operations that returned 0.
    ClearPendingOperations(m);
    return ok;
}

void CreateUserProfile(Machine& m, const std::wstring& user) {
    // SYSTEM gets its profile under System32\config. Other users get one under C:\Users.
    // CreateFolders also makes the intermediate folders.
    std::wstring base = user == L"SYSTEM" ? L"C:\\Windows\\System32\\config\\systemprofile" : L"C:\\Users\\" + user;
    for (const wchar_t* sub : {L"\\AppData\\Local\\Temp", L"\\AppData\\Roaming", L"\\Desktop"})
        CreateFolders(m, base + sub);
}

}  // namespace winsim::files

// ---------------------------------------------------------------------------------------
// Subsystem hooks

namespace winsim::internal {

void InitFiles(Machine& m) {
    // IF NOT EXISTS lets this run on a machine whose store already has the tables.
    m.store().Exec("CREATE TABLE IF NOT EXISTS file_attributes (path TEXT PRIMARY KEY, attributes INTEGER NOT NULL)");
    m.store().Exec(
        "CREATE TABLE IF NOT EXISTS file_pending (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "source TEXT NOT NULL, target TEXT NOT NULL, flags INTEGER NOT NULL)");
}

void ProfileFiles(Machine& m, const std::string& profile) {
    (void)profile;  // "bare" and "tablet" have the same folders
    static const wchar_t* const kFolders[] = {
        L"C:\\Windows\\System32\\config\\systemprofile",
        L"C:\\Windows\\System32\\drivers\\etc",
        L"C:\\Windows\\System32\\DriverStore\\FileRepository",
        L"C:\\Windows\\SysWOW64",
        L"C:\\Windows\\INF",
        L"C:\\Windows\\Temp",
        L"C:\\Program Files\\Common Files",
        L"C:\\Program Files (x86)\\Common Files",
        L"C:\\ProgramData",
        L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
        L"C:\\Users\\Public",
        L"C:\\Users\\Public\\Desktop",
    };
    for (const wchar_t* f : kFolders) files::CreateFolders(m, f);
    // Session ids 0 to 63 are scanned, and each session found gets its user's profile folders.
    for (DWORD id = 0; id < 64; ++id)
        if (const Session* s = m.FindSession(id)) files::CreateUserProfile(m, s->user);
}

void ResetFiles(Machine& m) {
    std::error_code ec;
    stdfs::path root = m.DriveRoot('C');
    std::vector<stdfs::path> entries;
    // Entries are collected before any removal so that deleting does not disturb the iteration. An
    // iteration error just ends the listing.
    for (auto it = stdfs::directory_iterator(root, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    // Only drive C's contents are removed; the folder itself stays. ec is reused and errors are
    // not checked.
    for (const auto& e : entries) stdfs::remove_all(e, ec);
    // Stored attributes, pending operations and injected failures are cleared along with the
    // files. The watch state is left as it is.
    m.store().Exec("DELETE FROM file_attributes");
    m.store().Exec("DELETE FROM file_pending");
    files::ClearFailures(m);
}

}  // namespace winsim::internal
