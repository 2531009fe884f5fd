// Path macros of the setup script: a name between two percent signs, replaced by the
// program's own values or by the environment variable of that name.
#include "SetupCtrl.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>

#include "DbgMac.h"
#include "NetDevCtrl.h"
#include "ScriptRead.h"
#include "SetupEnv.h"

namespace {

// The work area of one replacement pass: the longest text a caller hands in.
const DWORD kWorkCch = 4096;

// Copies at most cchOut - 1 characters and terminates the result; a null source gives an empty
// string.
void CopyCut(LPWSTR pszOut, DWORD cchOut, LPCWSTR pszIn) {
    if (!cchOut) return;
    lstrcpynW(pszOut, pszIn ? pszIn : L"", (int)cchOut);
}

}  // namespace

// Takes the first character of pszMark and returns the text between its first two occurrences, so
// "a%TEMP%\b" gives "TEMP" and "%%" gives an empty name. pszName must hold SETUP_TEXT_CCH
// characters; a longer name is cut to fit.
int CSetupCtrl::FindMacroName(LPCWSTR pszText, LPCWSTR pszMark, LPWSTR pszName) {
    if (!pszText || !pszMark || !pszMark[0] || !pszName) return 0;
    LPCWSTR pFirst = wcschr(pszText, pszMark[0]);
    if (!pFirst) return 0;
    LPCWSTR pSecond = wcschr(pFirst + 1, pszMark[0]);
    if (!pSecond) return 0;
    size_t n = (size_t)(pSecond - pFirst - 1);
    if (n > SETUP_TEXT_CCH - 1) n = SETUP_TEXT_CCH - 1;
    memcpy(pszName, pFirst + 1, n * sizeof(WCHAR));
    pszName[n] = 0;
    return 1;
}

// Replaces every occurrence of pszToken in one left-to-right scan into a work copy of the same
// size, so a value that contains the token is not scanned again. The text is changed only when at
// least one occurrence was found, which is also the return value.
int CSetupCtrl::ReplaceAll(LPWSTR pszText, DWORD cchText, LPCWSTR pszToken, LPCWSTR pszValue, int* pbCut) {
    if (!pszText || !cchText || !pszToken || !pszToken[0]) return 0;
    if (!pszValue) pszValue = L"";
    size_t nToken = wcslen(pszToken);
    size_t nValue = wcslen(pszValue);
    LPWSTR pszWork = (LPWSTR)malloc(cchText * sizeof(WCHAR));
    if (!pszWork) return 0;
    size_t out = 0;
    const size_t cap = cchText - 1;
    int bReplaced = 0;
    int bCut = 0;
    LPCWSTR p = pszText;
    while (*p && out < cap) {
        if (wcsncmp(p, pszToken, nToken) == 0) {
            size_t n = nValue < cap - out ? nValue : cap - out;
            if (n < nValue) bCut = 1;
            memcpy(pszWork + out, pszValue, n * sizeof(WCHAR));
            out += n;
            p += nToken;
            bReplaced = 1;
        } else {
            pszWork[out++] = *p++;
        }
    }
    // Text left unread after the buffer filled means the end of the original was dropped.
    if (*p) bCut = 1;
    pszWork[out] = 0;
    // *pbCut is only ever set, never cleared, so a caller can gather truncation over several
    // calls.
    if (pbCut && bReplaced && bCut) *pbCut = 1;
    // out is at most cchText - 1, so the terminator always fits in the caller's buffer.
    if (bReplaced) memcpy(pszText, pszWork, (out + 1) * sizeof(WCHAR));
    free(pszWork);
    return bReplaced;
}

// Tokens are matched without regard to case; the fixed names come first and anything else is read
// from the environment, where an unset variable gives an empty value. Every path returns 1, with
// an empty value where nothing was found.
int CSetupCtrl::MacroValue(LPCWSTR pszToken, LPCWSTR pszName, LPWSTR pszValue, DWORD cchValue) {
    pszValue[0] = 0;
    if (lstrcmpiW(pszToken, L"%ExecuteDir%") == 0) {
        CopyCut(pszValue, cchValue, g_pSetupEnv ? g_pSetupEnv->GetShortProgramFolder() : L"");
        size_t n = wcslen(pszValue);
        // Dropping one trailing backslash lets the script write "%ExecuteDir%\file" and get a
        // single separator.
        if (n > 0 && pszValue[n - 1] == L'\\') pszValue[n - 1] = 0;
        return 1;
    }
    if (lstrcmpiW(pszToken, L"%NetInstanceGUID%") == 0) {
        CopyCut(pszValue, cchValue, g_pNetDevCtrl ? g_pNetDevCtrl->GetNetCfgInstanceId() : L"");
        return 1;
    }
    if (lstrcmpiW(pszToken, L"%DevInstanceID%") == 0) {
        CopyCut(pszValue, cchValue, m_DevCtrl.GetDevInstanceId());
        return 1;
    }
    int nFolder = -1;
    if (lstrcmpiW(pszToken, L"%CSIDL_COMMON_PROGRAMS%") == 0)
        nFolder = CSIDL_COMMON_PROGRAMS;
    else if (lstrcmpiW(pszToken, L"%CSIDL_COMMON_STARTMENU%") == 0)
        nFolder = CSIDL_COMMON_STARTMENU;
    if (nFolder >= 0) {
        WCHAR szPath[MAX_PATH];
        szPath[0] = 0;
        // A folder that cannot be resolved leaves the value empty.
        if (SUCCEEDED(SHGetFolderPathW(NULL, nFolder, NULL, SHGFP_TYPE_CURRENT, szPath)))
            CopyCut(pszValue, cchValue, szPath);
        return 1;
    }
    CopyCut(pszValue, cchValue, _wgetenv(pszName));
    return 1;
}

// Returns 0 when any replacement cut the text, or when the value buffer cannot be allocated; a cut
// text is still left in the buffer, cut.
int CSetupCtrl::ExpandMacros(LPWSTR pszText, DWORD cchText) {
    if (!pszText || !cchText) return 0;
    // Forcing a terminator at the end guarantees the scans below stop inside the buffer.
    pszText[cchText - 1] = 0;
    WCHAR szName[SETUP_TEXT_CCH];
    // Two more characters than a name so the percent signs around a name of the longest length
    // still fit.
    WCHAR szToken[SETUP_TEXT_CCH + 2];
    LPWSTR pszValue = (LPWSTR)malloc(kWorkCch * sizeof(WCHAR));
    if (!pszValue) return 0;
    int bCut = 0;
    // Each pass starts again at the first percent pair; a value that brings a pair back
    // could go on for ever, so the passes are counted.
    for (int nPass = 0; nPass < SETUP_MACRO_MAX_PASSES; ++nPass) {
        if (!FindMacroName(pszText, L"%", szName)) break;
        wnsprintfW(szToken, SETUP_TEXT_CCH + 2, L"%%%s%%", szName);
        MacroValue(szToken, szName, pszValue, kWorkCch);
        // Stops when the pair found does not occur as a token, which also ends the loop on text
        // with a lone percent sign.
        if (!ReplaceAll(pszText, cchText, szToken, pszValue, &bCut)) break;
    }
    free(pszValue);
    return !bCut;
}

// Reads one value whole and, when bExpand is set, expands its macros in the same buffer. On either
// failure it logs the key, empties pszOut and returns 0, so a caller never goes on with a partial
// value.
int CSetupCtrl::ReadWhole(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszKey, LPCWSTR pszDefault, LPWSTR pszOut,
                          DWORD cchOut, int bExpand) {
    if (!script::ReadFits(pszIni, pszSection, pszKey, pszDefault, pszOut, cchOut)) {
        DBGPRINT(L"Error [%s] %s is longer than %d characters.", pszSection, pszKey, (int)cchOut - 1);
        pszOut[0] = 0;
        return 0;
    }
    if (bExpand && !ExpandMacros(pszOut, cchOut)) {
        DBGPRINT(L"Error [%s] %s is longer than %d characters with its macros.", pszSection, pszKey, (int)cchOut - 1);
        pszOut[0] = 0;
        return 0;
    }
    return 1;
}
