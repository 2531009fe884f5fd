// The setup program's entry and exit: the global objects, the command-line switches, the
// decrypted script, the single-instance mutex, kernel32's WOW64 entries and the run of
// [INIT]; the one exit routine; the restart from the temporary folder; the hidden main
// window and its About box.
#include <windows.h>

#include <string.h>
#include <shlwapi.h>

#include <new>

#include "CryptCtrl.h"
#include "DbgMac.h"
#include "ModemCtrl.h"
#include "NetDevCtrl.h"
#include "SetupCtrl.h"
#include "SetupEnv.h"
#include "SetupExec.h"
#include "SetupGlobals.h"
#include "SetupPlatform.h"
#include "resource.h"

#define SETUP_TITLE_CCH 100
#define SETUP_EXIT_WINDOW 1
#define SETUP_EXIT_KERNEL32 2
// Used both when the environment object could not be created and when the script cannot be
// decrypted or holds no section.
#define SETUP_EXIT_NO_SCRIPT 46
// The decrypt error logged for a file that decrypted without error but holds no section:
// not a script (random bytes, the wrong key, an empty file). The cipher's own codes are 1 to 5.
#define SETUP_DECRYPT_NO_SECTION 6
// Every failure of RunMyselfFromTempFolder returns this code, and SetupWinMain also uses it when
// no setup controller exists.
#define SETUP_EXIT_RESTART_FAILED 91

// Cleared at start and on exit; nothing in these files sets it otherwise.
int g_bWowFlag = 0;
HMODULE g_hKernel32 = NULL;
// These stay null until SetupWinMain binds them and are cleared again in SetupExit; GetProcAddress
// returns null for any name kernel32 does not export, so callers must check each before use.
PFN_IsWow64Process g_pfnIsWow64Process = NULL;
PFN_Wow64DisableWow64FsRedirection g_pfnWow64DisableWow64FsRedirection = NULL;
PFN_Wow64RevertWow64FsRedirection g_pfnWow64RevertWow64FsRedirection = NULL;
PFN_Wow64EnableWow64FsRedirection g_pfnWow64EnableWow64FsRedirection = NULL;
// Zeroed at the start of SetupWinMain; its text receives PRODUCT_NAME from [PARAMS].
SetupDlgDesc g_SetupDlgDesc;

namespace {

HINSTANCE g_hInst = NULL;
WCHAR g_szTitle[SETUP_TITLE_CCH];
WCHAR g_szWindowClass[SETUP_TITLE_CCH];

// A GetProcAddress result as the entry's own type.
template <class T>
T BindEntry(HMODULE hModule, LPCSTR pszName) {
    // Passing through a plain function pointer type converts the FARPROC to the entry's pointer
    // type without a direct cast between unrelated function types.
    return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(GetProcAddress(hModule, pszName)));
}

// wcsstr is case-sensitive, so each switch is listed in the spellings it accepts; a substring
// match also makes "/encryptx" count as "/encrypt".
int ArgumentsHold(LPCWSTR a, LPCWSTR b, LPCWSTR c) {
    LPCWSTR pszArgs = g_pSetupEnv ? g_pSetupEnv->GetArguments() : L"";
    return wcsstr(pszArgs, a) || wcsstr(pszArgs, b) || wcsstr(pszArgs, c);
}

// Whether a decrypted script holds at least one section (a script without [INIT] still
// does, and runs as one whose [INIT] is empty).
int HoldsSection(LPCWSTR pszIni) {
    WCHAR szNames[64];
    // 64 characters are enough here because only whether any name came back is tested, not the
    // names.
    return GetPrivateProfileSectionNamesW(szNames, 64, pszIni) > 0;
}

INT_PTR CALLBACK AboutProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        // The dialog ends with the id of the button pressed.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            SetupEndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT: SetupDialogBox(g_hInst, IDD_ABOUTBOX, hWnd, AboutProc); return 0;
        case IDM_EXIT: DestroyWindow(hWnd); return 0;
        default: break;
        }
        break;
    // Begin and end painting with nothing drawn validates the region, so the hidden window does
    // not receive WM_PAINT again and again.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    // Posts the quit message for whatever message loop runs this window.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void RegisterMainClass(HINSTANCE hInstance) {
    WNDCLASSEXW wc;
    memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_SETUP));
    wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    // The class name comes from a string resource, so SetupWinMain must load g_szWindowClass
    // before calling this; a failed registration shows up as CreateWindowExW failing.
    wc.lpszMenuName = MAKEINTRESOURCEW(IDC_SETUP);
    wc.lpszClassName = g_szWindowClass;
    wc.hIconSm = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_SMALL));
    RegisterClassExW(&wc);
}

// The five global objects, in their order; a failed allocation leaves its pointer null.
void CreateGlobalObjects() {
    g_pSetupEnv = new (std::nothrow) CSetupEnv();
    if (g_pSetupEnv) {
        // The environment object also serves as the setup context and the debug log host, so these
        // two pointers alias it and are not deleted on their own.
        g_pSetupContext = g_pSetupEnv;
        g_pDebugLogHost = g_pSetupEnv;
    }
    g_pDebugCtrl = new (std::nothrow) CDebugCtrl();
    g_pNetDevCtrl = new (std::nothrow) CNetDevCtrl();
    g_pModemCtrl = new (std::nothrow) CModemCtrl();
    g_pSetupCtrl = new (std::nothrow) CSetupCtrl();
}

}  // namespace

// Frees kernel32 and clears the bound entries, deletes the decrypted script so it does not stay on
// disk, then deletes the objects in reverse order of creation and ends the process; it never
// returns.
void SetupExit(UINT uCode) {
    if (g_hKernel32) {
        FreeLibrary(g_hKernel32);
        g_hKernel32 = NULL;
    }
    g_pfnIsWow64Process = NULL;
    g_pfnWow64DisableWow64FsRedirection = NULL;
    g_pfnWow64RevertWow64FsRedirection = NULL;
    g_pfnWow64EnableWow64FsRedirection = NULL;
    if (g_pSetupEnv) {
        LPCWSTR pszTemp = g_pSetupEnv->GetTempIniPath();
        if (pszTemp[0] && PathFileExistsW(pszTemp)) DeleteFileW(pszTemp);
    }
    delete g_pSetupCtrl;
    g_pSetupCtrl = NULL;
    delete g_pModemCtrl;
    g_pModemCtrl = NULL;
    delete g_pNetDevCtrl;
    g_pNetDevCtrl = NULL;
    delete g_pDebugCtrl;
    g_pDebugCtrl = NULL;
    // The aliases are cleared before the environment object is deleted so nothing reaches them
    // afterwards.
    g_pDebugLogHost = NULL;
    g_pSetupContext = NULL;
    delete g_pSetupEnv;
    g_pSetupEnv = NULL;
    g_bWowFlag = 0;
    ExitProcess(uCode);
}

// Copies the program and its encrypted script into the temporary folder as a .exe and a .dat of
// the same base name and starts the copy there. Returns 0 once the process starts, otherwise
// SETUP_EXIT_RESTART_FAILED, which the caller passes to SetupExit.
unsigned CSetupCtrl::RunMyselfFromTempFolder() {
    WCHAR szFolder[MAX_PATH];
    WCHAR szName[MAX_PATH];
    WCHAR szCopy[MAX_PATH];
    WCHAR szScriptCopy[MAX_PATH];
    szFolder[0] = szName[0] = 0;
    DWORD n = GetTempPathW(MAX_PATH, szFolder);
    // A result of MAX_PATH or more is the buffer size that would be needed, meaning the path did
    // not fit.
    if (n == 0 || n >= MAX_PATH) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() GetTempPath() ERROR : %s", szFolder);
        return SETUP_EXIT_RESTART_FAILED;
    }
    // With a nonzero unique number the API only builds the name from it and neither creates the
    // file nor checks that it is free, so every run uses the same name and the copies below
    // overwrite any earlier ones.
    if (!GetTempFileNameW(szFolder, L"zup", 6248, szName)) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() GetTempFileName() ERROR : %s", szName);
        return SETUP_EXIT_RESTART_FAILED;
    }
    lstrcpynW(szCopy, szName, MAX_PATH);
    lstrcpynW(szScriptCopy, szName, MAX_PATH);
    // Both copies share the base name, so the started copy can find its script beside it by
    // extension.
    if (!PathRenameExtensionW(szCopy, L".exe") || !PathRenameExtensionW(szScriptCopy, L".dat")) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() GetTempFileName() ERROR : %s", szName);
        return SETUP_EXIT_RESTART_FAILED;
    }
    LPCWSTR pszProgram = g_pSetupEnv ? g_pSetupEnv->GetProgramPath() : L"";
    LPCWSTR pszScript = g_pSetupEnv ? g_pSetupEnv->GetEncryptedScriptPath() : L"";
    if (!CopyFileW(pszProgram, szCopy, FALSE)) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() CopyFile() ERROR : %s->%s %d", pszProgram, szCopy,
                 (int)GetLastError());
        return SETUP_EXIT_RESTART_FAILED;
    }
    if (!CopyFileW(pszScript, szScriptCopy, FALSE)) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() CopyFile() ERROR : %s->%s %d", pszScript, szScriptCopy,
                 (int)GetLastError());
        return SETUP_EXIT_RESTART_FAILED;
    }
    // The copy is named as the application and quoted in the command line, so that a
    // blank in the temporary folder's path cannot start another program.
    WCHAR szCommandLine[MAX_PATH + 2];
    wnsprintfW(szCommandLine, MAX_PATH + 2, L"\"%s\"", szCopy);
    // The temporary folder is also the new process's working folder.
    if (!SetupStartProgram(szCopy, szCommandLine, szFolder)) {
        DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() CreateProcess Error %d.", (int)GetLastError());
        return SETUP_EXIT_RESTART_FAILED;
    }
    DBGPRINT(L"CSetupCtrl::RunMyselfFromTempFolder() CreateProcess Success.%s", szCopy);
    return 0;
}

// Runs the steps in a fixed order: window, objects, switches, decryption, optional restart,
// single-instance check, kernel32 entries, [INIT] settings and finally the [INIT] section. Every
// path ends in SetupExit.
int WINAPI SetupWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
    g_hInst = hInstance;
    memset(&g_SetupDlgDesc, 0, sizeof(g_SetupDlgDesc));
    SetupLoadString(hInstance, IDS_APP_TITLE, g_szTitle, SETUP_TITLE_CCH);
    SetupLoadString(hInstance, IDC_SETUP, g_szWindowClass, SETUP_TITLE_CCH);
    RegisterMainClass(hInstance);

    g_bWowFlag = 0;
    CreateGlobalObjects();

    HWND hWnd = CreateWindowExW(0, g_szWindowClass, g_szTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                NULL, NULL, hInstance, NULL);
    if (!hWnd) SetupExit(SETUP_EXIT_WINDOW);
    ShowWindow(hWnd, SW_HIDE);

    if (!g_pSetupEnv) SetupExit(SETUP_EXIT_NO_SCRIPT);
    CCryptCtrl crypt;
    // Encrypt mode writes the encrypted script from the plain one and exits without running
    // anything.
    if (ArgumentsHold(L"/encrypt", L"/Encrypt", L"/ENCRYPT")) {
        int nResult = crypt.EncryptFile(g_pSetupEnv->GetScriptPath(), g_pSetupEnv->GetEncryptedScriptPath(),
                                        CRYPT_PASS_PHRASE, 1);
        if (nResult != 0) {
            DBGPRINT(L"Encrypt mode Error %d", nResult);
            SetupMessageBox(NULL, L"Encrypt Failed.", L"ERROR", MB_ICONERROR);
            SetupExit(1);
        }
        DBGPRINT(L"Encrypt mode completed.");
        SetupExit(0);
    }
    // Decrypt mode writes the plain script back from the encrypted one and exits; its error code
    // is logged and shown as a message box.
    if (ArgumentsHold(L"/decrypt", L"/Decrypt", L"/DECRYPT")) {
        int nResult = crypt.EncryptFile(g_pSetupEnv->GetEncryptedScriptPath(), g_pSetupEnv->GetScriptPath(),
                                        CRYPT_PASS_PHRASE, 0);
        if (nResult != 0) {
            DBGPRINT(L"Decrypt mode Error %d", nResult);
            SetupMessageBox(NULL, L"Decrypt Failed.", L"ERROR", MB_ICONERROR);
            SetupExit(1);
        }
        DBGPRINT(L"Decrypt mode completed.");
        SetupExit(1);
    }
    int nDecrypt =
        crypt.EncryptFile(g_pSetupEnv->GetEncryptedScriptPath(), g_pSetupEnv->GetTempIniPath(), CRYPT_PASS_PHRASE, 0);
    // A decrypt that reports success but yields no section is treated as a failed decrypt.
    if (nDecrypt == 0 && !HoldsSection(g_pSetupEnv->GetTempIniPath())) nDecrypt = SETUP_DECRYPT_NO_SECTION;
    if (nDecrypt != 0) {
        DBGPRINT(L"Decrypt ini file Error %d", nDecrypt);
        SetupExit(SETUP_EXIT_NO_SCRIPT);
    }
    // From here on every read uses the decrypted copy, which SetupExit deletes.
    if (PathFileExistsW(g_pSetupEnv->GetTempIniPath())) g_pSetupEnv->SetScriptPath(g_pSetupEnv->GetTempIniPath());
    LPCWSTR pszScript = g_pSetupEnv->GetScriptPath();

    // The restart check comes after decryption, so a file that is not a valid script is never
    // copied, and the decrypted copy is deleted on this exit too.
    if (ArgumentsHold(L"/runtemp", L"/Runtemp", L"-RUNTEMP"))
        SetupExit(g_pSetupCtrl ? g_pSetupCtrl->RunMyselfFromTempFolder() : SETUP_EXIT_RESTART_FAILED);

    WCHAR szValue[SETUP_ITEM_CCH];
    GetPrivateProfileStringW(L"INIT", L"MY_MUTEX", L"", szValue, SETUP_ITEM_CCH, pszScript);
    if (szValue[0]) g_pSetupEnv->SetMutexName(szValue);
    DBGPRINT(L"MY_MUTEX : %s", g_pSetupEnv->GetMutexName());
    // The handle stays open until the process ends.
    HANDLE hMutex = CreateMutexW(NULL, FALSE, g_pSetupEnv->GetMutexName());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        DBGPRINT(L"Error to avoid execute doubly");
        SetupExit(1);
    }
    (void)hMutex;

    // Kernel32 is loaded before any [INIT] work because the WOW64 entries bound below are read
    // through the global pointers.
    g_hKernel32 = LoadLibraryW(L"Kernel32.dll");
    if (!g_hKernel32) {
        DBGPRINT(L"Not found Kernel32.dll");
        SetupExit(SETUP_EXIT_KERNEL32);
    }
    g_pfnIsWow64Process = BindEntry<PFN_IsWow64Process>(g_hKernel32, "IsWow64Process");
    g_pfnWow64DisableWow64FsRedirection =
        BindEntry<PFN_Wow64DisableWow64FsRedirection>(g_hKernel32, "Wow64DisableWow64FsRedirection");
    g_pfnWow64RevertWow64FsRedirection =
        BindEntry<PFN_Wow64RevertWow64FsRedirection>(g_hKernel32, "Wow64RevertWow64FsRedirection");
    g_pfnWow64EnableWow64FsRedirection =
        BindEntry<PFN_Wow64EnableWow64FsRedirection>(g_hKernel32, "Wow64EnableWow64FsRedirection");

    GetPrivateProfileStringW(L"INIT", L"FORCE_REGION", L"", szValue, SETUP_ITEM_CCH, pszScript);
    if (szValue[0]) {
        g_pSetupEnv->SetForcedRegion(szValue);
        DBGPRINT(L"FORCE REGION MODE!! Version=%s Region=%s", g_pSetupEnv->GetOEMString(),
                 g_pModemCtrl ? g_pModemCtrl->GetRegion() : L"");
    }
    // Bits set in RETURN_MASK are cleared from the section's result: a result of 0x103 with mask
    // 0x100 exits with 0x3; RETURN_CMD is handed to ExecuteSection.
    UINT uReturnMask = GetPrivateProfileIntW(L"INIT", L"RETURN_MASK", 0, pszScript);
    int nReturnCmd = (int)GetPrivateProfileIntW(L"INIT", L"RETURN_CMD", 0, pszScript);

    GetPrivateProfileStringW(L"PARAMS", L"PRODUCT_NAME", L"", szValue, SETUP_ITEM_CCH, pszScript);
    if (szValue[0]) {
        lstrcpynW(g_SetupDlgDesc.text, szValue, (int)(sizeof(g_SetupDlgDesc.text) / sizeof(g_SetupDlgDesc.text[0])));
        DBGPRINT(L"Get Parameter PRODUCT_NAME=%s ", szValue);
    }

    unsigned uResult = ExecuteSection(L"INIT", nReturnCmd);
    UINT uExit = uResult & ~uReturnMask;
    DBGPRINT(L"Return Code=0x%x\n", uExit);
    SetupExit(uExit);
    // Not reached, since SetupExit ends the process.
    return (int)uExit;
}
