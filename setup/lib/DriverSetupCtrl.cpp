/*
 * Loads the driver-package library once at construction, binds five of its entry points, and lets
 * Run call one of them on an INF file chosen by an option: preinstall, install, uninstall or
 * stored-path lookup. A relative INF path is resolved against the setup context's short program
 * folder first. Run installs the static LogCallback just before the operation and removes it just
 * after, so library log events reach DBGPRINT only during that call. GetErrorText writes into a
 * member buffer, so each call overwrites the text an earlier call returned.
 */
#include "DriverSetupCtrl.h"

#include <shlwapi.h>

#include "DbgMac.h"
#include "SetupContext.h"

namespace {

// Casts through void* to the requested function-pointer type; a missing export gives NULL, which
// IsAvailable later rejects.
template <class T>
T Bind(HMODULE h, const char* pszName) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(h, pszName)));
}

struct ErrorText {
    DWORD dwCode;
    LPCWSTR pszText;
};

// Result codes with their log texts; a code not listed here makes GetErrorText return an empty
// string.
const ErrorText kErrorTexts[] = {
    {0, L"Success."},
    {2, L"Error File not found."},
    {5, L"Error Access Denied."},
    {10, L"Error Windows does not support."},
    {14, L"Error out of memory."},
    {32, L"Error ERROR_SHARING_VIOLATION."},
    {87, L"Error parameter is invalid."},
    {123, L"Error inf fiel path is invalid name."},
    {206, L"Error ERROR_FILENAME_EXCED_RANGE."},
    {1603, L"Error install/unisntall failed."},
    {1630, L"Error driver package tyep is not supported."},
    {0x80092003, L"Error CAN file was not found."},
    {0xE0000300, L"Error ERROR_DEPENDENT_APPLICATIONS_EXIST."},
    {0xE0000302, L"Error Can not find inf file in drivers store."},
};

}  // namespace

CDriverSetupCtrl::CDriverSetupCtrl()
    : m_hLibrary(NULL),
      m_pfnPreinstall(NULL),
      m_pfnUninstall(NULL),
      m_pfnInstall(NULL),
      m_pfnGetPath(NULL),
      m_pfnSetLogCallback(NULL) {
    m_szErrorText[0] = 0;
    // If the load fails, every entry pointer stays NULL and Run returns DRVSETUP_NO_LIBRARY
    // without touching them.
    m_hLibrary = LoadLibraryW(DIFX_LIBRARY_NAME);
    if (!m_hLibrary) return;
    m_pfnPreinstall = Bind<PFN_DriverPackagePreinstallW>(m_hLibrary, DIFX_PREINSTALL_NAME);
    m_pfnInstall = Bind<PFN_DriverPackageInstallW>(m_hLibrary, DIFX_INSTALL_NAME);
    m_pfnUninstall = Bind<PFN_DriverPackageUninstallW>(m_hLibrary, DIFX_UNINSTALL_NAME);
    m_pfnGetPath = Bind<PFN_DriverPackageGetPathW>(m_hLibrary, DIFX_GETPATH_NAME);
    m_pfnSetLogCallback = Bind<PFN_DIFXAPISetLogCallbackW>(m_hLibrary, DIFX_SETLOGCALLBACK_NAME);
}

// Entry pointers bound from the library are no longer callable after FreeLibrary.
CDriverSetupCtrl::~CDriverSetupCtrl() {
    if (m_hLibrary) FreeLibrary(m_hLibrary);
    m_hLibrary = NULL;
}

int CDriverSetupCtrl::IsAvailable() const {
    // Nonzero only when the library and all five entries resolved.
    return m_hLibrary && m_pfnPreinstall && m_pfnInstall && m_pfnUninstall && m_pfnGetPath && m_pfnSetLogCallback;
}

// Static and __cdecl so it can be handed to the library as a plain function pointer; a NULL
// description is logged as empty text.
void __cdecl CDriverSetupCtrl::LogCallback(DIFXAPI_LOG eventType, DWORD, PCWSTR pszDescription, PVOID) {
    DBGPRINT(L"CDriverSetupCtrl: %u, %s\n", (unsigned)eventType, pszDescription ? pszDescription : L"");
}

LPCWSTR CDriverSetupCtrl::GetErrorText(DWORD dwCode) {
    // Cleared first so an unknown code yields "" rather than the previous call's text.
    m_szErrorText[0] = 0;
    for (size_t i = 0; i < sizeof kErrorTexts / sizeof kErrorTexts[0]; ++i) {
        if (kErrorTexts[i].dwCode == dwCode) {
            lstrcpynW(m_szErrorText, kErrorTexts[i].pszText, DRVSETUP_ERROR_TEXT_CCH);
            break;
        }
    }
    return m_szErrorText;
}

DWORD CDriverSetupCtrl::Run(int nOption, LPCWSTR pszInfPath, DWORD dwFlags) {
    // A library without one of its entries is as good as none.
    if (!IsAvailable()) return DRVSETUP_NO_LIBRARY;

    // Stays empty when pszInfPath is NULL or PathAppendW fails, and the empty path is still passed
    // on. Example: folder "C:\\APP" with "drv\\a.inf" becomes "C:\\APP\\drv\\a.inf"; an absolute
    // path is truncated to MAX_PATH - 1 characters.
    WCHAR szPath[MAX_PATH];
    szPath[0] = 0;
    if (pszInfPath && PathIsRelativeW(pszInfPath)) {
        LPCWSTR pszFolder = g_pSetupContext ? g_pSetupContext->GetShortProgramFolder() : L"";
        lstrcpynW(szPath, pszFolder, MAX_PATH);
        if (!PathAppendW(szPath, pszInfPath)) szPath[0] = 0;
    } else if (pszInfPath) {
        lstrcpynW(szPath, pszInfPath, MAX_PATH);
    }
    // A missing file is only logged; the library call still runs and reports its own error.
    if (!PathFileExistsW(szPath)) DBGPRINT(L"CDriverSetupCtrl:Error: Can not find inf  %s", szPath);

    DBGPRINT(L"CDriverSetupCtrl:INFO: Option %d", nOption);
    DBGPRINT(L"CDriverSetupCtrl:INFO: Input file %s", szPath);
    DBGPRINT(L"CDriverSetupCtrl:INFO: Flags 0x%X (%u)", (unsigned)dwFlags, (unsigned)dwFlags);

    // No case returns early, so the callback is always cleared at the end of the switch.
    m_pfnSetLogCallback(&CDriverSetupCtrl::LogCallback, NULL);
    DWORD dwResult = 0;
    BOOL bReboot = FALSE;
    switch (nOption) {
    case DRVSETUP_PREINSTALL:
        DBGPRINT(L"CDriverSetupCtrl: preinstalling driver package.\n");
        dwResult = m_pfnPreinstall(szPath, dwFlags);
        // ERROR_ALREADY_EXISTS is logged as a normal outcome but still returned as a nonzero
        // result.
        if (dwResult == 0)
            DBGPRINT(L"CDriverSetupCtrl: preinstalled package.\n");
        else if (dwResult == ERROR_ALREADY_EXISTS)
            DBGPRINT(L"CDriverSetupCtrl:: package was already in store.\n");
        else
            DBGPRINT(L"CDriverSetupCtrl: failed with error code 0x%X %s\n", (unsigned)dwResult, GetErrorText(dwResult));
        break;
    case DRVSETUP_INSTALL:
        DBGPRINT(L"CDriverSetupCtrl: installing driver package.\n");
        dwResult = m_pfnInstall(szPath, dwFlags, NULL, &bReboot);
        if (dwResult == 0)
            DBGPRINT(L"CDriverSetupCtrl: installed package %s.\n", szPath);
        else if (dwResult == ERROR_NO_MORE_ITEMS)
            DBGPRINT(
                L"CDriverSetupCtrl: All devices found already have a better driver than what is contained in the "
                L"specified inf file. To force an install, use the ForceIfNotBetter flag.\n");
        else if (dwResult == DIFX_ERROR_NO_SUCH_DEVINST)
            DBGPRINT(L"CDriverSetupCtrl: There aren't any live devnodes with the DeviceId contained in the INF.\n");
        else
            DBGPRINT(L"CDriverSetupCtrl: failed with error code 0x%X %s\n", (unsigned)dwResult, GetErrorText(dwResult));
        // bReboot is set only by the install and uninstall calls; it stays FALSE for the other
        // options.
        if (bReboot) DBGPRINT(L"CDriverSetupCtrl: Machine will have to be rebooted to complete install.");
        break;
    case DRVSETUP_UNINSTALL:
        DBGPRINT(L"CDriverSetupCtrl: uninstalling driver package.\n");
        dwResult = m_pfnUninstall(szPath, dwFlags, NULL, &bReboot);
        if (dwResult != 0)
            DBGPRINT(L"CDriverSetupCtrl: uninstall failed with error code 0x%X %s\n", (unsigned)dwResult,
                     GetErrorText(dwResult));
        else
            DBGPRINT(L"CDriverSetupCtrl: uninstalled driver package %s.\n", szPath);
        if (bReboot) DBGPRINT(L"CDriverSetupCtrl: Machine will have to be rebooted to complete uninstall.");
        break;
    case DRVSETUP_GETPATH: {
        DBGPRINT(L"CDriverSetupCtrl: getting driver package path.\n");
        WCHAR szStore[MAX_PATH];
        // Starts at the full capacity of szStore, MAX_PATH.
        DWORD dwSize = MAX_PATH;
        szStore[0] = 0;
        dwResult = m_pfnGetPath(szPath, szStore, &dwSize);
        if (dwResult == 0)
            DBGPRINT(L"CDriverSetupCtrl: INF path is %s\n", szStore);
        else
            DBGPRINT(L"CDriverSetupCtrl: DriverPackageGetPath failed with error code 0x%X %s\n", (unsigned)dwResult,
                     GetErrorText(dwResult));
        break;
    }
    default:
        // An option nobody knows is logged and handles nothing; the result stays 0.
        DBGPRINT(L"CDriverSetupCtrl: invalid command line option /%c.\n", (WCHAR)nOption);
        break;
    }
    m_pfnSetLogCallback(NULL, NULL);
    return dwResult;
}
