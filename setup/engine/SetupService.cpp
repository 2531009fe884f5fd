// Service commands: CHECK_SVCSTART waits until the listed services run, CMD_SVC changes
// their configuration.
#include "SetupCtrl.h"

#include "DbgMac.h"
#include "ScriptRead.h"
#include "SvcCtrl.h"

namespace {

// The operations a CMD_SVC entry can name. SVC_UNKNOWN is what FindSvcCode gives when no code text
// matches, and it makes CmdSvcFromIni stop.
enum SvcOperation { SVC_ENABLE, SVC_DISABLE, SVC_UPDATEDISP, SVC_UPDATEDISC, SVC_DELETE, SVC_UNKNOWN };

struct SvcCode {
    LPCWSTR pszCode;
    SvcOperation op;
};

// Tested in this order, without regard to case.
const SvcCode kSvcCodes[] = {
    {L"enable", SVC_ENABLE},         {L"disable", SVC_DISABLE}, {L"updatedisp", SVC_UPDATEDISP},
    {L"updatedisc", SVC_UPDATEDISC}, {L"delete", SVC_DELETE},
};

// Walks kSvcCodes with lstrcmpiW, so "Enable" and "ENABLE" both give SVC_ENABLE. An empty or
// unlisted code gives SVC_UNKNOWN.
SvcOperation FindSvcCode(LPCWSTR pszCode) {
    for (const SvcCode& c : kSvcCodes)
        if (lstrcmpiW(pszCode, c.pszCode) == 0) return c.op;
    return SVC_UNKNOWN;
}

}  // namespace

// Returns 1 only when each listed service exists and WaitForRunning succeeds with INTERVAL and
// TIMEOUT. A missing or failing service sets the result to 0, but the loop still checks the
// remaining services, so every failure gets logged. With SVC absent or 0 no service is checked and
// the result is 1.
int CSetupCtrl::IsStartedSvcFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = script::ReadInt(pszIni, pszSection, L"SVC", 0);
    DWORD dwTimeout = (DWORD)script::ReadInt(pszIni, pszSection, L"TIMEOUT", 0);
    DWORD dwInterval = (DWORD)script::ReadInt(pszIni, pszSection, L"INTERVAL", 0);
    DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni:Start");
    CSvcCtrl svc;
    int nResult = 1;
    // Keys are numbered from 1, so SVC=2 reads SVC1 and SVC2.
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szName[SETUP_TEXT_CCH];
        script::NumberedKey(szKey, L"SVC%d", i);
        script::ReadText(pszIni, pszSection, szKey, L"", szName, SETUP_TEXT_CCH);
        if (!svc.IsExist(szName)) {
            DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni:Not Exist %s\n", szName);
            nResult = 0;
            continue;
        }
        DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni:Exist %s\n", szName);
        if (svc.WaitForRunning(szName, dwInterval, dwTimeout)) {
            DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni %s Started", szName);
        } else {
            DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni Error %s", szName);
            nResult = 0;
        }
    }
    DBGPRINT(L"CSetupCtrl::IsStartedSvcFromIni:End");
    return nResult;
}

// Each entry i reads SVC<i>_NAME, SVC<i>_CMPCODE and SVC<i>_VALUE. Failed entries set the result
// to 0, and most failures let the later entries still run.
int CSetupCtrl::CmdSvcFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = script::ReadInt(pszIni, pszSection, L"SVC", 0);
    DBGPRINT(L"CSetupCtrl::CmdSvcFromIni:Start count=%d", nCount);
    CSvcCtrl svc;
    int nResult = 1;
    for (int i = 1; i <= nCount; ++i) {
        WCHAR szKey[64], szName[SETUP_TEXT_CCH], szCode[SETUP_TEXT_CCH], szValue[SETUP_TEXT_CCH];
        script::NumberedKey(szKey, L"SVC%d_NAME", i);
        int bWhole = ReadWhole(pszIni, pszSection, szKey, L"", szName, SETUP_TEXT_CCH, 0);
        script::NumberedKey(szKey, L"SVC%d_CMPCODE", i);
        script::ReadText(pszIni, pszSection, szKey, L"", szCode, SETUP_TEXT_CCH);
        script::NumberedKey(szKey, L"SVC%d_VALUE", i);
        // The value is read before bWhole is tested, so both ReadWhole calls always run. Either
        // one failing skips the entry and fails the command.
        if (!ReadWhole(pszIni, pszSection, szKey, L"", szValue, SETUP_TEXT_CCH, 0) || !bWhole) {
            nResult = 0;
            continue;
        }
        DBGPRINT(L"CSetupCtrl::CmdSvcFromIni SVC=%s Code=%s Value=%s", szName, szCode, szValue);
        SvcOperation op = FindSvcCode(szCode);
        LPCWSTR pszOp = NULL;
        int bDone = 0;
        switch (op) {
        case SVC_ENABLE: pszOp = L"enable", bDone = svc.EnableSvc(szName); break;
        case SVC_DISABLE: pszOp = L"disable", bDone = svc.DisableSvc(szName); break;
        case SVC_UPDATEDISP: pszOp = L"updatedisp", bDone = svc.ChangeDisplayName(szName, szValue); break;
        case SVC_UPDATEDISC: bDone = svc.ChangeDescription(szName, szValue); break;
        case SVC_DELETE: pszOp = L"delete", bDone = svc.DeleteSvc(szName); break;
        case SVC_UNKNOWN:
            DBGPRINT(L"CSetupCtrl::CmdSvcFromIni Unknown command SVC=%s Code=%s Value=%s", szName, szCode, szValue);
            nResult = 0;
            break;
        }
        // An unknown code ends the whole command here: later entries are not run, and the result
        // is already 0.
        if (op == SVC_UNKNOWN) break;
        if (pszOp) {
            if (bDone)
                DBGPRINT(L"CSetupCtrl::CmdSvcFromIni %s success SVC=%s", pszOp, szName);
            else
                DBGPRINT(L"CSetupCtrl::CmdSvcFromIni %s error SVC=%s", pszOp, szName);
        }
        // Any operation that returns 0 fails the command, while the following entries still run.
        if (!bDone) nResult = 0;
    }
    DBGPRINT(L"CSetupCtrl::CmdSvcFromIni:End");
    return nResult;
}
