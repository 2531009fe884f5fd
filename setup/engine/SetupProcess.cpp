// Programs the script starts: the lists of CMD_CP, CMD_REGION and CMD_UILANG (a region or
// language variant of the section when the script has one) and the uninstall commands that
// installed applications registered.
#include "SetupCtrl.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "DbgMac.h"
#include "LibText.h"
#include "RegCtrl.h"
#include "ScriptRead.h"
#include "SetupContext.h"
#include "SetupEnv.h"

namespace {

// Capacity of the argument text. SETUP_CMDLINE_CCH adds a MAX_PATH program path and a few
// characters for the quotes, the blank and the terminator.
#define SETUP_ARGS_CCH 1024
#define SETUP_CMDLINE_CCH (MAX_PATH + SETUP_ARGS_CCH + 8)
// An application name is appended to this to form its key below HKEY_LOCAL_MACHINE; the trailing
// backslash lets the name follow directly.
#define UNINSTALL_KEY L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"

using script::NumberedKey;
using script::ReadInt;
using script::ReadText;

// A wait of the script; a negative one is none.
void SleepMs(int nMs) {
    // Zero is skipped as well, so Sleep is never called with 0.
    if (nMs > 0) Sleep((DWORD)nMs);
}

// The section's "_suffix" variant when the script has one, else the section.
void ChooseSection(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszSuffix, LPWSTR pszChosen) {
    // The plain section is copied first so that pszChosen holds a result on every return; a null
    // or empty suffix, or an empty section name, keeps it.
    lstrcpynW(pszChosen, pszSection, SETUP_TEXT_CCH);
    if (!pszSuffix || !pszSuffix[0] || !pszSection[0]) return;
    WCHAR szCandidate[SETUP_TEXT_CCH];
    // Example: section SETUP and suffix ABC give SETUP_ABC. A name that filled the buffer may have
    // been cut, so it is used only when it fits with a character to spare and the script has that
    // section.
    int n = wnsprintfW(szCandidate, SETUP_TEXT_CCH, L"%s_%s", pszSection, pszSuffix);
    if (n > 0 && n < SETUP_TEXT_CCH - 1 && IniHasSection(pszIni, szCandidate)) lstrcpyW(pszChosen, szCandidate);
}

// Appends " pszPlus" to the argument text as CMD_PLUSARGKEY and CMD_PLUSARG say: always
// when there is no condition, else when the text holds the condition (same letter case).
// pszLog names the text before and after the change, or (bNewOnly) the text after it.
void AddPlusArg(LPWSTR pszArgs, LPCWSTR pszKey, LPCWSTR pszPlus, LPCWSTR pszLog, int bNewOnly) {
    // Returns unchanged when there is a condition and either there is no text to add or the
    // condition is absent from the arguments. Example: key /S and plus /X turn the arguments /S /Q
    // into /S /Q /X.
    if (pszKey[0] && (!pszPlus[0] || !wcsstr(pszArgs, pszKey))) return;
    WCHAR szOld[SETUP_ARGS_CCH];
    // The old text is saved before the append so that the log can show both.
    lstrcpynW(szOld, pszArgs, SETUP_ARGS_CCH);
    int n = lstrlenW(pszArgs);
    // Writes after the current end, bounded by the room left, so a long addition is cut rather
    // than written past the buffer.
    wnsprintfW(pszArgs + n, SETUP_ARGS_CCH - n, L" %s", pszPlus);
    if (bNewOnly)
        DBGPRINT(pszLog, pszArgs);
    else
        DBGPRINT(pszLog, szOld, pszArgs);
}

// Starts the command line and, unless bAsync, waits for its end; its exit code in
// *pdwExit when waited for. 0 when it could not start.
int StartAndWait(LPCWSTR pszApp, LPWSTR pszCmdLine, LPCWSTR pszFolder, DWORD dwFlags, int bAsync, LPCWSTR pszWaitLog,
                 DWORD* pdwExit, int* pbWaited) {
    STARTUPINFOW si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    // The folder is passed only when it is non-empty; NULL makes the child start in this process's
    // current folder.
    if (!CreateProcessW(pszApp, pszCmdLine, NULL, NULL, FALSE, dwFlags, NULL,
                        pszFolder && pszFolder[0] ? pszFolder : NULL, &si, &pi)) {
        DBGPRINT(L"CreateProcess Error=%d %s", GetLastError(), pszCmdLine);
        return 0;
    }
    // In async mode the handles are closed at once, and *pdwExit and *pbWaited stay as the caller
    // set them.
    if (!bAsync) {
        DBGPRINT(pszWaitLog);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD dwExit = 0;
        // The code is read after the wait, so it is the final one; if GetExitCodeProcess fails,
        // dwExit stays 0.
        GetExitCodeProcess(pi.hProcess, &dwExit);
        if (pdwExit) *pdwExit = dwExit;
        if (pbWaited) *pbWaited = 1;
    }
    // Both handles are closed after each successful start, waited for or not; closing them does
    // not end the child.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

}  // namespace

// Runs CMD1 to CMDn from the chosen section with one shared argument text. It returns 1 only when
// every entry was read, had its folder read and started; a program that is not found is logged and
// skipped without lowering the result. *pbWantCode is set when CMD_RETURNCODE is non-zero, and
// *pdwExitCode receives the code of each program waited for, so the last one wins.
int CSetupCtrl::CreateProcessFromIni(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszSuffix, LPCWSTR pszArgs,
                                     int* pbWantCode, DWORD* pdwExitCode) {
    DBGPRINT(L"CreateProcessFromIni(%s,%s,%s,%s) ", pszIni ? pszIni : L"", pszSection ? pszSection : L"",
             pszSuffix ? pszSuffix : L"", pszArgs ? pszArgs : L"");
    if (!pszIni || GetFileAttributesW(pszIni) == INVALID_FILE_ATTRIBUTES) {
        DBGPRINT(L"CreateProcessFromIni:Error iregal ini file =%s", pszIni ? pszIni : L"");
        return 0;
    }
    if (!pszSection) {
        DBGPRINT(L"CreateProcessFromIni:Error iregal section name =%s", L"");
        return 0;
    }
    WCHAR szSection[SETUP_TEXT_CCH];
    ChooseSection(pszIni, pszSection, pszSuffix, szSection);
    DBGPRINT(L"CreateProcessFromIni:section name =%s", szSection);

    int nCount = ReadInt(pszIni, szSection, L"CMD", 0);
    int nSleepAll = ReadInt(pszIni, szSection, L"CMD_SLEEP", 0);
    // CMD_ASYNCFLAG and CMD_RETURNCODE count any non-zero value, while the LONG, WITHOUTARGS and
    // SHOWCONSOLE flags need exactly 1.
    int bAsync = ReadInt(pszIni, szSection, L"CMD_ASYNCFLAG", 0) != 0;
    int bLong = ReadInt(pszIni, szSection, L"CMD_LONGFLAG", 0) == 1;
    int bWithoutArgs = ReadInt(pszIni, szSection, L"CMD_WITHOUTARGS", 0) == 1;
    int bShowConsole = ReadInt(pszIni, szSection, L"CMD_SHOWCONSOLE", 0) == 1;
    int nCdFlag = ReadInt(pszIni, szSection, L"CMD_CDFLAG", 0);
    int bReturnCode = ReadInt(pszIni, szSection, L"CMD_RETURNCODE", 0) != 0;
    WCHAR szPlusKey[SETUP_TEXT_CCH], szPlus[SETUP_TEXT_CCH];
    ReadText(pszIni, szSection, L"CMD_PLUSARGKEY", L"", szPlusKey, SETUP_TEXT_CCH);
    ReadText(pszIni, szSection, L"CMD_PLUSARG", L"", szPlus, SETUP_TEXT_CCH);
    if (bReturnCode && pbWantCode) *pbWantCode = 1;

    // With CMD_WITHOUTARGS the caller's arguments are dropped, but the plus argument can still be
    // added and macros are still expanded.
    WCHAR szArgs[SETUP_ARGS_CCH] = L"";
    if (!bWithoutArgs && pszArgs) lstrcpynW(szArgs, pszArgs, SETUP_ARGS_CCH);
    AddPlusArg(szArgs, szPlusKey, szPlus, L"CreateProcessFromIni() Param was changed %s->%s", 0);
    ExpandMacros(szArgs, SETUP_ARGS_CCH);

    // CMD_LONGFLAG chooses the long form of the program folder as the base for relative paths.
    // Without g_pSetupEnv the base is empty, so a.exe becomes \a.exe.
    LPCWSTR pszBase =
        g_pSetupEnv ? (bLong ? g_pSetupEnv->GetProgramFolder() : g_pSetupEnv->GetShortProgramFolder()) : L"";
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_TEXT_CCH], szFull[MAX_PATH * 2];
        NumberedKey(szKey, L"CMD%d", i);
        if (!ReadWhole(pszIni, szSection, szKey, L"", szPath, SETUP_TEXT_CCH, 1)) {
            nResult = 0;
            continue;
        }
        NumberedKey(szKey, L"CMD%d_SLEEP", i);
        int nSleep = ReadInt(pszIni, szSection, szKey, 0);
        // Example: base C:\PROG and CMD1=bin\a.exe give C:\PROG\bin\a.exe; an absolute path is
        // used as it stands.
        if (szPath[0] && PathIsRelativeW(szPath))
            wnsprintfW(szFull, MAX_PATH * 2, L"%s\\%s", pszBase, szPath);
        else
            lstrcpynW(szFull, szPath, MAX_PATH * 2);
        // An empty path, or one that names a folder, is treated as not found.
        DWORD dwAttr = szPath[0] ? GetFileAttributesW(szFull) : INVALID_FILE_ATTRIBUTES;
        if (dwAttr == INVALID_FILE_ATTRIBUTES || (dwAttr & FILE_ATTRIBUTE_DIRECTORY)) {
            DBGPRINT(L"CreateProcessFromIni:Could not find CMD=%s", szFull);
            continue;
        }
        WCHAR szFolder[MAX_PATH * 2] = L"";
        // CMD_CDFLAG 0 starts the program in the program folder, 1 in the program's own folder and
        // 2 in CMD_CDPATH. Any other value, or 0 without g_pSetupEnv, leaves the folder empty, so
        // the child inherits this process's folder.
        if (nCdFlag == 0 && g_pSetupEnv) {
            lstrcpynW(szFolder, g_pSetupEnv->GetProgramFolder(), MAX_PATH * 2);
        } else if (nCdFlag == 1) {
            lstrcpynW(szFolder, szFull, MAX_PATH * 2);
            PathRemoveFileSpecW(szFolder);
        } else if (nCdFlag == 2) {
            // An unreadable CMD_CDPATH fails this entry only; the value is read again for each
            // entry.
            if (!ReadWhole(pszIni, szSection, L"CMD_CDPATH", L"", szFolder, SETUP_TEXT_CCH, 1)) {
                nResult = 0;
                continue;
            }
        }
        // The path goes quoted and as the program to run, so that a folder with blanks
        // cannot start another program.
        WCHAR szCmdLine[SETUP_CMDLINE_CCH];
        wnsprintfW(szCmdLine, SETUP_CMDLINE_CCH, szArgs[0] ? L"\"%s\" %s" : L"\"%s\"", szFull, szArgs);
        DBGPRINT(L"CreateProcessFromIni:sCmdExecute==%s", szCmdLine);
        // The status shows the section name together with the full command line.
        GetSetupContext()->ShowStatus(szSection, szCmdLine);
        DWORD dwExit = 0;
        int bWaited = 0;
        // Without CMD_SHOWCONSOLE, CREATE_NO_WINDOW keeps a console program from opening a window.
        if (StartAndWait(szFull, szCmdLine, szFolder, bShowConsole ? 0 : CREATE_NO_WINDOW, bAsync,
                         L"CreateProcessFromIni:Waiting for the end of process", &dwExit, &bWaited)) {
            if (bWaited && bReturnCode && pdwExitCode) {
                *pdwExitCode = dwExit;
                DBGPRINT(L"CreateProcessFromIni:Get Return Code %d", dwExit);
            }
        } else {
            nResult = 0;
        }
        // Both waits follow each entry that got this far, including one that failed to start:
        // first CMD_SLEEP, then the entry's own CMDn_SLEEP.
        SleepMs(nSleepAll);
        SleepMs(nSleep);
    }
    DBGPRINT(L"CreateProcessFromIni:End");
    return nResult;
}

// Reads a command from pszValue of the key, runs it with pszArgs appended and always waits for it
// to end. pszArgs must not be null. *pbFound tells whether the value was read, so a caller can
// tell a missing entry from a failed start, since 0 is returned in both cases.
int CSetupCtrl::CreateProcessFromReg(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszArgs, int* pbFound) {
    DBGPRINT(L"CreateProcessFromReg(%d,%s,%s,%s) ", (int)(INT_PTR)hRoot, pszKey, pszValue, pszArgs);
    if (pbFound) *pbFound = 0;
    CRegCtrl reg;
    WCHAR szCommand[REGCTRL_TEXT_CCH];
    if (!reg.ReadRegSZ(hRoot, pszKey, pszValue, szCommand)) return 0;
    if (pbFound) *pbFound = 1;
    WCHAR szCmdLine[SETUP_CMDLINE_CCH];
    // Unlike CreateProcessFromIni, the command is not quoted: the registry text is taken as a
    // whole command line with a NULL program, so CreateProcess splits the program from it.
    wnsprintfW(szCmdLine, SETUP_CMDLINE_CCH, pszArgs[0] ? L"%s %s" : L"%s", szCommand, pszArgs);
    // The status is shown before the -runfromtemp switches are removed, so it still shows them.
    // Each removal cuts 13 characters, the switch and its blank, and the search resumes at the
    // same spot, so repeated switches all go.
    GetSetupContext()->ShowStatus(L"Uninstalling... application", szCmdLine);
    // An uninstaller that restarts itself from the temporary folder would end at once.
    for (LPWSTR p = wcsstr(szCmdLine, L"-runfromtemp "); p; p = wcsstr(p, L"-runfromtemp "))
        memmove(p, p + 13, (lstrlenW(p + 13) + 1) * sizeof(WCHAR));
    DBGPRINT(L"CreateProcessFromReg:sCmdExecute==%s", szCmdLine);
    // Runs in the program folder when g_pSetupEnv exists, with default creation flags; the exit
    // code is not collected.
    return StartAndWait(NULL, szCmdLine, g_pSetupEnv ? g_pSetupEnv->GetProgramFolder() : NULL, 0, 0,
                        L"CreateProcessFromReg:Waiting for the end of process", NULL, NULL);
}

// For APP1 to APPn, builds the arguments from _OPTION, the plus argument and an _ISS response
// file, then runs the application's UninstallString. If the plain key is absent, it tries an
// InstallShield_ prefixed key. An application with neither key is skipped without failure and
// without the SLEEP wait; one that is found but does not start sets the result to 0.
int CSetupCtrl::UninstApps(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"APP", 0);
    int nSleep = ReadInt(pszIni, pszSection, L"SLEEP", 0);
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szApp[SETUP_TEXT_CCH], szOption[SETUP_TEXT_CCH], szPlusKey[SETUP_TEXT_CCH],
            szPlus[SETUP_TEXT_CCH], szIss[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"APP%d", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szApp, SETUP_TEXT_CCH, 0)) {
            nResult = 0;
            continue;
        }
        NumberedKey(szKey, L"APP%d_OPTION", i);
        ReadText(pszIni, pszSection, szKey, L"", szOption, SETUP_TEXT_CCH);
        NumberedKey(szKey, L"APP%d_PLUSARGKEY", i);
        ReadText(pszIni, pszSection, szKey, L"", szPlusKey, SETUP_TEXT_CCH);
        NumberedKey(szKey, L"APP%d_PLUSARG", i);
        ReadText(pszIni, pszSection, szKey, L"", szPlus, SETUP_TEXT_CCH);
        NumberedKey(szKey, L"APP%d_ISS", i);
        ReadText(pszIni, pszSection, szKey, L"", szIss, SETUP_TEXT_CCH);
        // An empty name would name the uninstall key itself.
        if (!szApp[0]) continue;
        WCHAR szArgs[SETUP_ARGS_CCH] = L"";
        if (szOption[0]) wnsprintfW(szArgs, SETUP_ARGS_CCH, L" %s", szOption);
        AddPlusArg(szArgs, szPlusKey, szPlus, L"UninstApps() Param was changed %s", 1);
        // The response file is added only when it exists in the short program folder, quoted right
        // after /f1. The blank before /f1 is left out when the text is still empty. Example:
        // folder C:\PROG and a.iss give /f1"C:\PROG\a.iss".
        if (szIss[0] && g_pSetupEnv) {
            WCHAR szIssPath[MAX_PATH * 2];
            wnsprintfW(szIssPath, MAX_PATH * 2, L"%s\\%s", g_pSetupEnv->GetShortProgramFolder(), szIss);
            if (GetFileAttributesW(szIssPath) != INVALID_FILE_ATTRIBUTES) {
                int n = lstrlenW(szArgs);
                wnsprintfW(szArgs + n, SETUP_ARGS_CCH - n, n ? L" /f1\"%s\"" : L"/f1\"%s\"", szIssPath);
            }
        }
        WCHAR szRegKey[SETUP_TEXT_CCH * 2];
        int bFound = 0;
        wnsprintfW(szRegKey, SETUP_TEXT_CCH * 2, UNINSTALL_KEY L"%s", szApp);
        int bRan = CreateProcessFromReg(HKEY_LOCAL_MACHINE, szRegKey, L"UninstallString", szArgs, &bFound);
        if (!bFound) {
            wnsprintfW(szRegKey, SETUP_TEXT_CCH * 2, UNINSTALL_KEY L"InstallShield_%s", szApp);
            bRan = CreateProcessFromReg(HKEY_LOCAL_MACHINE, szRegKey, L"UninstallString", szArgs, &bFound);
        }
        if (bFound && !bRan) nResult = 0;
        if (bFound) SleepMs(nSleep);
    }
    return nResult;
}

namespace {

// Signatures of the PSAPI functions, which are looked up at run time.
typedef BOOL(WINAPI* PFN_EnumProcesses)(DWORD*, DWORD, LPDWORD);
typedef BOOL(WINAPI* PFN_EnumProcessModules)(HANDLE, HMODULE*, DWORD, LPDWORD);
typedef DWORD(WINAPI* PFN_GetModuleBaseNameW)(HANDLE, HMODULE, LPWSTR, DWORD);

// The image name of a process, upper-cased; 0 when it cannot be read.
int ProcessName(DWORD dwPid, PFN_EnumProcessModules pfnModules, PFN_GetModuleBaseNameW pfnBaseName, LPWSTR pszName) {
    // Both rights are needed to list modules and read the name; a process that refuses them is
    // skipped by the caller.
    HANDLE hProcess = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwPid);
    if (!hProcess) return 0;
    HMODULE hModule = NULL;
    DWORD cbNeeded = 0;
    // Only the first module is asked for, which EnumProcessModules lists as the executable itself;
    // its base name carries no folder.
    int bRead = pfnModules(hProcess, &hModule, sizeof(hModule), &cbNeeded) &&
                pfnBaseName(hProcess, hModule, pszName, MAX_PATH) > 0;
    CloseHandle(hProcess);
    // Upper-casing here, and of the wanted name in TerminateProcessByName, lets the later exact
    // compare ignore case.
    if (bRead) _wcsupr(pszName);
    return bRead;
}

}  // namespace

// Ends every other process whose executable name equals pszImage, ignoring case. Returns 632 for a
// null, empty or over-long name; 606, 607, 605, 700 or 701 when the process list cannot be had;
// and 603 when no process matched. Otherwise it returns the first failure's code, or 0 when every
// match was ended.
unsigned CSetupCtrl::TerminateProcessByName(LPCWSTR pszImage) {
    int nLength = pszImage ? lstrlenW(pszImage) : 0;
    if (nLength == 0 || nLength > MAX_PATH) return 632;
    WCHAR szWanted[MAX_PATH + 1];
    lstrcpynW(szWanted, pszImage, MAX_PATH + 1);
    _wcsupr(szWanted);
    // Only Windows NT and 9x platforms list their processes this way.
    OSVERSIONINFOW vi;
    memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
    if (!GetVersionExW(&vi)) return 606;
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT && vi.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return 607;
    HMODULE hPsapi = LoadLibraryW(L"PSAPI.DLL");
    if (!hPsapi) return 605;
    PFN_EnumProcesses pfnEnum =
        reinterpret_cast<PFN_EnumProcesses>(reinterpret_cast<void (*)(void)>(GetProcAddress(hPsapi, "EnumProcesses")));
    PFN_EnumProcessModules pfnModules = reinterpret_cast<PFN_EnumProcessModules>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(hPsapi, "EnumProcessModules")));
    PFN_GetModuleBaseNameW pfnBaseName = reinterpret_cast<PFN_GetModuleBaseNameW>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(hPsapi, "GetModuleBaseNameW")));
    if (!pfnEnum || !pfnModules || !pfnBaseName) {
        FreeLibrary(hPsapi);
        return 700;
    }
    // The table grows until the list fits with room to spare.
    DWORD cIds = 1024, cbNeeded = 0;
    DWORD* pIds = NULL;
    for (;;) {
        // free of NULL on the first pass does nothing; later passes drop the smaller table.
        free(pIds);
        pIds = static_cast<DWORD*>(malloc(cIds * sizeof(DWORD)));
        if (!pIds || !pfnEnum(pIds, cIds * sizeof(DWORD), &cbNeeded)) {
            free(pIds);
            FreeLibrary(hPsapi);
            return 701;
        }
        // A full buffer may mean the list was cut, so only a result smaller than the buffer is
        // trusted. The table goes 1024, 4096, 16384, 65536, 262144, 1048576 ids, and at 0x100000
        // the list is used as it is.
        if (cbNeeded < cIds * sizeof(DWORD) || cIds >= 0x100000) break;
        cIds *= 4;
    }
    // Every process of the name ends; one whose name cannot be read is never taken for it.
    unsigned uResult = 603;
    for (DWORD i = 0; i < cbNeeded / sizeof(DWORD); ++i) {
        WCHAR szName[MAX_PATH + 1];
        // The calling process itself is never ended, even when its name matches.
        if (pIds[i] == GetCurrentProcessId() || !ProcessName(pIds[i], pfnModules, pfnBaseName, szName) ||
            lstrcmpW(szName, szWanted) != 0)
            continue;
        HANDLE hProcess = OpenProcess(PROCESS_TERMINATE, FALSE, pIds[i]);
        unsigned uCode;
        if (!hProcess) {
            uCode = 604;
        } else {
            uCode = TerminateProcess(hProcess, 0) ? 0 : 602;
            CloseHandle(hProcess);
        }
        DBGPRINT(L"TerminateProcess:%s pid=%d code=%d", szName, (int)pIds[i], (int)uCode);
        // The first match sets the result, and later matches replace it only while it is still 0,
        // so the first failure code stays.
        if (uResult == 603 || uResult == 0) uResult = uCode;
    }
    free(pIds);
    FreeLibrary(hPsapi);
    return uResult;
}

// Ends the processes named by PROCESS1 to PROCESSn, with TPROCESS giving n; the result is 0 when
// TPROCESS is 0 or missing. An unreadable name sets 4, but a later successful name resets it to 0.
unsigned CSetupCtrl::TerminateProcessFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = ReadInt(pszIni, pszSection, L"TPROCESS", 0);
    unsigned uResult = 0;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szName[MAX_PATH + 2];
        NumberedKey(szKey, L"PROCESS%d", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szName, MAX_PATH + 2, 0)) {
            uResult = 4;
            continue;
        }
        DBGPRINT(L"TerminateProcess:%s\n", szName);
        unsigned uCode = TerminateProcessByName(szName);
        if (uCode != 0) DBGPRINT(L"TerminateProcess:Error=%d\n", uCode);
        // The last name decides.
        uResult = uCode != 0 ? 4 : 0;
    }
    return uResult;
}

// Opens SHL1 to SHLn of the chosen section with the shell's open verb and waits one second after
// each. Failures are only logged; it returns 1 whenever the script and section are given, even if
// nothing opened.
int CSetupCtrl::ShellExecuteFromIni(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszSuffix, LPCWSTR pszArgs) {
    DBGPRINT(L"ShellExecuteFromIni(%s,%s,%s,%s) ", pszIni ? pszIni : L"", pszSection ? pszSection : L"",
             pszSuffix ? pszSuffix : L"", pszArgs ? pszArgs : L"");
    if (!pszIni || GetFileAttributesW(pszIni) == INVALID_FILE_ATTRIBUTES) {
        DBGPRINT(L"ShellExecuteFromIni:Error iregal ini file =%s", pszIni ? pszIni : L"");
        return 0;
    }
    if (!pszSection) {
        DBGPRINT(L"ShellExecuteFromIni:Error iregal section name =%s", L"");
        return 0;
    }
    WCHAR szSection[SETUP_TEXT_CCH];
    ChooseSection(pszIni, pszSection, pszSuffix, szSection);
    DBGPRINT(L"ShellExecuteFromIni:section name =%s", szSection);
    int nCount = ReadInt(pszIni, szSection, L"SHL", 0);
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szTarget[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"SHL%d", i);
        // An unreadable entry is skipped without the one-second wait.
        if (!ReadWhole(pszIni, szSection, szKey, L"", szTarget, SETUP_TEXT_CCH, 1)) continue;
        DBGPRINT(L"ShellExecuteFromIni:sCmdExecute==%s", szTarget);
        GetSetupContext()->ShowStatus(szSection, szTarget);
        INT_PTR nShell = (INT_PTR)ShellExecuteW(NULL, L"open", szTarget, NULL, NULL, SW_SHOWNORMAL);
        // ShellExecuteW reports failure with a value of 32 or less.
        if (nShell <= 32) DBGPRINT(L"ShellExecuteFromIni:ShellExecute Error=%d %s", (int)nShell, szTarget);
        Sleep(1000);
    }
    return 1;
}
