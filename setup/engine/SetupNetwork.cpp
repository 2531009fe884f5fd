// Network commands: ENABLE_BINDING switches binding paths, BACKUP_NETCFG saves or restores
// an adapter's network settings, CHECK_NETDEVID makes an adapter the current one.
#include "SetupCtrl.h"

#include "DbgMac.h"
#include "NetCfgCtrl.h"
#include "NetDevCtrl.h"
#include "ScriptRead.h"

#define SETUP_BINDING_CCH 520

// Applies BINDING1_PATH to BINDINGn_PATH in order, with n taken from BINDING. A path that cannot
// be read, or a binding that fails, sets the result to 0, but the loop goes on, so every entry is
// still tried. The result is 1 only when all entries succeed, and also when BINDING is 0 or
// missing.
int CSetupCtrl::EnableBinding(LPCWSTR pszIni, LPCWSTR pszSection) {
    CNetCfgCtrl netcfg;
    int nCount = script::ReadInt(pszIni, pszSection, L"BINDING", 0);
    DBGPRINT(L"EnableBinding");
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szPath[SETUP_BINDING_CCH];
        script::NumberedKey(szKey, L"BINDING%d_PATH", i);
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szPath, SETUP_BINDING_CCH, 0)) {
            nResult = 0;
            continue;
        }
        script::NumberedKey(szKey, L"BINDING%d_FLAG", i);
        // Only a flag of exactly 1 enables the binding; a missing flag, 2 or -1 all disable it.
        int bEnable = script::ReadInt(pszIni, pszSection, szKey, 0) == 1;
        if (netcfg.EnableBinding(szPath, bEnable)) {
            DBGPRINT(bEnable ? L"EnableBinding %s is enabled." : L"EnableBinding %s is disabled.", szPath);
        } else {
            DBGPRINT(bEnable ? L"EnableBinding %s is enabled. ERROR=%d" : L"EnableBinding %s is disabled. ERROR=%d",
                     szPath, GetLastError());
            nResult = 0;
        }
    }
    DBGPRINT(L"EnableBinding:End");
    return nResult;
}

// Walks HWID1 to HWIDn and returns 0 at the first id whose backup or restore succeeds, so later
// ids are not touched. It returns 39 when g_pNetDevCtrl is null, when HWID is 0 or missing, or
// when every id fails. BACKUP, LEVEL and PRESENT are read once and apply to every id; LEVEL's
// default of -1 is passed on as 0xFFFFFFFF.
unsigned CSetupCtrl::BackupNetCfgFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = script::ReadInt(pszIni, pszSection, L"HWID", 0);
    int nBackup = script::ReadInt(pszIni, pszSection, L"BACKUP", 1);
    int nLevel = script::ReadInt(pszIni, pszSection, L"LEVEL", -1);
    int nPresent = script::ReadInt(pszIni, pszSection, L"PRESENT", 1);
    if (!g_pNetDevCtrl) return 39;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szId[SETUP_ITEM_CCH];
        script::NumberedKey(szKey, L"HWID%d", i);
        script::ReadText(pszIni, pszSection, szKey, L"", szId, SETUP_ITEM_CCH);
        // 1 backs up, any other value restores.
        int bBackup = nBackup == 1;
        // A PRESENT of 1 passes true; any other value passes false.
        int bDone = bBackup ? g_pNetDevCtrl->BackupNetConfig(szId, nPresent == 1, (DWORD)nLevel)
                            : g_pNetDevCtrl->RestoreNetConfig(szId, nPresent == 1, (DWORD)nLevel);
        LPCWSTR pszName = bBackup ? L"BackupNetConfig" : L"RestoreNetConfig";
        if (bDone) {
            DBGPRINT(L"%s Success HWID %s %d %d", pszName, szId, nPresent, nLevel);
            return 0;
        }
        DBGPRINT(L"%s Error HWID %s %d %d", pszName, szId, nPresent, nLevel);
    }
    return 39;
}

// Tries HWID1 to HWIDn with Open and returns 0 at the first one that opens, leaving it as the
// current adapter. Otherwise it closes g_pNetDevCtrl, sets *pbQuit when a pointer is given, and
// returns 74. A null g_pNetDevCtrl skips the loop and goes straight to that failure path.
unsigned CSetupCtrl::CheckNetDevIdFromIni(LPCWSTR pszIni, LPCWSTR pszSection, int* pbQuit) {
    int nCount = script::ReadInt(pszIni, pszSection, L"HWID", 0);
    int nPresent = script::ReadInt(pszIni, pszSection, L"PRESENT", 1);
    for (int i = 1; g_pNetDevCtrl && i <= nCount; ++i) {
        WCHAR szKey[64], szId[SETUP_ITEM_CCH];
        script::NumberedKey(szKey, L"HWID%d", i);
        script::ReadText(pszIni, pszSection, szKey, L"", szId, SETUP_ITEM_CCH);
        if (g_pNetDevCtrl->Open(szId, nPresent == 1)) {
            DBGPRINT(L"CHECK_NETDEVID Success HWID %s %d", szId, nPresent);
            return 0;
        }
        DBGPRINT(L"CHECK_NETDEVID Error HWID %s %d", szId, nPresent);
    }
    // No adapter found: %NetInstanceGUID% names none.
    if (g_pNetDevCtrl) g_pNetDevCtrl->Close();
    if (pbQuit) *pbQuit = 1;
    return 74;
}
