// Shortcut files, and the CREATE_LINK and DELETE_LINK commands.
#include "ShortcutCtrl.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <wchar.h>

#include "DbgMac.h"
#include "SetupContext.h"
#include "SetupCtrl.h"
#include "SetupGlobals.h"

namespace {

// Characters kept for a LINK<n>_LOCATION text, which is parsed as a hexadecimal shell folder
// number.
#define LOCATION_CCH 25

// Creates every missing folder of the path, the first piece (the drive) as it is.
int CreateFolderChain(LPCWSTR pszFolder) {
    // For "C:\A\B" the loop builds "C:" (taken as is), then "C:\A" and "C:\A\B", creating each one
    // that does not exist. An empty piece from a doubled backslash adds a separator but creates
    // nothing.
    WCHAR szPath[MAX_PATH];
    szPath[0] = 0;
    LPCWSTR p = pszFolder;
    int bFirst = 1;
    while (*p) {
        LPCWSTR pEnd = wcschr(p, L'\\');
        int nLen = pEnd ? (int)(pEnd - p) : lstrlenW(p);
        int nHave = lstrlenW(szPath);
        // The 2 leaves room for the separator and the terminator, so a path that would pass
        // MAX_PATH fails before anything is copied.
        if (nHave + nLen + 2 > MAX_PATH) return 0;
        if (!bFirst) szPath[nHave++] = L'\\';
        lstrcpynW(szPath + nHave, p, nLen + 1);
        if (!bFirst && nLen > 0 && GetFileAttributesW(szPath) == INVALID_FILE_ATTRIBUTES &&
            !CreateDirectoryW(szPath, NULL)) {
            DBGPRINT(L"CreateLinkFileFromIni:CreateDirectory ERROR=%d", GetLastError());
            return 0;
        }
        bFirst = 0;
        if (!pEnd) break;
        p = pEnd + 1;
    }
    return 1;
}

// The key comes from pszFormat and n, so "LINK%d_LOCATION" with 3 gives "LINK3_LOCATION". szKey
// holds 40 characters. A missing key leaves pszOut empty.
void ReadEntry(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszFormat, int n, LPWSTR pszOut, DWORD cchOut) {
    WCHAR szKey[40];
    wsprintfW(szKey, pszFormat, n);
    pszOut[0] = 0;
    GetPrivateProfileStringW(pszSection, szKey, L"", pszOut, cchOut, pszIni);
}

}  // namespace

// nFolder goes to SHGetFolderPathW as the folder id, and pszSubPath is appended to that folder. On
// success pszOut, which needs MAX_PATH characters, holds the normalized full path and the result
// is 1.
int CShortcutCtrl::LinkPath(int nFolder, LPCWSTR pszSubPath, LPWSTR pszOut) {
    pszOut[0] = 0;
    // A shell folder that cannot be found fails: the link never lands in the current folder.
    if (FAILED(SHGetFolderPathW(NULL, nFolder, NULL, 0, pszOut)) || !pszOut[0]) {
        DBGPRINT(L"CShortcutCtrl: Can not find shell folder %x", nFolder);
        return 0;
    }
    WCHAR szFolder[MAX_PATH], szJoined[MAX_PATH];
    lstrcpynW(szFolder, pszOut, MAX_PATH);
    if (!PathAppendW(pszOut, pszSubPath)) return 0;
    // The link stays below its folder: a sub-path that climbs out, or names another place
    // of its own, is refused.
    DWORD n = GetFullPathNameW(pszOut, MAX_PATH, szJoined, NULL);
    // Trailing backslashes are dropped from the prefix length, so a folder returned with or
    // without a final slash compares the same.
    int nLen = lstrlenW(szFolder);
    while (nLen > 0 && szFolder[nLen - 1] == L'\\') --nLen;
    // With folder "C:\D", "C:\D\a.lnk" passes. These are refused: "C:\D2\a.lnk" (no backslash
    // after the prefix), "C:\D\" (nothing after it), and "C:\D\..\a.lnk" (normalized to
    // "C:\a.lnk"). GetFullPathNameW returning 0 or MAX_PATH or more also fails.
    if (n == 0 || n >= MAX_PATH || _wcsnicmp(szJoined, szFolder, nLen) != 0 || szJoined[nLen] != L'\\' ||
        !szJoined[nLen + 1]) {
        DBGPRINT(L"CShortcutCtrl: Refused %s, it lies outside the shell folder %x", pszSubPath, nFolder);
        pszOut[0] = 0;
        return 0;
    }
    lstrcpyW(pszOut, szJoined);
    return 1;
}

// Resolves the link through LinkPath and turns the target into a program path with
// MakeProgramPath. It creates the link's missing folders before the shell link is saved.
int CShortcutCtrl::CreateLinkFileFromIni(int nFolder, LPCWSTR pszSubPath, LPCWSTR pszTarget, LPCWSTR pszArguments) {
    WCHAR szLink[MAX_PATH];
    if (!pszSubPath || !pszTarget || !LinkPath(nFolder, pszSubPath, szLink)) return 0;
    WCHAR szWorkingDir[MAX_PATH];
    // The working directory is taken from the target as written in the script, before
    // MakeProgramPath, so "C:\App\run.exe" gives "C:\App".
    lstrcpynW(szWorkingDir, pszTarget, MAX_PATH);
    PathRemoveFileSpecW(szWorkingDir);
    WCHAR szTarget[MAX_PATH];
    if (!MakeProgramPath(pszTarget, szTarget)) return 0;
    WCHAR szFolder[MAX_PATH];
    lstrcpynW(szFolder, szLink, MAX_PATH);
    PathRemoveFileSpecW(szFolder);
    if (GetFileAttributesW(szFolder) == INVALID_FILE_ATTRIBUTES && !CreateFolderChain(szFolder)) return 0;
    return CreateShellLink(szLink, szTarget, pszArguments, szWorkingDir, SW_SHOWNORMAL);
}

// Each call brackets the shell-link object with its own CoInitialize and CoUninitialize. The
// result is 1 only when IPersistFile::Save returns S_OK; the results of the setter calls are not
// checked.
int CShortcutCtrl::CreateShellLink(LPCWSTR pszLinkPath, LPCWSTR pszTarget, LPCWSTR pszArguments, LPCWSTR pszWorkingDir,
                                   int nShowCmd) {
    CoInitialize(NULL);
    int bResult = 0;
    IShellLinkW* pLink = NULL;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&pLink))) {
        pLink->SetPath(pszTarget);
        if (pszArguments && pszArguments[0]) pLink->SetArguments(pszArguments);
        if (pszWorkingDir && pszWorkingDir[0]) pLink->SetWorkingDirectory(pszWorkingDir);
        pLink->SetShowCmd(nShowCmd);
        IPersistFile* pFile = NULL;
        if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, (void**)&pFile))) {
            bResult = pFile->Save(pszLinkPath, TRUE) == S_OK;
            pFile->Release();
        }
        pLink->Release();
    }
    CoUninitialize();
    return bResult;
}

// Goes through LinkPath, so a sub-path leaving the shell folder is refused like on creation. It
// returns 0 when the file is missing or DeleteFileW fails.
int CShortcutCtrl::DeleteLinkFile(int nFolder, LPCWSTR pszSubPath) {
    WCHAR szPath[MAX_PATH];
    if (!pszSubPath || !LinkPath(nFolder, pszSubPath, szPath)) return 0;
    if (GetFileAttributesW(szPath) == INVALID_FILE_ATTRIBUTES) {
        DBGPRINT(L"Can not find File %s", szPath);
        return 0;
    }
    if (g_pDebugCtrl) g_pDebugCtrl->SetStatusText(&g_SetupDlgDesc, L"Deleting File...", szPath);
    if (!DeleteFileW(szPath)) {
        DBGPRINT(L"Error Delete File %s", szPath);
        return 0;
    }
    DBGPRINT(L"Delete File %s", szPath);
    return 1;
}

// Returns 57 when any entry failed and 0 otherwise; a failed entry does not stop later ones. LINK
// missing or 0 returns 0.
unsigned CSetupCtrl::CreateLinksFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = (int)GetPrivateProfileIntW(pszSection, L"LINK", 0, pszIni);
    int bFailed = 0;
    for (int n = 1; n <= nCount; ++n) {
        WCHAR szLink[SETUP_ITEM_CCH], szLocation[LOCATION_CCH], szTarget[SETUP_ITEM_CCH];
        WCHAR szKey[40];
        wsprintfW(szKey, L"LINK%d", n);
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szLink, SETUP_ITEM_CCH, 1);
        ReadEntry(pszIni, pszSection, L"LINK%d_LOCATION", n, szLocation, LOCATION_CCH);
        wsprintfW(szKey, L"LINK%d_CMD", n);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szTarget, SETUP_ITEM_CCH, 1) || !bWhole) {
            bFailed = 1;
            continue;
        }
        DWORD dwFolder = 0;
        // A location that does not parse as hexadecimal gives folder 0, and "10" gives 0x10.
        if (!ParseNumber(szLocation, 16, &dwFolder)) dwFolder = 0;
        DBGPRINT(L"CREATE_LINK:%s,%x,%s ", szLink, dwFolder, szTarget);
        if (!m_Shortcut.CreateLinkFileFromIni((int)dwFolder, szLink, szTarget, NULL)) {
            DBGPRINT(L"CREATE_LINK ERROR:%s,%x,%s", szLink, dwFolder, szTarget);
            bFailed = 1;
        }
    }
    return bFailed ? 57 : 0;
}

// Needs only LINK<n> and LINK<n>_LOCATION per entry, and returns 60 when any entry failed.
unsigned CSetupCtrl::DeleteLinksFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = (int)GetPrivateProfileIntW(pszSection, L"LINK", 0, pszIni);
    int bFailed = 0;
    for (int n = 1; n <= nCount; ++n) {
        WCHAR szLink[SETUP_ITEM_CCH], szLocation[LOCATION_CCH];
        WCHAR szKey[40];
        wsprintfW(szKey, L"LINK%d", n);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szLink, SETUP_ITEM_CCH, 1)) {
            bFailed = 1;
            continue;
        }
        ReadEntry(pszIni, pszSection, L"LINK%d_LOCATION", n, szLocation, LOCATION_CCH);
        DWORD dwFolder = 0;
        if (!ParseNumber(szLocation, 16, &dwFolder)) dwFolder = 0;
        DBGPRINT(L"DELETE_LINK:%s,%x ", szLink, dwFolder);
        if (!m_Shortcut.DeleteLinkFile((int)dwFolder, szLink)) {
            DBGPRINT(L"DELETE_LINK ERROR:%s,%x", szLink, dwFolder);
            bFailed = 1;
        }
    }
    return bFailed ? 60 : 0;
}
