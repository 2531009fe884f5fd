/*
 * Wraps the Service Control Manager calls that the setup program needs, and opens the manager and
 * the service afresh in each call. The read-only calls ask for connect and query rights and leave
 * the closing to a CScmHandles on the stack, so every early return closes what was opened. The
 * changing calls go through OpenForChange, make their single change, and then close both handles
 * by hand with CloseBoth. IsStarted polls GetSvcStatus until it sees a wanted state or runs out of
 * time. RunNetCmd starts and stops services by running net.exe instead of going through the
 * manager.
 */
#include "SvcCtrl.h"

#include "DbgMac.h"
#include "StartWait.h"

#include <mmsystem.h>
#include <strsafe.h>

#include <string.h>

namespace {

// Appended to %SystemRoot%, so it starts with a backslash; the path it builds is checked to exist
// before it is run.
const WCHAR kNetExe[] = L"\\System32\\net.exe";

// Closes a service handle and its manager's on every way out, logging each close.
class CScmHandles {
public:
    // Both handles start as NULL so that the destructor closes only what was opened. The two log
    // texts are kept as pointers, not copied, so they must live as long as the object does; the
    // literals passed here do.
    CScmHandles(LPCWSTR pszService, LPCWSTR pszManager)
        : m_hMgr(NULL), m_hSvc(NULL), m_pszSvcLog(pszService), m_pszMgrLog(pszManager) {}
    // The service handle is closed before the manager it was opened through.
    ~CScmHandles() {
        if (m_hSvc) {
            CloseServiceHandle(m_hSvc);
            DBGPRINT(m_pszSvcLog);
        }
        if (m_hMgr) {
            CloseServiceHandle(m_hMgr);
            DBGPRINT(m_pszMgrLog);
        }
    }
    SC_HANDLE m_hMgr;
    SC_HANDLE m_hSvc;

private:
    // Declared but never defined, so no copy can be made that would close the same handles twice.
    CScmHandles(const CScmHandles&);
    CScmHandles& operator=(const CScmHandles&);
    LPCWSTR m_pszSvcLog;
    LPCWSTR m_pszMgrLog;
};

}  // namespace

int CSvcCtrl::GetSvcStatus(LPCWSTR pszService, DWORD* pdwState) {
    CScmHandles h(L"GetSvcStatus:CloseServiceHandle-Service\n",
                  L"GetSvcStatus:CloseServiceHandle-ServiceControlManger\n");
    // The connect right alone is enough to open a service for a status query.
    h.m_hMgr = OpenSCManagerW(NULL, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    if (!h.m_hMgr) {
        DBGPRINT(L"GetSvcStatus:OpenSCManager() Error %d", GetLastError());
        return 0;
    }
    // A null name is passed on as an empty string, not as NULL.
    h.m_hSvc = OpenServiceW(h.m_hMgr, pszService ? pszService : L"", SERVICE_QUERY_STATUS);
    if (!h.m_hSvc) {
        DBGPRINT(L"GetSvcStatus:OpenService() Error %d", GetLastError());
        return 0;
    }
    SERVICE_STATUS status;
    memset(&status, 0, sizeof status);
    if (!QueryServiceStatus(h.m_hSvc, &status)) {
        DBGPRINT(L"GetSvcStatus:QueryServiceStatus() Error %d", GetLastError());
        return 0;
    }
    // pdwState may be NULL, which turns the call into a check that the status can be read at all.
    if (pdwState) *pdwState = status.dwCurrentState;
    return 1;
}

int CSvcCtrl::IsStarted(LPCWSTR pszService, DWORD dwWanted, DWORD dwInterval, DWORD dwTimeout) {
    // The start of the wait, handed to StartWaitIsOver after every look.
    DWORD dwStart = timeGetTime();
    DWORD dwState = 0;
    for (;;) {
        // A service that cannot be queried is logged and waited for like one in another state, so
        // a service that appears during the wait can still end it with 1.
        if (GetSvcStatus(pszService, &dwState)) {
            if (dwState == dwWanted) return 1;
        } else {
            DBGPRINT(L"IsStarted:Service did not exist!");
        }
        // The time-out is checked after the look and before the sleep, so the last look is never
        // followed by a needless sleep.
        if (StartWaitIsOver(&dwStart, dwTimeout)) return 0;
        DBGPRINT(L"IsStarted:Service is not started.ID %s sleep=%d status=%d. ", pszService ? pszService : L"",
                 dwInterval, dwState);
        // A zero interval would look again without letting time pass.
        Sleep(dwInterval ? dwInterval : 1);
    }
}

int CSvcCtrl::WaitForRunning(LPCWSTR pszService, DWORD dwInterval, DWORD dwTimeout) {
    return IsStarted(pszService, SERVICE_RUNNING, dwInterval, dwTimeout);
}

int CSvcCtrl::IsExist(LPCWSTR pszService) {
    // The same text serves the open and the logs, so a null name is never printed.
    LPCWSTR pszName = pszService ? pszService : L"";
    CScmHandles h(L"IsExist:CloseServiceHandle-Service", L"IsExist:CloseServiceHandle-ServiceControlManger");
    h.m_hMgr = OpenSCManagerW(NULL, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    if (!h.m_hMgr) {
        DBGPRINT(L"IsExist:OpenSCManager() %s Error %d", pszName, GetLastError());
        return 0;
    }
    // Being able to open the service answers the question; its status is never read.
    h.m_hSvc = OpenServiceW(h.m_hMgr, pszName, SERVICE_QUERY_STATUS);
    if (!h.m_hSvc) {
        DBGPRINT(L"IsExist:OpenService() %s Error %d", pszName, GetLastError());
        return 0;
    }
    DBGPRINT(L"IsExist:Found service %s", pszName);
    return 1;
}

int CSvcCtrl::RunNetCmd(int nOperation, LPCWSTR pszService, DWORD dwWait) {
    DBGPRINT(L"RunNetCmd()");
    WCHAR szPath[MAX_PATH];
    // GetEnvironmentVariableW returns 0 when the variable is missing and the size it needs when
    // the buffer is too small, so either value leaves szPath unusable.
    DWORD cch = GetEnvironmentVariableW(L"SystemRoot", szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH || FAILED(StringCchCatW(szPath, MAX_PATH, kNetExe)) ||
        GetFileAttributesW(szPath) == INVALID_FILE_ATTRIBUTES) {
        // In those two cases the buffer holds no complete path, so it is emptied before it is
        // logged; after a failed append or a missing file, the path is logged as it was built.
        if (cch == 0 || cch >= MAX_PATH) szPath[0] = 0;
        DBGPRINT(L"CSvcCtrl::RunNetCmd() Error can not find net.exe = %s", szPath);
        return 0;
    }
    // An empty name is refused just as a null one is.
    if (!pszService || !pszService[0]) {
        DBGPRINT(L"CSvcCtrl::RunNetCmd() Error no service name");
        return 0;
    }
    // The path quoted, as the folder may hold blanks; a name with blanks quoted too.
    WCHAR szCmd[MAX_PATH * 2];
    // For a service named My Svc the command reads "C:\Windows\System32\net.exe" start "My Svc";
    // for Spooler it ends in start Spooler, with no quotes.
    int bQuoteName = wcschr(pszService, L' ') != NULL;
    // StringCchPrintfW fails when the command would not fit in MAX_PATH * 2 characters, and that
    // failure is reported as a name that is too long.
    if (FAILED(StringCchPrintfW(szCmd, MAX_PATH * 2, bQuoteName ? L"\"%s\"%s\"%s\"" : L"\"%s\"%s%s", szPath,
                                nOperation == SVCCTRL_NET_START ? L" start " : L" stop ", pszService))) {
        DBGPRINT(L"CSvcCtrl::RunNetCmd() Error the service name is too long");
        return 0;
    }
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    // szCmd is a writable array, as CreateProcessW requires of its command line; CREATE_NO_WINDOW
    // keeps net.exe's console from showing.
    if (!CreateProcessW(szPath, szCmd, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        DBGPRINT(L"CSvcCtrl::RunNetCmd()  CreateProcess() - Error! %d", GetLastError());
        return 0;
    }
    // The result of the wait is not checked. After a time-out the process is still running, and
    // the exit code read next is STILL_ACTIVE.
    WaitForSingleObject(pi.hProcess, dwWait);
    DWORD dwExit = 0;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    // Both handles that CreateProcessW returned are closed; a process that has not ended keeps
    // running.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DBGPRINT(L"CSvcCtrl::RunNetCmd() CreateProcess - ExitCode is %d", dwExit);
    return 1;
}

SC_HANDLE CSvcCtrl::OpenForChange(LPCWSTR pszService, DWORD dwAccess, SC_HANDLE* phManager) {
    *phManager = OpenSCManagerW(NULL, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    if (!*phManager) {
        DBGPRINT(L"OpenSCManager failed (%d)\n", GetLastError());
        return NULL;
    }
    SC_HANDLE hSvc = OpenServiceW(*phManager, pszService ? pszService : L"", dwAccess);
    if (!hSvc) {
        DBGPRINT(L"OpenService failed (%d)\n", GetLastError());
        CloseServiceHandle(*phManager);
        *phManager = NULL;
    }
    return hSvc;
}

namespace {

// The start type change of EnableSvc and DisableSvc.
int ChangeStart(SC_HANDLE hSvc, DWORD dwStart, LPCWSTR pszSuccess) {
    // SERVICE_NO_CHANGE for the type and the error control, and NULL for every string and the
    // password, leave everything but the start type as it was.
    if (!ChangeServiceConfigW(hSvc, SERVICE_NO_CHANGE, dwStart, SERVICE_NO_CHANGE, NULL, NULL, NULL, NULL, NULL, NULL,
                              NULL)) {
        DBGPRINT(L"ChangeServiceConfig failed (%d)\n", GetLastError());
        return 0;
    }
    DBGPRINT(pszSuccess);
    return 1;
}

// Called only after OpenForChange has returned a service handle, so both handles are open.
void CloseBoth(SC_HANDLE hSvc, SC_HANDLE hMgr) {
    CloseServiceHandle(hSvc);
    CloseServiceHandle(hMgr);
}

}  // namespace

int CSvcCtrl::EnableSvc(LPCWSTR pszService) {
    SC_HANDLE hMgr = NULL;
    // SERVICE_CHANGE_CONFIG is the one right that ChangeServiceConfigW needs.
    SC_HANDLE hSvc = OpenForChange(pszService, SERVICE_CHANGE_CONFIG, &hMgr);
    if (!hSvc) return 0;
    // The result is kept so that the handles are closed whether the change worked or not.
    int nResult = ChangeStart(hSvc, SERVICE_DEMAND_START, L"Service enabled successfully.\n");
    CloseBoth(hSvc, hMgr);
    return nResult;
}

int CSvcCtrl::DisableSvc(LPCWSTR pszService) {
    SC_HANDLE hMgr = NULL;
    SC_HANDLE hSvc = OpenForChange(pszService, SERVICE_CHANGE_CONFIG, &hMgr);
    if (!hSvc) return 0;
    int nResult = ChangeStart(hSvc, SERVICE_DISABLED, L"Service disabled successfully.\n");
    CloseBoth(hSvc, hMgr);
    return nResult;
}

int CSvcCtrl::ChangeDisplayName(LPCWSTR pszService, LPCWSTR pszDisplayName) {
    // Refused before anything is opened, because ChangeServiceConfigW takes a NULL display name as
    // "no change" and would report success without changing anything.
    if (!pszDisplayName) return 0;
    SC_HANDLE hMgr = NULL;
    SC_HANDLE hSvc = OpenForChange(pszService, SERVICE_CHANGE_CONFIG, &hMgr);
    if (!hSvc) return 0;
    int nResult = 1;
    if (!ChangeServiceConfigW(hSvc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, NULL, NULL, NULL, NULL,
                              NULL, NULL, pszDisplayName)) {
        DBGPRINT(L"ChangeServiceConfig failed (%d)\n", GetLastError());
        nResult = 0;
    }
    CloseBoth(hSvc, hMgr);
    return nResult;
}

int CSvcCtrl::ChangeDescription(LPCWSTR pszService, LPCWSTR pszDescription) {
    SC_HANDLE hMgr = NULL;
    SC_HANDLE hSvc = OpenForChange(pszService, SERVICE_CHANGE_CONFIG, &hMgr);
    if (!hSvc) return 0;
    SERVICE_DESCRIPTIONW desc;
    // The structure's field is not const, hence the cast; a null description becomes an empty one.
    desc.lpDescription = const_cast<LPWSTR>(pszDescription ? pszDescription : L"");
    int nResult = 1;
    if (ChangeServiceConfig2W(hSvc, SERVICE_CONFIG_DESCRIPTION, &desc)) {
        DBGPRINT(L"Service description updated successfully.\n");
    } else {
        DBGPRINT(L"ChangeServiceConfig2 failed\n");
        nResult = 0;
    }
    CloseBoth(hSvc, hMgr);
    return nResult;
}

int CSvcCtrl::DeleteSvc(LPCWSTR pszService) {
    SC_HANDLE hMgr = NULL;
    // DELETE is the only right that DeleteService needs.
    SC_HANDLE hSvc = OpenForChange(pszService, DELETE, &hMgr);
    if (!hSvc) return 0;
    int nResult = 1;
    // Deletion only marks the service; it leaves the database once every handle to it is closed,
    // including the one closed just below.
    if (DeleteService(hSvc)) {
        DBGPRINT(L"Service deleted successfully\n");
    } else {
        DBGPRINT(L"DeleteService failed (%d)\n", GetLastError());
        nResult = 0;
    }
    CloseBoth(hSvc, hMgr);
    return nResult;
}
