// Driver installation commands: driver updates from the program's copy under Program
// Files, driver packages, OEM INF removal and device rescans.
#include "SetupCtrl.h"

#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <string.h>

#include "DbgMac.h"
#include "SetupExec.h"
#include "DriverSetupCtrl.h"
#include "InfCtrl.h"
#include "RegCtrl.h"
#include "ScriptRead.h"
#include "SetupEnv.h"
#include "SetupGlobals.h"

using script::NumberedKey;
using script::ReadInt;
using script::ReadText;

namespace {

// 1 when the folder a lies in b or is b (full paths, any case).
int IsInside(LPCWSTR a, LPCWSTR b) {
    // The trailing backslashes of b are dropped before comparing, so "C:\Prog\" and "C:\Prog" act
    // the same. Example: b="C:\Prog\" gives n=7; a="C:\Prog\X" matches the prefix and a[7] is a
    // backslash, so 1; a="C:\Program" also matches the prefix but a[7] is 'r', so 0.
    int n = lstrlenW(b);
    while (n > 0 && b[n - 1] == L'\\') --n;
    // An empty b, or one made only of backslashes, ends with n=0 and contains nothing. A shorter
    // or differently prefixed a is not inside either.
    if (n == 0 || lstrlenW(a) < n || _wcsnicmp(a, b, n) != 0) return 0;
    return a[n] == 0 || a[n] == L'\\';
}

// A folder name below Program Files: not empty, not absolute, no "..".
int IsPlainRelative(LPCWSTR psz) {
    // Refuses an empty name, anything PathIsRelativeW does not call relative (drive or UNC paths),
    // and a leading slash or backslash, which would anchor the name at the root of the drive.
    if (!psz[0] || !PathIsRelativeW(psz) || psz[0] == L'\\' || psz[0] == L'/') return 0;
    // Any ".." anywhere is refused, even inside a name such as "a..b", so the joined path cannot
    // step above the Program Files folder through a parent reference.
    for (LPCWSTR p = psz; *p; ++p)
        if (p[0] == L'.' && p[1] == L'.') return 0;
    return 1;
}

// The pending-install wait is exported by setupapi.dll without an import library entry:
// bound by name.
typedef DWORD(WINAPI* PFN_CMP_WaitNoPendingInstallEvents)(DWORD dwTimeout);

// Uses setupapi.dll when already loaded, else loads it; the module is never freed here.
// WAIT_FAILED when the export cannot be found, and callers compare with WAIT_OBJECT_0, so that
// fails the command.
DWORD WaitNoPendingInstalls() {
    HMODULE h = GetModuleHandleW(L"setupapi.dll");
    if (!h) h = LoadLibraryW(L"setupapi.dll");
    PFN_CMP_WaitNoPendingInstallEvents pfn =
        h ? reinterpret_cast<PFN_CMP_WaitNoPendingInstallEvents>(
                reinterpret_cast<void*>(GetProcAddress(h, "CMP_WaitNoPendingInstallEvents")))
          : NULL;
    if (!pfn) {
        DBGPRINT(L"CMP_WaitNoPendingInstallEvents is not available");
        return WAIT_FAILED;
    }
    // Waits with no timeout until no device installs are pending: an install that never settles
    // blocks the command.
    return pfn(INFINITE);
}

}  // namespace

// Maps the environment's OS code to the word appended to INSTALL_DRIVER and UNINSTALL_OEMINF
// section names. Any other code gives an empty word, and the section name is then used bare.
LPCWSTR CSetupCtrl::OSWord(DWORD dwOSCode) {
    switch (dwOSCode) {
    case 5: return L"2000";
    case 7: return L"XP";
    case 8: return L"VISTA";
    case 9: return L"WIN7";
    case 10: return L"WIN8";
    default: return L"";
    }
}

void CSetupCtrl::SectionWithOSWord(LPCWSTR pszSection, LPWSTR pszOut, DWORD cchOut) {
    // Without an environment object the code is 0 and the bare name is used. Example: section
    // "INSTALL_DRIVER" with code 9 becomes "INSTALL_DRIVER_WIN7", cut to cchOut by wnsprintfW.
    LPCWSTR pszWord = OSWord(g_pSetupEnv ? g_pSetupEnv->GetOSCode() : 0);
    if (pszWord[0])
        wnsprintfW(pszOut, (int)cchOut, L"%s_%s", pszSection ? pszSection : L"", pszWord);
    else
        lstrcpynW(pszOut, pszSection ? pszSection : L"", (int)cchOut);
}

int CSetupCtrl::InstallDriverFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    WCHAR szDest[MAX_PATH], szDestDir[SETUP_TEXT_CCH];
    // ProgramW6432 is tried first so that an x86 build under WOW64 still targets the native
    // Program Files folder. A missing variable (0), or one too long for the buffer (a result of
    // MAX_PATH or more), falls back to the shell's folder.
    DWORD n = GetEnvironmentVariableW(L"ProgramW6432", szDest, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        if (FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, SHGFP_TYPE_CURRENT, szDest))) return 0;
    }
    // DESTDIR is read without macro expansion, and a value too long to read whole fails the
    // command instead of being cut.
    if (!ReadWhole(pszIni, pszSection, L"DESTDIR", L"Quarven\\NetworkDriver", szDestDir, SETUP_TEXT_CCH, 0)) return 0;
    // PathAppendW also fails when the joined path would not fit MAX_PATH.
    if (!IsPlainRelative(szDestDir) || !PathAppendW(szDest, szDestDir)) {
        DBGPRINT(L"InstallDriverFromIni:Refused DESTDIR %s", szDestDir);
        return 0;
    }
    LPCWSTR pszProgram = g_pSetupEnv ? g_pSetupEnv->GetProgramFolder() : L"";
    // The target and the program folder must not contain each other. Copying into its own tree
    // would recurse, and the forced delete below would remove the running program's files. With no
    // known program folder nothing is done.
    if (!pszProgram[0] || IsInside(szDest, pszProgram) || IsInside(pszProgram, szDest)) {
        DBGPRINT(L"InstallDriverFromIni:Refused %s, it overlaps the program's folder", szDest);
        return 0;
    }
    // The earlier copy is removed with its contents first. Its result is not checked; CopyFiles
    // alone decides whether the command goes on.
    DeleteDirectory(szDest, 1);
    if (!CopyFiles(pszProgram, szDest)) {
        DBGPRINT(L"Error CopyFiles");
        return 0;
    }

    // Missing counts read as 0, so no device loop and no staging loop runs.
    int nDev = ReadInt(pszIni, pszSection, L"DEV", 0);
    int nInfCopy = ReadInt(pszIni, pszSection, L"INFCOPY", 0);
    int nRefresh = ReadInt(pszIni, pszSection, L"REFRESH", 0);
    int bHandled = 0;
    // Each present DEVn gets its DEVINFn from the copy; absent devices are passed over. The first
    // failed read, update or wait returns 0, leaving later devices untouched.
    for (int i = 1; i <= nDev; ++i) {
        WCHAR szKey[64], szId[SETUP_TEXT_CCH], szInfName[SETUP_TEXT_CCH], szInf[MAX_PATH];
        NumberedKey(szKey, L"DEV%d", i);
        ReadText(pszIni, pszSection, szKey, L"", szId, SETUP_TEXT_CCH);
        if (!IsExist(szId)) continue;
        NumberedKey(szKey, L"DEVINF%d", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szInfName, SETUP_TEXT_CCH, 0)) return 0;
        lstrcpynW(szInf, szDest, MAX_PATH);
        if (!PathAppendW(szInf, szInfName)) return 0;
        bHandled = 1;
        // INSTALLFLAG_FORCE installs the INF even when it is not a better match than the driver
        // the device already has.
        if (!UpdateDriverForPlugAndPlayDevicesW(NULL, szId, szInf, INSTALLFLAG_FORCE, NULL)) {
            DBGPRINT(L"Error UpdateDriverForPlugAndPlayDevices");
            return 0;
        }
        DBGPRINT(L"UpdateDriverForPlugAndPlayDevices %s ,%s", szId, szInf);
        // Each update must settle before the next device is updated.
        if (WaitNoPendingInstalls() != WAIT_OBJECT_0) return 0;
    }
    // Once any listed device was present, staging and rescan are skipped. They run only on a
    // machine where none of the devices was found.
    if (bHandled) return 1;

    // Each INFn is staged into the system's driver store with the copy folder as its source path
    // (SPOST_PATH); the first failure returns 0.
    for (int i = 1; i <= nInfCopy; ++i) {
        WCHAR szKey[64], szInfName[SETUP_TEXT_CCH], szInf[MAX_PATH];
        NumberedKey(szKey, L"INF%d", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szInfName, SETUP_TEXT_CCH, 0)) return 0;
        lstrcpynW(szInf, szDest, MAX_PATH);
        if (!PathAppendW(szInf, szInfName)) return 0;
        if (!SetupCopyOEMInfW(szInf, szDest, SPOST_PATH, 0, NULL, 0, NULL, NULL)) {
            DBGPRINT(L"Error SetupCopyOEMInf %s %d", szInf, (int)GetLastError());
            return 0;
        }
    }
    // Only REFRESH exactly 1 rescans. Refresh's own result is ignored, and the command's result is
    // that of the final wait.
    if (nRefresh != 1) return 1;
    Refresh(pszIni, pszSection, 0);
    return WaitNoPendingInstalls() == WAIT_OBJECT_0 ? 1 : 0;
}

int CSetupCtrl::Refresh(LPCWSTR pszIni, LPCWSTR pszSection, int bForce) {
    // The rescan is skipped when any DETECTDEVn of the DETECTCOUNT entries is already present.
    int nCount = ReadInt(pszIni, pszSection, L"DETECTCOUNT", 0);
    int nAfterWait = ReadInt(pszIni, pszSection, L"AFTERWAIT", 0);
    int bDetected = 0;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szId[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"DETECTDEV%d", i);
        ReadText(pszIni, pszSection, szKey, L"", szId, SETUP_TEXT_CCH);
        if (IsExist(szId)) bDetected = 1;
    }
    // bForce discards the detection, but the IsExist calls above still ran.
    if (bForce) bDetected = 0;
    if (!bDetected) {
        DEVINST dnRoot = 0;
        // A NULL device ID locates the root of the device tree; re-enumerating it asks Plug and
        // Play to rescan the whole tree.
        CONFIGRET cr = CM_Locate_DevNodeW(&dnRoot, NULL, CM_LOCATE_DEVNODE_NORMAL);
        if (cr != CR_SUCCESS) {
            DBGPRINT(L"CSetupCtrl::Refresh()CM_Locate_DevNode ERROR=%d", (int)cr);
            return 0;
        }
        cr = CM_Reenumerate_DevNode(dnRoot, 0);
        if (cr != CR_SUCCESS) {
            DBGPRINT(L"CSetupCtrl::Refresh()CM_Reenumerate_DevNode ERROR=%d", (int)cr);
            return 0;
        }
    }
    // AFTERWAIT is in milliseconds; zero or a negative value skips the wait, which also follows a
    // skipped rescan.
    if (nAfterWait > 0) {
        DBGPRINT(L"CSetupCtrl::Refresh() Finished wait=%d", nAfterWait);
        Sleep((DWORD)nAfterWait);
    }
    DBGPRINT(L"CSetupCtrl::Refresh() END");
    return 1;
}

int CSetupCtrl::UninstallOEMInfFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    CInfCtrl inf;
    int nDev = ReadInt(pszIni, pszSection, L"DEV", 0);
    WCHAR szClass[SETUP_TEXT_CCH], szProvider[SETUP_TEXT_CCH];
    // CLASS takes precedence: PROVIDER is read only when CLASS is empty, so at most one filter
    // reaches RemoveAllOEMInf and the other is NULL.
    ReadText(pszIni, pszSection, L"CLASS", L"", szClass, SETUP_TEXT_CCH);
    szProvider[0] = 0;
    if (!szClass[0]) ReadText(pszIni, pszSection, L"PROVIDER", L"", szProvider, SETUP_TEXT_CCH);
    int nResult = 0;
    for (int i = 1; i <= nDev; ++i) {
        WCHAR szKey[64], szId[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"DEV%d", i);
        ReadText(pszIni, pszSection, szKey, L"", szId, SETUP_TEXT_CCH);
        if (g_pDebugCtrl) g_pDebugCtrl->SetStatusText(&g_SetupDlgDesc, L"Removing... oem inf for", szId);
        // Each ID overwrites nResult, so the command returns the value for the last listed ID, or
        // 0 with no DEV entries, unless a failed removal counted below overrides it.
        nResult = inf.RemoveAllOEMInf(szId, szProvider[0] ? szProvider : NULL, szClass[0] ? szClass : NULL);
    }
    // An INF that matched but would not go fails the command, whatever the last ID found.
    if (inf.GetFailedCount()) {
        DBGPRINT(L"Uninstall OEM Inf: %d removals failed", inf.GetFailedCount());
        return 0;
    }
    return nResult;
}

int CSetupCtrl::InstallDriverPack(LPCWSTR pszIni, LPCWSTR pszSection) {
    CDriverSetupCtrl driver;
    // OPTION is passed to Run as is; the captions name the operation only for 0 to 3, and other
    // values run without a caption or log line.
    int nCount = ReadInt(pszIni, pszSection, L"INF", 0);
    int nOption = ReadInt(pszIni, pszSection, L"OPTION", 0);
    DWORD dwLast = 0;
    int bAnySuccess = 0;
    int bAllWhole = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szInf[MAX_PATH];
        NumberedKey(szKey, L"INF%d", i);
        // An INF path too long to read whole skips its entry and makes the command fail at the
        // end, even when other entries succeeded.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szInf, MAX_PATH, 0)) {
            bAllWhole = 0;
            continue;
        }
        if (szInf[0]) {
            static const LPCWSTR kCaptions[] = {L"Preinstalling... driver package", L"Installing... driver package",
                                                L"Uninstalling... driver package",
                                                L"Getting inf path... driver package"};
            static const LPCWSTR kLogs[] = {L"CSetupCtrl::InstallDriverPack Preinstalling %s",
                                            L"CSetupCtrl::InstallDriverPack Installing %s",
                                            L"CSetupCtrl::InstallDriverPack Uninstalling %s",
                                            L"CSetupCtrl::InstallDriverPack Getting inf path. %s"};
            if (nOption >= 0 && nOption <= 3) {
                if (g_pDebugCtrl) g_pDebugCtrl->SetStatusText(&g_SetupDlgDesc, kCaptions[nOption], szInf);
                DBGPRINT(kLogs[nOption], szInf);
            }
            dwLast = driver.Run(nOption, szInf, 0);
        }
        // An entry counts as a success when Run returned 0.
        if (dwLast == 0) bAnySuccess = 1;
    }
    return bAllWhole ? bAnySuccess : 0;
}

int CSetupCtrl::GetDriverRegKey(DEVINST dnDevice, LPWSTR pszOut, DWORD cchOut, int nShift) {
    // The output is cleared first, so every failure leaves an empty text.
    if (!pszOut || cchOut == 0) return 0;
    pszOut[0] = 0;
    DEVINST dn = dnDevice;
    // A positive shift climbs to the parent one step at a time, and a negative shift descends to
    // the first child. Example: -2 reaches the first child of the first child; 0 uses the device
    // itself.
    for (; nShift != 0; nShift += nShift > 0 ? -1 : 1) {
        DEVINST next = 0;
        CONFIGRET cr = nShift > 0 ? CM_Get_Parent(&next, dn, 0) : CM_Get_Child(&next, dn, 0);
        if (cr != CR_SUCCESS) {
            // A shift that cannot be made in full edits nothing.
            DBGPRINT(L"CSetupCtrl::GetDriverRegKey: Error : can not shift devide instance");
            return 0;
        }
        dn = next;
    }
    WCHAR szBuffer[200];
    // The length is in bytes and one WCHAR short of the zeroed buffer, so the text stays
    // terminated even when the property fills it.
    ULONG ulLength = sizeof szBuffer - sizeof(WCHAR);
    memset(szBuffer, 0, sizeof szBuffer);
    // The driver property is the node's key name relative to the Class key. An empty value, a node
    // without a driver, counts as failure.
    if (CM_Get_DevNode_Registry_PropertyW(dn, CM_DRP_DRIVER, NULL, szBuffer, &ulLength, 0) != CR_SUCCESS ||
        !szBuffer[0]) {
        DBGPRINT(L"CSetupCtrl::GetDriverRegKey: Error : can not shift devide instance");
        return 0;
    }
    lstrcpynW(pszOut, szBuffer, (int)cchOut);
    memset(szBuffer, 0, sizeof szBuffer);
    ulLength = sizeof szBuffer - sizeof(WCHAR);
    // The hardware ID is read only for the log; its result is not checked, and the zeroed buffer
    // shows as empty text on failure. Only the first ID of the list prints.
    CM_Get_DevNode_Registry_PropertyW(dn, CM_DRP_HARDWAREID, NULL, szBuffer, &ulLength, 0);
    DBGPRINT(L"CSetupCtrl::GetDriverRegKey: Success %s=%s", szBuffer, pszOut);
    return 1;
}

int CSetupCtrl::DriverAddDelRegFromInf(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszKey) {
    int nAdd = ReadInt(pszIni, pszSection, L"ADDREG", 0);
    int nDel = ReadInt(pszIni, pszSection, L"DELREG", 0);
    // With no ADDREG and no DELREG count nothing is written and the command succeeds.
    if (nAdd <= 0 && nDel <= 0) return 1;

    // Names and keys are quoted for the INF, flags go as the script gives them, and each
    // value reaches the registry whole; no percent sign can name a string key of the
    // temporary INF.
    WCHAR szEscKey[REGCTRL_INF_ESCAPED_CCH], szEscSub[REGCTRL_INF_ESCAPED_CCH], szEscName[REGCTRL_INF_ESCAPED_CCH];
    // The driver key is escaped once and reused in every INF line.
    CRegCtrl::InfEscape(pszKey, 1, szEscKey);
    TextBuf sAdd, sDel;
    int bAllWhole = 1;
    // Each entry builds a line such as `HKLM, "K","Speed",0x00010001,` followed by whatever
    // AddInfValue writes for the value under those flags. An entry with any part too long is
    // skipped and makes the result 0, while the others still apply.
    for (int i = 1; i <= nAdd; ++i) {
        WCHAR szKey[64], szName[SETUP_TEXT_CCH], szFlags[SETUP_TEXT_CCH], szValue[SETUP_TEXT_CCH],
            szSubKey[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"ADDREG%d_ENTRYNAME", i);
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szName, SETUP_TEXT_CCH, 0);
        NumberedKey(szKey, L"ADDREG%d_FLAGS", i);
        bWhole &= ReadWhole(pszIni, pszSection, szKey, L"", szFlags, SETUP_TEXT_CCH, 0);
        NumberedKey(szKey, L"ADDREG%d_VALUE", i);
        bWhole &= ReadWhole(pszIni, pszSection, szKey, L"", szValue, SETUP_TEXT_CCH, 0);
        NumberedKey(szKey, L"ADDREG%d_SUBKEY", i);
        bWhole &= ReadWhole(pszIni, pszSection, szKey, L"", szSubKey, SETUP_TEXT_CCH, 0);
        if (!bWhole) {
            bAllWhole = 0;
            continue;
        }
        CRegCtrl::InfEscape(szName, 1, szEscName);
        // A SUBKEY is placed below the driver key, escaped on its own.
        if (szSubKey[0])
            sAdd.AddFormat(L"%s, \"%s\\%s\",\"%s\",%s,", L"HKLM", szEscKey, CRegCtrl::InfEscape(szSubKey, 1, szEscSub),
                           szEscName, szFlags);
        else
            sAdd.AddFormat(L"%s, \"%s\",\"%s\",%s,", L"HKLM", szEscKey, szEscName, szFlags);
        CRegCtrl::AddInfValue(sAdd, szFlags, szValue);
        sAdd.Add(L"\r\n");
    }
    // DELREG entries name values of the driver key itself; there is no subkey form.
    for (int j = 1; j <= nDel; ++j) {
        WCHAR szKey[64], szName[SETUP_TEXT_CCH];
        NumberedKey(szKey, L"DELREG%d_ENTRYNAME", j);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szName, SETUP_TEXT_CCH, 0)) {
            bAllWhole = 0;
            continue;
        }
        // An entry without a name would delete the whole driver key.
        if (!szName[0]) {
            DBGPRINT(L"DriverAddDelRegFromInf: DELREG%d has no name, skipped", j);
            continue;
        }
        sDel.AddFormat(L"%s, \"%s\",\"%s\"\r\n", L"HKLM", szEscKey, CRegCtrl::InfEscape(szName, 1, szEscName));
    }
    // When every entry was skipped no INF runs, and the result only tells whether all were read
    // whole; for example, only nameless DELREG entries gives 1.
    if (!sAdd.n && !sDel.n) return bAllWhole;
    // Builds the temporary INF from both bodies and runs the system's installer; 1 only when it
    // ran and every entry was read whole.
    return CRegCtrl::RunRegInf(L"DriverAddDel.inf", sAdd, sDel, L"DriverAddDelRegFromInf->chRegCmdLine",
                               L"DriverAddDelRegFromInf:Waiting",
                               L"DriverAddDelRegFromInf: the installer did not start %d %s") &&
                   bAllWhole
               ? 1
               : 0;
}

int CSetupCtrl::DriverRegRoutine(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszHardwareId, int nShift,
                                 int* pbApplied) {
    if (pbApplied) *pbApplied = 0;
    // Lists every present device of every class; DriverRegFromIni has already checked that the ID
    // is present.
    HDEVINFO hSet = SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_PRESENT | DIGCF_ALLCLASSES, NULL, NULL, NULL);
    if (hSet == INVALID_HANDLE_VALUE) {
        DBGPRINT(L"GetClassDevs(All Present Devices)");
        return 0;
    }
    SP_DEVINFO_LIST_DETAIL_DATA_W detail;
    detail.cbSize = sizeof detail;
    if (!SetupDiGetDeviceInfoListDetailW(hSet, &detail)) {
        SetupDiDestroyDeviceInfoList(hSet);
        return 0;
    }
    int bFound = 0;
    int bError = 0;
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    for (DWORD i = 0; !bFound && !bError && SetupDiEnumDeviceInfo(hSet, i, &data); ++i) {
        DWORD dwSize = 0;
        LPWSTR pszIds = NULL;
        BOOL bRead = FALSE;
        // The first call, with no buffer, learns the size. The buffer gets two extra zeroed WCHARs
        // so the multi-string ends doubly even if the stored data does not. The loop repeats if
        // the size grew meanwhile; a failed calloc leaves bRead FALSE.
        for (;;) {
            bRead =
                SetupDiGetDeviceRegistryPropertyW(hSet, &data, SPDRP_HARDWAREID, NULL, (PBYTE)pszIds, dwSize, &dwSize);
            if (bRead || GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            free(pszIds);
            pszIds = static_cast<LPWSTR>(calloc(1, dwSize + 2 * sizeof(WCHAR)));
            if (!pszIds) break;
        }
        if (!bRead) {
            DWORD dwError = GetLastError();
            free(pszIds);
            // ERROR_INVALID_DATA means the device has no hardware ID property, so it is passed
            // over. Any other read failure ends the search as not found.
            if (dwError == ERROR_INVALID_DATA) continue;
            DBGPRINT(L"GetDeviceRegistryProperty");
            bError = 1;
            break;
        }
        for (LPCWSTR p = pszIds; p && *p; p += lstrlenW(p) + 1) {
            // Each ID is compared whole, ignoring case, unlike the prefix match of IsExist, and
            // only the first matching device is used.
            if (lstrcmpiW(p, pszHardwareId) != 0) continue;
            bFound = 1;
            DBGPRINT(L"DriverRegRoutine");
            WCHAR szDriverKey[MAX_PATH];
            // bFound is set even when the key cannot be read or the edits fail; *pbApplied tells
            // those cases apart.
            if (GetDriverRegKey(data.DevInst, szDriverKey, MAX_PATH, nShift)) {
                WCHAR szKey[MAX_PATH + 64];
                // The driver key name is joined under the Class key path, which
                // DriverAddDelRegFromInf writes below HKLM.
                wnsprintfW(szKey, (int)(sizeof szKey / sizeof szKey[0]),
                           L"SYSTEM\\CurrentControlSet\\Control\\Class\\%s", szDriverKey);
                if (DriverAddDelRegFromInf(pszIni, pszSection, szKey) && pbApplied) *pbApplied = 1;
            }
            break;
        }
        free(pszIds);
    }
    if (!bFound) {
        DWORD dwError = GetLastError();
        // ERROR_NO_MORE_ITEMS is the enumeration's normal end, so only another error is logged as
        // a failure.
        if (dwError != 0 && dwError != ERROR_NO_MORE_ITEMS) DBGPRINT(L"EnumDeviceInfo");
        DBGPRINT(L"DriverRegRoutine");
    }
    SetupDiDestroyDeviceInfoList(hSet);
    return bFound;
}

namespace {
// 1 when the first present device carrying the ID is disabled.
int IsDisabled(CDevCtrl& dev, LPCWSTR pszId) {
    ULONG ulStatus = 0, ulProblem = 0;
    // Disabled means the node reports a problem and that problem is CM_PROB_DISABLED; an
    // unreadable status counts as not disabled.
    return dev.GetDevStatus(pszId, &ulStatus, &ulProblem) && (ulStatus & DN_HAS_PROBLEM) &&
           ulProblem == CM_PROB_DISABLED;
}
}  // namespace

int CSetupCtrl::DriverRegFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    CDevCtrl dev;
    int nDev = ReadInt(pszIni, pszSection, L"DEV", 0);
    int nPreSleep = ReadInt(pszIni, pszSection, L"PRESLEEP", 0);
    int nAfterSleep = ReadInt(pszIni, pszSection, L"AFTERSLEEP", 0);
    int bPreDisable = ReadInt(pszIni, pszSection, L"PREDISABLE", 0) != 0;
    int bAfterEnable = ReadInt(pszIni, pszSection, L"AFTERENABLE", 0) != 0;
    WCHAR szShift[SETUP_TEXT_CCH];
    ReadText(pszIni, pszSection, L"DEVSHIFT", L"0", szShift, SETUP_TEXT_CCH);
    // DEVSHIFT is read as signed text, so "-1" selects the first child and "1" the parent.
    int nShift = ParseSignedDecimal(szShift);
    int bSilent = IsSilentRun();
    int nResult = 1;
    for (int i = 1; i <= nDev; ++i) {
        WCHAR szKey[64], szId[1024], szRegSection[SETUP_TEXT_CCH + 1024];
        NumberedKey(szKey, L"DEV%d", i);
        ReadText(pszIni, pszSection, szKey, L"DEFAULT_ID", szId, (int)(sizeof szId / sizeof szId[0]));
        // The edits come from the section "<section>_<ID>". Example: DRIVER_REG with DEV1=ABC\DEV1
        // reads DRIVER_REG_ABC\DEV1. A missing DEVn reads as DEFAULT_ID.
        wnsprintfW(szRegSection, (int)(sizeof szRegSection / sizeof szRegSection[0]), L"%s_%s", pszSection, szId);
        // Absent devices are passed over and do not affect the result.
        if (!dev.IsExist(szId, NULL, NULL)) continue;
        // Around a disable of its own the command enables again only what it disabled, so a
        // device the user disabled stays so; without one, AFTERENABLE enables the device.
        int bDisabledHere = 0;
        // A silent run neither disables, sleeps nor enables; it only makes the registry edits.
        if (!bSilent) {
            if (bPreDisable && !IsDisabled(dev, szId)) {
                dev.DisabledProperty(szId, 0);
                // The state is checked again after the disable, so only a disable that took effect
                // counts as this command's own.
                bDisabledHere = IsDisabled(dev, szId);
            }
            Sleep((DWORD)(nPreSleep > 0 ? nPreSleep : 0));
        }
        int bApplied = 0;
        // A present device whose key was not edited makes the result 0: not matched by its whole
        // ID, a shift that failed, or edits not applied. The loop still goes on to the next
        // device.
        if (!DriverRegRoutine(pszIni, szRegSection, szId, nShift, &bApplied) || !bApplied) {
            DBGPRINT(L"DRIVER_REG: the driver key of %s was not edited", szId);
            nResult = 0;
        }
        if (!bSilent) {
            Sleep((DWORD)(nAfterSleep > 0 ? nAfterSleep : 0));
            // With PREDISABLE, only a device this command disabled is enabled again. Without it,
            // AFTERENABLE enables every present listed device.
            if (bAfterEnable && (bDisabledHere || !bPreDisable)) dev.EnabledProperty(szId, 0);
        }
    }
    return nResult;
}
