// File and folder commands and file checks: removing, copying, creating, renaming and
// re-attributing files and folders, the text copy with replacements, and the existence,
// version-resource and empty-folder checks. Recursive and forced removals go through a
// guard that keeps system, shell and root folders out of reach; neither copies nor
// removals descend into junctions or symbolic links.
#include "SetupCtrl.h"

#include <errno.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <wchar.h>

#include "ComCtrl.h"
#include "DbgMac.h"
#include "FileCtrl.h"
#include "ScriptRead.h"
#include "SetupContext.h"
#include "SetupEnv.h"

namespace {

// The buffer size of each FILEn path that RemoveFiles reads.
#define SETUP_LIST_CCH 1024
// The buffer of a replacement value, read whole before its length is checked against
// FILECTRL_TEXT_CCH.
#define SETUP_LINE_CCH 512
// Room for a full path built from a 260-character one.
#define SETUP_FULL_CCH (2 * MAX_PATH + 8)
// The section whose DEVn entries GetPortNoFromIni searches when a replacement value is %PORTNO%.
#define PORTNO_SECTION L"PORTNO_SECTION"

// The caption of each folder a copy makes on its way.
const WCHAR kCreatingFolder[] = L"Creating folder...";

using script::NumberedKey;
using script::ReadInt;
using script::ReadText;

// Find results include these two entries for the folder itself and its parent; every walk below
// skips them so it neither recurses into the same folder nor climbs out of it.
int IsDots(LPCWSTR pszName) { return !lstrcmpW(pszName, L".") || !lstrcmpW(pszName, L".."); }

// Strips every trailing backslash, so "C:\a\\" becomes "C:\a" and "C:\" becomes "C:"; FullPath
// checks the length first so that a drive root keeps its backslash.
void RemoveTrailingBackslash(LPWSTR pszPath) {
    int n = lstrlenW(pszPath);
    while (n > 0 && pszPath[n - 1] == L'\\') pszPath[--n] = 0;
}

// Joins pszName to pszFolder into pszOut (cchOut); 0 when it does not fit.
int JoinPath(LPWSTR pszOut, DWORD cchOut, LPCWSTR pszFolder, LPCWSTR pszName) {
    // A written length of cchOut - 1 or more counts as not fitting, since a cut-off result fills
    // the buffer to that length; with cchOut 10 at most 8 characters pass.
    int n = wnsprintfW(pszOut, (int)cchOut, L"%s\\%s", pszFolder, pszName);
    return n >= 0 && n < (int)cchOut - 1;
}

// The full form of a path, without a trailing backslash, in long names where it exists.
int FullPath(LPCWSTR pszPath, LPWSTR pszFull, DWORD cchFull) {
    // GetFullPathNameW returns the size it needs, terminator included, when the buffer is too
    // small, so n >= cchFull means the path did not fit and 0 means it failed.
    DWORD n = GetFullPathNameW(pszPath, cchFull, pszFull, NULL);
    if (n == 0 || n >= cchFull) return 0;
    WCHAR szLong[SETUP_FULL_CCH];
    // GetLongPathNameW needs the path to exist; when it fails the full form from above stays, so a
    // path not created yet is still accepted.
    n = GetLongPathNameW(pszFull, szLong, SETUP_FULL_CCH);
    if (n > 0 && n < SETUP_FULL_CCH && n < cchFull) lstrcpynW(pszFull, szLong, (int)cchFull);
    // Length 3 keeps a drive root such as "C:\" whole, while "C:\a\" loses its backslash, so paths
    // compared elsewhere end without one.
    if (lstrlenW(pszFull) > 3) RemoveTrailingBackslash(pszFull);
    return 1;
}

// Both paths are made full and long first, so "C:\A\..\b.txt" and "c:\B.TXT" match; when either
// cannot be made full the answer is 0.
int SamePath(LPCWSTR pszA, LPCWSTR pszB) {
    WCHAR szA[SETUP_FULL_CCH], szB[SETUP_FULL_CCH];
    if (!FullPath(pszA, szA, SETUP_FULL_CCH) || !FullPath(pszB, szB, SETUP_FULL_CCH)) return 0;
    return lstrcmpiW(szA, szB) == 0;
}

// 1 when pszInner is pszOuter or lies below it (both full).
int IsWithin(LPCWSTR pszInner, LPCWSTR pszOuter) {
    // An empty outer path never contains anything.
    int n = lstrlenW(pszOuter);
    if (n == 0 || lstrlenW(pszInner) < n) return 0;
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, pszInner, n, pszOuter, n) != CSTR_EQUAL) return 0;
    // The prefix compare alone would take "C:\ab" as inside "C:\a", so the next character must end
    // the path or be a backslash; an outer path ending in a backslash, as a root "C:\" does,
    // already supplies that boundary.
    return pszInner[n] == 0 || pszInner[n] == L'\\' || pszOuter[n - 1] == L'\\';
}

// A drive root ("C:", "C:\") or a share root ("\\server\share").
int IsRoot(LPCWSTR pszFull) {
    // Any full path of at most three characters with a colon second, that is "C:" or "C:\".
    if (lstrlenW(pszFull) <= 3 && pszFull[0] && pszFull[1] == L':') return 1;
    // After an optional "?\" or ".\" prefix the non-empty pieces are counted: "\\server\share" has
    // two and is a root, "\\server\share\x" has three and is not.
    if (pszFull[0] == L'\\' && pszFull[1] == L'\\') {
        LPCWSTR p = pszFull + 2;
        if (!wcsncmp(p, L"?\\", 2) || !wcsncmp(p, L".\\", 2)) p += 2;
        int nParts = 0;
        for (LPCWSTR q = p; *q;) {
            while (*q == L'\\') ++q;
            if (!*q) break;
            ++nParts;
            while (*q && *q != L'\\') ++q;
        }
        return nParts <= 2;
    }
    return 0;
}

// Folders that no recursive removal may take: the system's and the shell's own.
const int kGuardedFolders[] = {
    CSIDL_WINDOWS,
    CSIDL_SYSTEM,
    CSIDL_SYSTEMX86,
    CSIDL_PROGRAM_FILES,
    CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROFILE,
    CSIDL_DESKTOPDIRECTORY,
    CSIDL_PERSONAL,
    CSIDL_APPDATA,
    CSIDL_LOCAL_APPDATA,
    CSIDL_STARTMENU,
    CSIDL_PROGRAMS,
    CSIDL_STARTUP,
    CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_STARTUP,
    CSIDL_COMMON_APPDATA,
    CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_DOCUMENTS,
    CSIDL_FONTS,
};

// Only an exact match counts: a folder below a guarded one, such as a subfolder of the
// program-files folder, does not match, and an empty or null folder matches nothing.
int MatchesFolder(LPCWSTR pszFull, LPCWSTR pszFolder) {
    if (!pszFolder || !pszFolder[0]) return 0;
    WCHAR szFolder[SETUP_FULL_CCH];
    if (!FullPath(pszFolder, szFolder, SETUP_FULL_CCH)) return 0;
    return lstrcmpiW(pszFull, szFolder) == 0;
}

// 1 when a text of the script held a macro that expanded to nothing.
int HasEmptyMacro(LPCWSTR pszRaw) {
    // Without the controller no macro can be expanded, so nothing counts as empty.
    if (!g_pSetupCtrl) return 0;
    // Each token runs from one percent sign to the next, both included, and is expanded alone; the
    // search resumes after the closing sign, so "a%X%b%Y%" yields "%X%" and "%Y%".
    for (LPCWSTR p = wcschr(pszRaw, L'%'); p;) {
        LPCWSTR pEnd = wcschr(p + 1, L'%');
        if (!pEnd) break;
        WCHAR szToken[SETUP_TEXT_CCH];
        int n = (int)(pEnd - p) + 1;
        // n counts both signs, so n > 2 skips "%%", which has no name; lstrcpynW with n + 1 copies
        // exactly the n characters plus the terminator.
        if (n < SETUP_TEXT_CCH && n > 2) {
            lstrcpynW(szToken, p, n + 1);
            g_pSetupCtrl->ExpandMacros(szToken, SETUP_TEXT_CCH);
            // A token that expands to nothing means the path lost a piece, as "%X%\cache" becoming
            // "\cache".
            if (!szToken[0]) return 1;
        }
        p = wcschr(pEnd + 1, L'%');
    }
    return 0;
}

// "X:\..." or "\\...": not relative to a current folder of any kind ("C:" and "C:x" are).
int IsFullyQualified(LPCWSTR pszPath) {
    // Only "\\" starts and drive paths with a backslash third qualify; "\a" and "C:a" depend on
    // the current drive or folder and are refused.
    if (pszPath[0] == L'\\' && pszPath[1] == L'\\') return 1;
    return pszPath[0] && pszPath[1] == L':' && pszPath[2] == L'\\';
}

// Whether a folder may be removed with its contents; its full path in pszFull
// (SETUP_FULL_CCH), which the removal must use. pszRaw is the script's text before its
// macros were expanded (NULL: none).
int IsRemovableFolder(LPCWSTR pszRaw, LPCWSTR pszPath, LPWSTR pszFull) {
    // Cleared first so that pszFull holds a path only when this returns 1.
    pszFull[0] = 0;
    // Raw text holding a macro that expanded to nothing is refused even when the resulting path
    // looks complete.
    if (!pszPath || !IsFullyQualified(pszPath) || (pszRaw && HasEmptyMacro(pszRaw))) return 0;
    WCHAR szFull[SETUP_FULL_CCH];
    // Roots of drives and shares are refused before any guarded folder is looked up.
    if (!FullPath(pszPath, szFull, SETUP_FULL_CCH) || IsRoot(szFull)) return 0;
    WCHAR szFolder[SETUP_FULL_CCH];
    for (size_t i = 0; i < sizeof(kGuardedFolders) / sizeof(kGuardedFolders[0]); ++i) {
        // Each guarded folder that the shell resolves is compared exactly; one it cannot resolve
        // on this system is skipped.
        if (SUCCEEDED(SHGetFolderPathW(NULL, kGuardedFolders[i], NULL, 0, szFolder)) && MatchesFolder(szFull, szFolder))
            return 0;
    }
    // The folder that holds the profiles.
    if (SUCCEEDED(SHGetFolderPathW(NULL, CSIDL_PROFILE, NULL, 0, szFolder)) && PathRemoveFileSpecW(szFolder) &&
        MatchesFolder(szFull, szFolder))
        return 0;
    // The API forms of the Windows, system and 32-bit system folders are checked as well;
    // GetSystemWow64DirectoryW returns 0 on a 32-bit system, which skips that check.
    if (GetWindowsDirectoryW(szFolder, MAX_PATH) && MatchesFolder(szFull, szFolder)) return 0;
    if (GetSystemDirectoryW(szFolder, MAX_PATH) && MatchesFolder(szFull, szFolder)) return 0;
    if (GetSystemWow64DirectoryW(szFolder, MAX_PATH) && MatchesFolder(szFull, szFolder)) return 0;
    // GetTempPathW returns the size it needs when MAX_PATH is too small, so only a length below
    // MAX_PATH is compared; its trailing backslash is dropped by FullPath inside MatchesFolder.
    DWORD n = GetTempPathW(MAX_PATH, szFolder);
    if (n > 0 && n < MAX_PATH && MatchesFolder(szFull, szFolder)) return 0;
    // ProgramW6432 names the 64-bit program-files folder, which the CSIDL lookup of this build may
    // not return.
    n = GetEnvironmentVariableW(L"ProgramW6432", szFolder, MAX_PATH);
    if (n > 0 && n < MAX_PATH && MatchesFolder(szFull, szFolder)) return 0;
    // Only after every check passed does pszFull get the path, and the removal must use this full
    // form rather than the script's text.
    lstrcpyW(pszFull, szFull);
    return 1;
}

// Junctions and symbolic links both carry the reparse-point attribute; INVALID_FILE_ATTRIBUTES
// counts as no link.
int IsLink(DWORD dwAttributes) {
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The program-files folder: ProgramW6432, else the shell's folder.
int GetProgramFilesFolder(LPWSTR pszFolder) {
    // MAX_PATH is the caller's buffer size; a ProgramW6432 value that fits wins over the shell's
    // folder.
    DWORD n = GetEnvironmentVariableW(L"ProgramW6432", pszFolder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return 1;
    return SUCCEEDED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, 0, pszFolder));
}

// Creates the folder and any missing folder above it; each one made is logged with
// pszMadeLog and shown with pszCaption when given. A relative path counts from the
// current folder, whose first piece is made like any other; a drive ("C:") and a share
// ("\\server\share") are taken as they are. 0 at the first failure, logged with pszErrorLog.
int CreateFolderChain(LPCWSTR pszPath, LPCWSTR pszMadeLog, LPCWSTR pszCaption, LPCWSTR pszErrorLog) {
    // An existing path, folder or file, ends the work at once with success.
    if (GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES) return 1;
    WCHAR szPath[SETUP_FULL_CCH];
    lstrcpynW(szPath, pszPath, SETUP_FULL_CCH);
    WCHAR szBuilt[SETUP_FULL_CCH] = L"";
    LPWSTR pszPiece = szPath;
    // A share path starts at its share: "\\server\share".
    if (szPath[0] == L'\\' && szPath[1] == L'\\') {
        LPWSTR pszShare = wcschr(szPath + 2, L'\\');
        LPWSTR pszEnd = pszShare ? wcschr(pszShare + 1, L'\\') : NULL;
        // A share path without its share, as "\\server", fails; so does "\\server\share" with
        // nothing below it, since it did not exist at the check above.
        if (!pszEnd) return 0;
        *pszEnd = 0;
        lstrcpynW(szBuilt, szPath, SETUP_FULL_CCH);
        // szBuilt now holds "\\server\share" and the pieces to create start after it.
        pszPiece = pszEnd + 1;
    } else if (szPath[0] == L'\\') {
        // Below the root of the current drive.
        lstrcpyW(szBuilt, L"\\");
    }
    // Each pass cuts the next piece at its backslash, appends it and creates it when missing:
    // "C:\a\b" builds "C:", then "C:\a", then "C:\a\b".
    while (*pszPiece) {
        LPWSTR pszEnd = wcschr(pszPiece, L'\\');
        if (pszEnd) *pszEnd = 0;
        // Empty pieces from doubled or trailing backslashes are skipped.
        if (pszPiece[0]) {
            int n = lstrlenW(szBuilt);
            // A lone drive piece is never created; "C:" only starts szBuilt.
            int bDrive = n == 0 && pszPiece[1] == L':' && pszPiece[2] == 0;
            // No separator follows the leading "\" of a rooted path, giving "\a" rather than
            // "\\a".
            int bSeparator = n > 0 && szBuilt[n - 1] != L'\\';
            // Keeps the append inside szBuilt; a chain that would not fit fails before anything
            // more is made.
            if (n + bSeparator + lstrlenW(pszPiece) >= SETUP_FULL_CCH) return 0;
            if (bSeparator) szBuilt[n++] = L'\\';
            lstrcpyW(szBuilt + n, pszPiece);
            if (!bDrive && GetFileAttributesW(szBuilt) == INVALID_FILE_ATTRIBUTES) {
                if (pszCaption) GetSetupContext()->ShowStatus(pszCaption, szBuilt);
                // Folders made before a failing piece are left in place.
                if (!CreateDirectoryW(szBuilt, NULL)) {
                    DBGPRINT(pszErrorLog, GetLastError());
                    return 0;
                }
                if (pszMadeLog) DBGPRINT(pszMadeLog, szBuilt);
            }
        }
        if (!pszEnd) break;
        pszPiece = pszEnd + 1;
    }
    return 1;
}

// The running program and its script, which a folder copy never overwrites.
int IsOwnFile(LPCWSTR pszTarget) {
    // Without the environment object no file is protected; the compare is textual and
    // case-insensitive, so it hits only when the target is written in the same form as those
    // paths.
    if (!g_pSetupEnv) return 0;
    return !lstrcmpiW(pszTarget, g_pSetupEnv->GetProgramPath()) ||
           !lstrcmpiW(pszTarget, g_pSetupEnv->GetEncryptedScriptPath());
}

// The destination is made first, so an empty source still yields its folder; entries go in find
// order and the first failure stops the walk, leaving what was copied so far.
int CopyTree(LPCWSTR pszSource, LPCWSTR pszDestination) {
    if (!CreateFolderChain(pszDestination, NULL, kCreatingFolder, L"CopyFiles:CreateDirectory ERROR=%d")) return 0;
    WCHAR szPattern[SETUP_FULL_CCH];
    if (!JoinPath(szPattern, SETUP_FULL_CCH, pszSource, L"*.*")) return 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    // A source that does not exist fails here, after its destination folder was already made.
    if (hFind == INVALID_HANDLE_VALUE) {
        DBGPRINT(L"CopyFiles:FindFirstFile ERROR=InvalidHandle %s", pszSource);
        return 0;
    }
    int nResult = 1;
    do {
        if (IsDots(fd.cFileName)) continue;
        WCHAR szFrom[SETUP_FULL_CCH], szTo[SETUP_FULL_CCH];
        if (!JoinPath(szFrom, SETUP_FULL_CCH, pszSource, fd.cFileName) ||
            !JoinPath(szTo, SETUP_FULL_CCH, pszDestination, fd.cFileName)) {
            nResult = 0;
            break;
        }
        // The program and its script are skipped without failing, so a copy into the program's
        // folder leaves both as they are.
        if (IsOwnFile(szTo)) continue;
        // Tested before the folder test because a junction also carries the directory attribute;
        // links are neither followed nor copied.
        if (IsLink(fd.dwFileAttributes)) {
            DBGPRINT(L"CopyFiles:Skip link %s", szFrom);
            continue;
        }
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Recursion depth follows folder depth, each level holding its own path buffers on the
            // stack.
            if (!CopyTree(szFrom, szTo)) {
                nResult = 0;
                break;
            }
        } else {
            GetSetupContext()->ShowStatus(L"Copy File...", szTo);
            // FALSE lets CopyFileW overwrite an existing target.
            if (!CopyFileW(szFrom, szTo, FALSE)) {
                DBGPRINT(L"CopyFiles:CopyFile %s ERROR=%d", szTo, GetLastError());
                nResult = 0;
                break;
            }
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nResult;
}

int RemoveTree(LPCWSTR pszFolder, int bForce) {
    WCHAR szFolder[SETUP_FULL_CCH];
    // Works on a local copy without trailing backslashes, so the pattern and RemoveDirectoryW see
    // "C:\x" rather than "C:\x\".
    lstrcpynW(szFolder, pszFolder, SETUP_FULL_CCH);
    RemoveTrailingBackslash(szFolder);
    // A junction goes as a link: what it points at stays.
    if (bForce && !IsLink(GetFileAttributesW(szFolder))) {
        WCHAR szPattern[SETUP_FULL_CCH];
        if (!JoinPath(szPattern, SETUP_FULL_CCH, szFolder, L"*.*")) return 0;
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW(szPattern, &fd);
        if (hFind == INVALID_HANDLE_VALUE) {
            DBGPRINT(L"DeleteDirectory:FindFirstFile ERROR=InvalidHandle");
            return 0;
        }
        int nResult = 1;
        do {
            if (IsDots(fd.cFileName)) continue;
            WCHAR szEntry[SETUP_FULL_CCH];
            if (!JoinPath(szEntry, SETUP_FULL_CCH, szFolder, fd.cFileName)) {
                nResult = 0;
                break;
            }
            // A subfolder, a junction included, recurses with force; the recursion's own link test
            // keeps a junction's target untouched.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                GetSetupContext()->ShowStatus(L"Deleting Folder...", szEntry);
                if (!RemoveTree(szEntry, 1)) {
                    nResult = 0;
                    break;
                }
                continue;
            }
            // Attributes are reset first because DeleteFileW refuses a read-only file.
            SetFileAttributesW(szEntry, FILE_ATTRIBUTE_NORMAL);
            GetSetupContext()->ShowStatus(L"Deleting File...", szEntry);
            if (!DeleteFileW(szEntry)) {
                DBGPRINT(L"DeleteDirectory:DeleteFile %s ERROR=%d", szEntry, GetLastError());
                nResult = 0;
                break;
            }
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
        // A failed entry leaves this folder and its remaining entries in place.
        if (!nResult) return 0;
    }
    return RemoveDirectoryW(szFolder) ? 1 : 0;
}

// Makes a relative path one in the program's folder.
void InProgramFolder(LPWSTR pszPath, DWORD cchPath) {
    // An absolute path, or no environment object, leaves the path as it is.
    if (!PathIsRelativeW(pszPath) || !g_pSetupEnv) return;
    WCHAR szJoined[SETUP_FULL_CCH];
    // When the joined path does not fit, the relative path stays unchanged.
    if (JoinPath(szJoined, SETUP_FULL_CCH, g_pSetupEnv->GetProgramFolder(), pszPath))
        lstrcpynW(pszPath, szJoined, (int)cchPath);
}

}  // namespace

int CSetupCtrl::CopyFiles(LPCWSTR pszSource, LPCWSTR pszDestination) {
    WCHAR szSource[SETUP_FULL_CCH], szDestination[SETUP_FULL_CCH];
    if (!FullPath(pszSource, szSource, SETUP_FULL_CCH) || !FullPath(pszDestination, szDestination, SETUP_FULL_CCH))
        return 0;
    // Both paths are full here, so a destination equal to the source or below it is refused
    // however written; the walk would otherwise meet the folder it had just made inside its own
    // source.
    if (IsWithin(szDestination, szSource)) {
        DBGPRINT(L"CopyFiles:Refused a copy into its own source %s->%s", pszSource, pszDestination);
        return 0;
    }
    return CopyTree(szSource, szDestination);
}

int CSetupCtrl::DeleteDirectory(LPCWSTR pszFolder, int bForce, LPCWSTR pszRaw) {
    // Without force only an empty folder goes, taken as written.
    if (!bForce) return RemoveTree(pszFolder, 0);
    WCHAR szFull[SETUP_FULL_CCH];
    // A forced removal passes the guard and then works on the guard's full path, not on pszFolder.
    if (!IsRemovableFolder(pszRaw, pszFolder, szFull)) {
        DBGPRINT(L"DeleteDirectory:Refused to remove %s", pszFolder);
        return 0;
    }
    return RemoveTree(szFull, bForce);
}

int CSetupCtrl::RemoveFiles(LPCWSTR pszIni, LPCWSTR pszSection) {
    // FILE holds the count and FILE1..FILEn the paths; a missing count removes nothing and returns
    // 1.
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    // Only the value 1 asks for removal at reboot; any other value removes now.
    int bReboot = ReadInt(pszIni, pszSection, L"REBOOTFLAG", 0) == 1;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_LIST_CCH];
        NumberedKey(szKey, L"FILE%d", i);
        // A failed read marks the result failed, yet the later entries still run.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_LIST_CCH, 1)) {
            nResult = 0;
            continue;
        }
        // An empty or absent path is logged and skipped without failing, so removing a missing
        // file counts as done.
        if (!szPath[0] || GetFileAttributesW(szPath) == INVALID_FILE_ATTRIBUTES) {
            DBGPRINT(L"Can not find File %s", szPath);
            continue;
        }
        if (bReboot) {
            GetSetupContext()->ShowStatus(L"Registed delete file at reboot...", szPath);
            if (!MoveFileExW(szPath, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
                DBGPRINT(L"Error regist delete file at reboot.%s error code =%d", szPath, GetLastError());
                nResult = 0;
            }
            continue;
        }
        GetSetupContext()->ShowStatus(L"Deleting File...", szPath);
        // _wremove takes files only; a folder given here fails and marks the result.
        if (_wremove(szPath) == 0) {
            DBGPRINT(L"Delete File %s", szPath);
        } else {
            DBGPRINT(L"Error Delete File %s", szPath);
            nResult = 0;
        }
    }
    return nResult;
}

int CSetupCtrl::CopyFolders(LPCWSTR pszIni, LPCWSTR pszSection) {
    // With DEST_IS_PROGRAMFOLDER non-zero each FOLDERn_DEST is taken below the program-files
    // folder.
    int bProgramFolder = ReadInt(pszIni, pszSection, L"DEST_IS_PROGRAMFOLDER", 0);
    WCHAR szProgramFiles[MAX_PATH] = L"";
    // When that folder cannot be found nothing is copied and the command fails.
    if (bProgramFolder && !GetProgramFilesFolder(szProgramFiles)) return 0;
    DBGPRINT(L"CopyFolders:Start");
    int nCount = ReadInt(pszIni, pszSection, L"FOLDER", 0);
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szSource[SETUP_TEXT_CCH], szDest[SETUP_TEXT_CCH], szTarget[SETUP_FULL_CCH];
        NumberedKey(szKey, L"FOLDER%d_SRC", i);
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szSource, SETUP_TEXT_CCH, 0);
        NumberedKey(szKey, L"FOLDER%d_DEST", i);
        // Both keys are read before either result is checked; a failed read or a failing copy
        // marks the result, and the next entry still runs.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szDest, SETUP_TEXT_CCH, 0) || !bWhole) {
            nResult = 0;
            continue;
        }
        lstrcpynW(szTarget, szDest, SETUP_FULL_CCH);
        // A join that does not fit empties szTarget, which the check below turns into a failure
        // for this entry.
        if (bProgramFolder && !JoinPath(szTarget, SETUP_FULL_CCH, szProgramFiles, szDest)) szTarget[0] = 0;
        DBGPRINT(L"CopyFolders:%s->%s", szSource, szTarget);
        if (szSource[0] && szTarget[0] && CopyFiles(szSource, szTarget)) {
            DBGPRINT(L"Success CopyFolders %s->%s", szSource, szTarget);
        } else {
            DBGPRINT(L"Error CopyFolders %s->%s", szSource, szTarget);
            nResult = 0;
        }
    }
    DBGPRINT(L"CopyFolders:End");
    return nResult;
}

int CSetupCtrl::CopyFilesAndFolders(LPCWSTR pszIni, LPCWSTR pszSection) {
    DBGPRINT(L"CopyFilesAndFolders:Start");
    int nCount = ReadInt(pszIni, pszSection, L"FILEFOLDER", 0);
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szSource[SETUP_FULL_CCH], szDest[SETUP_FULL_CCH];
        NumberedKey(szKey, L"FILEFOLDER%d_SRC", i);
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szSource, SETUP_TEXT_CCH, 1);
        NumberedKey(szKey, L"FILEFOLDER%d_DEST", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szDest, SETUP_TEXT_CCH, 1) || !bWhole) {
            nResult = 0;
            continue;
        }
        if (!szSource[0] || !szDest[0]) {
            DBGPRINT(L"CopyFilesAndFolders:Empty path %s->%s", szSource, szDest);
            nResult = 0;
            continue;
        }
        // Relative paths are taken from the program's folder, not the current folder.
        InProgramFolder(szSource, SETUP_FULL_CCH);
        InProgramFolder(szDest, SETUP_FULL_CCH);
        DWORD dwSource = GetFileAttributesW(szSource);
        // A folder goes to CopyFiles whole; a source that does not exist goes there too and fails
        // at its enumeration after the destination folder was made.
        if (dwSource == INVALID_FILE_ATTRIBUTES || (dwSource & FILE_ATTRIBUTE_DIRECTORY)) {
            GetSetupContext()->ShowStatus(L"Copy file...", szSource);
            if (CopyFiles(szSource, szDest)) {
                DBGPRINT(L"Success CopyFilesAndFolders %s->%s", szSource, szDest);
            } else {
                DBGPRINT(L"Error CopyFilesAndFolders %s->%s", szSource, szDest);
                nResult = 0;
            }
            continue;
        }
        DWORD dwDest = GetFileAttributesW(szDest);
        // A destination that is a folder or does not exist yet gets the source's name appended:
        // "C:\a\x.dll" to "D:\out" becomes "D:\out\x.dll".
        if (dwDest == INVALID_FILE_ATTRIBUTES || (dwDest & FILE_ATTRIBUTE_DIRECTORY)) {
            WCHAR szJoined[SETUP_FULL_CCH];
            if (!JoinPath(szJoined, SETUP_FULL_CCH, szDest, PathFindFileNameW(szSource))) {
                nResult = 0;
                continue;
            }
            lstrcpyW(szDest, szJoined);
        }
        WCHAR szFolder[SETUP_FULL_CCH];
        lstrcpyW(szFolder, szDest);
        // The folder above the final target is made first so CopyFileW has somewhere to write.
        PathRemoveFileSpecW(szFolder);
        // Failing here ends the whole list at once, unlike the per-entry failures around it.
        if (!CreateFolderChain(szFolder, NULL, kCreatingFolder, L"CopyFiles:CreateDirectory ERROR=%d")) return 0;
        // A file copied onto itself is logged and counted as success.
        if (SamePath(szSource, szDest)) {
            DBGPRINT(L"CopyFilesAndFolders:Same file %s", szSource);
        } else if (CopyFileW(szSource, szDest, FALSE)) {
            DBGPRINT(L"Success CopyFilesAndFolders %s->%s", szSource, szDest);
        } else {
            DBGPRINT(L"CopyFilesAndFolders:CopyFile %s ERROR=%d", szSource, GetLastError());
            nResult = 0;
        }
    }
    DBGPRINT(L"CopyFilesAndFolders:End");
    return nResult;
}

int CSetupCtrl::RemoveFolders(LPCWSTR pszIni, LPCWSTR pszSection) {
    int bProgramFolder = ReadInt(pszIni, pszSection, L"TARGET_IS_PROGRAMFOLDER", 0);
    WCHAR szProgramFiles[MAX_PATH] = L"";
    if (bProgramFolder && !GetProgramFilesFolder(szProgramFiles)) return 0;
    // Any non-zero FORCE_DELETE removes folders with their contents, through the guard of
    // IsRemovableFolder.
    int bForce = ReadInt(pszIni, pszSection, L"FORCE_DELETE", 0) != 0;
    DBGPRINT(L"RemoveFolders:Start");
    int nCount = ReadInt(pszIni, pszSection, L"FOLDER", 0);
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szRaw[SETUP_TEXT_CCH], szPath[SETUP_FULL_CCH];
        NumberedKey(szKey, L"FOLDER%d", i);
        // szRaw keeps the text as it was before ExpandMacros below, which IsRemovableFolder
        // searches for macros that expand to nothing.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szRaw, SETUP_TEXT_CCH, 0)) {
            nResult = 0;
            continue;
        }
        lstrcpynW(szPath, szRaw, SETUP_FULL_CCH);
        // An empty entry joined to the program-files folder would name that folder itself.
        if (bProgramFolder && (!szRaw[0] || !JoinPath(szPath, SETUP_FULL_CCH, szProgramFiles, szRaw))) szPath[0] = 0;
        // Macros are expanded after the program-files join; an expansion longer than
        // SETUP_FULL_CCH - 1 characters fails only this entry.
        if (!ExpandMacros(szPath, SETUP_FULL_CCH)) {
            DBGPRINT(L"Error [%s] %s is longer than %d characters with its macros.", pszSection, szKey,
                     SETUP_FULL_CCH - 1);
            nResult = 0;
            continue;
        }
        int bDone;
        WCHAR szFull[SETUP_FULL_CCH];
        // A missing path counts as removed, with force only when the guard would accept it, so a
        // missing path naming a guarded folder still fails through DeleteDirectory.
        if (GetFileAttributesW(szPath) == INVALID_FILE_ATTRIBUTES &&
            (!bForce || IsRemovableFolder(szRaw, szPath, szFull))) {
            DBGPRINT(L"RemoveFolders:Not found %s", szPath);
            bDone = 1;
        } else {
            bDone = DeleteDirectory(szPath, bForce, szRaw);
        }
        if (bDone) {
            DBGPRINT(L"Success RemoveFolders %s", szPath);
        } else {
            DBGPRINT(L"Error RemoveFolders %s", szPath);
            nResult = 0;
        }
    }
    DBGPRINT(L"RemoveFolders:End");
    return nResult;
}

int CSetupCtrl::CreateFolders(LPCWSTR pszIni, LPCWSTR pszSection) {
    DBGPRINT(L"CreateFolders:Start");
    int nCount = ReadInt(pszIni, pszSection, L"FOLDER", 0);
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szFolder[SETUP_TEXT_CCH], szLocation[SETUP_TEXT_CCH], szPath[SETUP_FULL_CCH];
        NumberedKey(szKey, L"FOLDER%d", i);
        // A failed read stops the whole list, unlike the per-entry failures of the removal and
        // copy commands.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szFolder, SETUP_TEXT_CCH, 1)) return 0;
        NumberedKey(szKey, L"FOLDER%d_LOCATION", i);
        ReadText(pszIni, pszSection, szKey, L"0", szLocation, SETUP_TEXT_CCH);
        // FOLDERn_LOCATION is read as hexadecimal, "10" giving 16; a missing key gives "0", which
        // keeps FOLDERn as written.
        int nCsidl = (int)wcstol(szLocation, NULL, 16);
        lstrcpynW(szPath, szFolder, SETUP_FULL_CCH);
        // A non-zero value names a CSIDL shell folder that FOLDERn is placed under; one the shell
        // rejects stops the list with ERROR_PATH_NOT_FOUND logged.
        if (nCsidl != 0) {
            WCHAR szShell[MAX_PATH];
            if (FAILED(SHGetFolderPathW(NULL, nCsidl, NULL, 0, szShell)) ||
                !JoinPath(szPath, SETUP_FULL_CCH, szShell, szFolder)) {
                DBGPRINT(L"CreateFolders:CreateDirectory ERROR=%d", ERROR_PATH_NOT_FOUND);
                return 0;
            }
        }
        DBGPRINT(L"CreateFolders:%s", szPath);
        // An empty path stops the list; CreateFolderChain logs each folder it makes but shows no
        // caption.
        if (!szPath[0] || !CreateFolderChain(szPath, L"CreateFolders:CreateDirectory Success=%s", NULL,
                                             L"CreateFolders:CreateDirectory ERROR=%d"))
            return 0;
    }
    DBGPRINT(L"CreateFolders:End");
    return 1;
}

int CSetupCtrl::SetAttribFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    DBGPRINT(L"CSetupCtrl::SetAttribFromIni:Start count=%d", nCount);
    CFileCtrl file;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"FILE%d_NAME", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_TEXT_CCH, 1)) {
            nResult = 0;
            continue;
        }
        NumberedKey(szKey, L"FILE%d_VALUE", i);
        // A missing FILEn_VALUE gives 0, which is still passed on to SetAttrib.
        DWORD dwValue = (DWORD)ReadInt(pszIni, pszSection, szKey, 0);
        if (!file.SetAttrib(szPath, dwValue)) {
            DBGPRINT(L"CSetupCtrl::SetAttribFromIni SetAttrib() Error File=%s", szPath);
            nResult = 0;
        }
    }
    DBGPRINT(L"CSetupCtrl::SetAttribFromIni:End");
    return nResult;
}

int CSetupCtrl::FileRenameFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    DBGPRINT(L"CSetupCtrl::FileRenameFromIni:Start count=%d", nCount);
    CFileCtrl file;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szName[SETUP_TEXT_CCH], szRename[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"FILE%d_NAME", i);
        // Both names are read before either failure is checked; a failing rename marks the result,
        // and the next entries still run.
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szName, SETUP_TEXT_CCH, 1);
        NumberedKey(szKey, L"FILE%d_RENAME", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szRename, SETUP_TEXT_CCH, 1) || !bWhole) {
            nResult = 0;
            continue;
        }
        if (!file.FileRename(szName, szRename)) nResult = 0;
    }
    DBGPRINT(L"CSetupCtrl::FileRenameFromIni:End");
    return nResult;
}

// DEV1..DEVn are tried in order and the first non-empty port name wins; a missing DEVn key passes
// the text "default_id" to GetPortName.
int CSetupCtrl::GetPortNoFromIni(LPWSTR pszPort, LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"DEV", 0);
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szId[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"DEV%d", i);
        ReadText(pszIni, pszSection, szKey, L"default_id", szId, SETUP_TEXT_CCH);
        WCHAR szPort[SETUP_TEXT_CCH] = L"";
        if (ComCtrl::GetPortName(szId, szPort) && szPort[0]) {
            // At most 127 characters and the terminator go to pszPort.
            lstrcpynW(pszPort, szPort, 128);
            return 1;
        }
    }
    return 0;
}

// Resolves a %NAME% value in place: %PORTNO% by the script's devices (unchanged when no
// port is found), others by the environment. 0 when a variable is not set.
int CSetupCtrl::ResolveReplaceValue(LPWSTR pszValue, LPCWSTR pszIni) {
    int n = lstrlenW(pszValue);
    // A value shorter than two characters or not wrapped in percent signs is kept literally and
    // counts as resolved.
    if (n < 2 || pszValue[0] != L'%' || pszValue[n - 1] != L'%') return 1;
    WCHAR szName[SETUP_TEXT_CCH];
    // n - 1 copies the n - 2 characters between the signs: "%TEMP%" gives "TEMP".
    lstrcpynW(szName, pszValue + 1, n - 1);
    WCHAR szResolved[FILECTRL_TEXT_CCH];
    // Compared case-sensitively, so "%portno%" goes to the environment instead.
    if (!lstrcmpW(szName, L"PORTNO")) {
        if (!GetPortNoFromIni(szResolved, pszIni, PORTNO_SECTION)) {
            DBGPRINT(L"CSetupCtrl::CopyFileWithReplace:No port found for %s", pszValue);
            return 1;
        }
    } else {
        // An empty variable, or one too long for the buffer, counts as not set and fails the whole
        // copy.
        DWORD dw = GetEnvironmentVariableW(szName, szResolved, FILECTRL_TEXT_CCH);
        if (dw == 0 || dw >= FILECTRL_TEXT_CCH) {
            DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Variable %s is not set", szName);
            return 0;
        }
    }
    lstrcpynW(pszValue, szResolved, FILECTRL_TEXT_CCH);
    return 1;
}

int CSetupCtrl::CopyFileWithReplace(LPCWSTR pszIni, LPCWSTR pszSection) {
    WCHAR szSource[SETUP_TEXT_CCH], szDest[SETUP_TEXT_CCH];
    // Both keys fall back to "setup.dat" when missing.
    if (!ReadWhole(pszIni, pszSection, L"SOURCE", L"setup.dat", szSource, SETUP_TEXT_CCH, 1) ||
        !ReadWhole(pszIni, pszSection, L"DESTINATION", L"setup.dat", szDest, SETUP_TEXT_CCH, 1))
        return 0;
    // Mode 4 asks for read access only; errno picks the logged reason.
    if (_waccess(szSource, 4) != 0) {
        int nErr = errno;
        if (nErr == EACCES)
            DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Can not read source file.");
        else if (nErr == ENOENT)
            DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Source file can not be found.");
        else
            DBGPRINT(
                L"CSetupCtrl::CopyFileWithReplace::Error:When source file permission is checked, unexpected error "
                L"occurs.");
        return 0;
    }
    // Writing the source onto itself would empty it before it is read.
    if (!szDest[0] || SamePath(szSource, szDest)) {
        DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Source and destination are the same file.");
        return 0;
    }
    // The whole section, however long.
    DWORD cchSection = 4096;
    LPWSTR pszSectionText = NULL;
    for (;;) {
        pszSectionText = static_cast<LPWSTR>(malloc(cchSection * sizeof(WCHAR)));
        if (!pszSectionText) return 0;
        DWORD n = GetPrivateProfileSectionW(pszSection, pszSectionText, cchSection, pszIni);
        // GetPrivateProfileSectionW returns the buffer size minus two when it cuts the section, so
        // the buffer grows fourfold, 4096, 16384, 65536, 262144, 1048576 characters, and the
        // command fails if the last is still too small.
        if (n < cchSection - 2) break;
        free(pszSectionText);
        if (cchSection >= 0x100000) return 0;
        cchSection *= 4;
    }
    CReplaceList list;
    int nResult = 1;
    // The section is a run of "key=value" strings, each ended by a zero, with an empty one last;
    // only keys of the form %NAME% become pairs, so SOURCE and DESTINATION are skipped.
    for (LPCWSTR pszLine = pszSectionText; *pszLine; pszLine += lstrlenW(pszLine) + 1) {
        LPCWSTR pszEq = wcschr(pszLine, L'=');
        if (!pszEq) continue;
        int nKey = (int)(pszEq - pszLine);
        // nKey < 2 refuses a lone "%" key; the key must both start and end with a percent sign.
        if (nKey < 2 || pszLine[0] != L'%' || pszLine[nKey - 1] != L'%') continue;
        ReplacePair pair;
        WCHAR szValue[SETUP_LINE_CCH];
        // A key of FILECTRL_TEXT_CCH characters or more fails the whole command instead of being
        // cut.
        if (nKey >= FILECTRL_TEXT_CCH) {
            nResult = 0;
            break;
        }
        // The search text keeps its percent signs, so the file is searched for "%NAME%" itself.
        lstrcpynW(pair.szSearch, pszLine, nKey + 1);
        ReadText(pszIni, pszSection, pair.szSearch, L"", szValue, SETUP_LINE_CCH);
        if (lstrlenW(szValue) >= FILECTRL_TEXT_CCH) {
            DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Value of %s is too long", pair.szSearch);
            nResult = 0;
            break;
        }
        lstrcpyW(pair.szReplace, szValue);
        // Any failing pair stops the loop and the command; no partial list is ever used.
        if (!ResolveReplaceValue(pair.szReplace, pszIni) || !list.Add(pair)) {
            nResult = 0;
            break;
        }
    }
    free(pszSectionText);
    if (!nResult) return 0;
    // The copy goes to a fresh file beside the destination, which it replaces only whole.
    WCHAR szFolder[SETUP_FULL_CCH], szTemp[SETUP_FULL_CCH];
    // GetTempFileNameW makes an empty work file with a unique name in the destination's folder, so
    // the final move is a rename within that folder.
    if (!FullPath(szDest, szFolder, SETUP_FULL_CCH) || !PathRemoveFileSpecW(szFolder) ||
        !GetTempFileNameW(szFolder, L"cfr", 0, szTemp)) {
        DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Can not create a work file %d", GetLastError());
        return 0;
    }
    CFileCtrl file;
    // The destination is replaced only after the whole text was written; on failure the work file
    // is deleted and an existing destination stays untouched.
    if (!file.CopyTextReplace(&list, szSource, szTemp) ||
        !MoveFileExW(szTemp, szDest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        DBGPRINT(L"CSetupCtrl::CopyFileWithReplace::Error:Copy to %s failed %d", szDest, GetLastError());
        DeleteFileW(szTemp);
        return 0;
    }
    return 1;
}

// File checks.

int CSetupCtrl::CheckFileExistFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    DBGPRINT(L"CSetupCtrl::CheckFileExistFromIni:Start");
    // Every FILEn must exist; a missing one fails the check while the rest are still logged, and a
    // count of 0 passes.
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    CFileCtrl file;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_FULL_CCH];
        NumberedKey(szKey, L"FILE%d", i);
        // The read stops at SETUP_TEXT_CCH characters while the buffer holds SETUP_FULL_CCH, room
        // for the program's folder InProgramFolder may put in front.
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_TEXT_CCH, 1);
        InProgramFolder(szPath, SETUP_FULL_CCH);
        // A failed read still reaches this test and fails on bWhole.
        if (bWhole && szPath[0] && file.IsFileExist(szPath)) {
            DBGPRINT(L"CSetupCtrl::CheckFileExistFromIni:Exist %s\n", szPath);
        } else {
            DBGPRINT(L"CSetupCtrl::CheckFileExistFromIni:Not Exist %s\n", szPath);
            nResult = 0;
        }
    }
    DBGPRINT(L"CSetupCtrl::CheckFileExistFromIni:End");
    return nResult;
}

int CSetupCtrl::CheckFileResourceFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    DBGPRINT(L"CSetupCtrl::CheckFileResourceFromIni:Start count=%d", nCount);
    CFileCtrl file;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_TEXT_CCH], szEntry[SETUP_TEXT_CCH], szValue[SETUP_TEXT_CCH];
        WCHAR szActual[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"FILE%d_NAME", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_TEXT_CCH, 1)) {
            nResult = 0;
            continue;
        }
        NumberedKey(szKey, L"FILE%d_ENTRY", i);
        ReadText(pszIni, pszSection, szKey, L"", szEntry, SETUP_TEXT_CCH);
        NumberedKey(szKey, L"FILE%d_VALUE", i);
        ReadText(pszIni, pszSection, szKey, L"", szValue, SETUP_TEXT_CCH);
        // The entry named by FILEn_ENTRY is compared with FILEn_VALUE without regard to case; a
        // failing lookup also fails the check, and each file is checked either way.
        if (!file.GetFileResource(szPath, szEntry, szActual, SETUP_TEXT_CCH)) {
            DBGPRINT(L"CSetupCtrl::CheckFileResourceFromIni GetFileResource() Error File=%s Entry=%s", szPath, szEntry);
            nResult = 0;
        } else if (lstrcmpiW(szValue, szActual) != 0) {
            DBGPRINT(L"CSetupCtrl::CheckFileResourceFromIni Matching File=%s Entry=%s Value=%s Correct=%s", szPath,
                     szEntry, szValue, szActual);
            nResult = 0;
        } else {
            DBGPRINT(L"CSetupCtrl::CheckFileResourceFromIni Matching File=%s Entry=%s Value=%s", szPath, szEntry,
                     szValue);
        }
    }
    DBGPRINT(L"CSetupCtrl::CheckFileResourceFromIni:End");
    return nResult;
}

int CSetupCtrl::CheckFileVersionFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"FILE", 0);
    DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni:Start count=%d", nCount);
    CFileCtrl file;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_TEXT_CCH], szVersion[SETUP_TEXT_CCH], szCode[SETUP_TEXT_CCH];
        WCHAR szActual[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"FILE%d_NAME", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_TEXT_CCH, 1)) {
            nResult = 0;
            continue;
        }
        NumberedKey(szKey, L"FILE%d_VERSION", i);
        ReadText(pszIni, pszSection, szKey, L"", szVersion, SETUP_TEXT_CCH);
        NumberedKey(szKey, L"FILE%d_CMPCODE", i);
        ReadText(pszIni, pszSection, szKey, L"", szCode, SETUP_TEXT_CCH);
        if (!file.GetFileResource(szPath, L"FileVersion", szActual, SETUP_TEXT_CCH)) {
            DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni GetFileResource() Error File=%s", szPath);
            nResult = 0;
            continue;
        }
        // c is tested against zero with the operator of FILEn_CMPCODE, the actual version on its
        // left; code "<" passes only when c < 0.
        int c = CompareVersion(szActual, szVersion);
        DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni File=%s ExactVersion=%s Version=%s Code=%s", szPath, szActual,
                 szVersion, szCode);
        int bKnown = 1, bHolds = 0;
        if (!lstrcmpiW(szCode, L"=="))
            bHolds = c == 0;
        else if (!lstrcmpiW(szCode, L"!="))
            bHolds = c != 0;
        else if (!lstrcmpiW(szCode, L"<="))
            bHolds = c <= 0;
        else if (!lstrcmpiW(szCode, L"<"))
            bHolds = c < 0;
        else if (!lstrcmpiW(szCode, L">="))
            bHolds = c >= 0;
        else if (!lstrcmpiW(szCode, L">"))
            bHolds = c > 0;
        else
            bKnown = 0;
        // An unknown code and a failed comparison both stop the list at once, unlike a failed
        // lookup, which goes on to the next file.
        if (!bKnown) {
            DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni File=%s ExactVersion=%s Version=%s Wrong Code=%s", szPath,
                     szActual, szVersion, szCode);
            nResult = 0;
            break;
        }
        if (!bHolds) {
            DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni Error File=%s ExactVersion=%s Version=%s Code=%s", szPath,
                     szActual, szVersion, szCode);
            nResult = 0;
            break;
        }
    }
    DBGPRINT(L"CSetupCtrl::CheckFileVersionFromIni:End");
    return nResult;
}

int CSetupCtrl::CheckFolderEmptyFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    WCHAR szPath[SETUP_TEXT_CCH];
    if (!ReadWhole(pszIni, pszSection, L"PATH", L"", szPath, SETUP_TEXT_CCH, 0)) return 0;
    RemoveTrailingBackslash(szPath);
    // Trailing backslashes are dropped before expansion, so one that a macro brings in stays.
    if (!ExpandMacros(szPath, SETUP_TEXT_CCH)) return 0;
    int nCount = ReadInt(pszIni, pszSection, L"EXCEPTFILE", 0);
    // An empty path after expansion fails rather than testing the current folder.
    if (!szPath[0]) return 0;
    // With no exceptions PathIsDirectoryEmptyW decides alone, and it is false for a path that is
    // not a folder.
    if (nCount <= 0) return PathIsDirectoryEmptyW(szPath) ? 1 : 0;
    WCHAR szPattern[SETUP_FULL_CCH];
    if (!JoinPath(szPattern, SETUP_FULL_CCH, szPath, L"*.*")) return 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(szPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) {
        DBGPRINT(L"CheckFolderEmptyFromIni:FindFirstFile ERROR=InvalidHandle");
        return 0;
    }
    int nResult = 1;
    do {
        if (IsDots(fd.cFileName)) continue;
        int bHit = 0;
        // Every entry rereads the EXCEPTFILEn keys; the match is exact and case-sensitive on the
        // bare name, and a subfolder is an entry like any file.
        for (int i = 1; i <= nCount && !bHit; ++i) {
            WCHAR szKey[64], szExcept[SETUP_TEXT_CCH];
            NumberedKey(szKey, L"EXCEPTFILE%d", i);
            ReadText(pszIni, pszSection, szKey, L"", szExcept, SETUP_TEXT_CCH);
            bHit = szExcept[0] && !lstrcmpW(szExcept, fd.cFileName);
        }
        // Any entry not on the list means not empty; a folder holding only listed names counts as
        // empty, as does a folder holding nothing.
        if (!bHit) {
            nResult = 0;
            break;
        }
        DBGPRINT(L"CheckFolderEmptyFromIni:Hit Except File %s", fd.cFileName);
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nResult;
}
