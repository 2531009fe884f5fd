// The INI file commands: CHECK_INIFILE tests values of other INI files or fetches one into
// the target path; WRITE_INIFILE writes, increments or decrements values.
#include "SetupCtrl.h"

#include <shlwapi.h>

#include "DbgMac.h"
#include "ProfileCtrl.h"
#include "ScriptRead.h"
#include "SetupEnv.h"

namespace {

// 0, with a log line naming the key and the text emptied, when the value does not fit.
int ReadEntryText(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszFormat, int n, LPWSTR pszOut) {
    // Builds the entry's key from the format and the entry number (format "INI%d_FILE" with n = 3
    // gives "INI3_FILE"), then returns 1 only when the whole value fits in SETUP_TEXT_CCH
    // characters.
    WCHAR szKey[64];
    wsprintfW(szKey, pszFormat, n);
    if (script::ReadFits(pszIni, pszSection, szKey, L"", pszOut, SETUP_TEXT_CCH)) return 1;
    DBGPRINT(L"Error [%s] %s is longer than %d characters.", pszSection, szKey, SETUP_TEXT_CCH - 1);
    pszOut[0] = 0;
    return 0;
}

// Returns 0 when the numbered key is missing, so an entry without INIn_FLAG is read as flag 0.
int ReadEntryInt(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszFormat, int n) {
    WCHAR szKey[64];
    wsprintfW(szKey, pszFormat, n);
    return (int)GetPrivateProfileIntW(pszSection, szKey, 0, pszIni);
}

}  // namespace

// Skips leading blanks and tabs, takes one optional sign and then decimal digits up to the first
// other character, so "  -12abc" gives -12 and empty or non-numeric text gives 0.
int CSetupCtrl::ParseSignedDecimal(LPCWSTR pszText) {
    if (!pszText) return 0;
    LPCWSTR p = pszText;
    while (*p == L' ' || *p == L'\t') ++p;
    int bNegative = 0;
    if (*p == L'+' || *p == L'-') bNegative = *p++ == L'-';
    long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + (*p - L'0');
        // Capping the magnitude at 2^31 while reading keeps any run of digits from overflowing the
        // 64-bit sum and still lets "-2147483648" come out exactly.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (bNegative) value = -value;
    // Only a positive value can pass the int range here: "99999999999" is capped to 2147483648 in
    // the loop and then to 2147483647.
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return (int)value;
}

// Checks entries INI1 to INIn of the section in order and returns 1 only when every one matches; a
// section with INI=0 or no INI key passes at once. The first failure returns 0 without looking at
// later entries.
int CSetupCtrl::CheckInifileFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = (int)GetPrivateProfileIntW(pszSection, L"INI", 0, pszIni);
    int bSource = (int)GetPrivateProfileIntW(pszSection, L"SRCTAR", 0, pszIni);
    int bDest = (int)GetPrivateProfileIntW(pszSection, L"DESTAR", 0, pszIni);
    DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Start count=%d", nCount);
    for (int n = 1; n <= nCount; ++n) {
        WCHAR szFile[SETUP_TEXT_CCH], szSect[SETUP_TEXT_CCH], szKey[SETUP_TEXT_CCH], szRequired[SETUP_TEXT_CCH];
        // The reads are joined with & rather than &&, so all four always run and each value that
        // does not fit is logged and emptied before the entry fails.
        int bWhole = ReadEntryText(pszIni, pszSection, L"INI%d_FILE", n, szFile);
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_SECTION", n, szSect);
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_KEY", n, szKey);
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_VALUE", n, szRequired);
        int nFlag = ReadEntryInt(pszIni, pszSection, L"INI%d_FLAG", n);
        // With SRCTAR set, the file named by the entry is replaced by the current target path as a
        // whole, before macros are expanded.
        if (bSource && g_pSetupEnv) {
            DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Ini file Source change from %s to %s", szFile,
                     g_pSetupEnv->GetTargetPath());
            lstrcpynW(szFile, g_pSetupEnv->GetTargetPath(), SETUP_TEXT_CCH);
        }
        // A file whose macros made it too long fails the check as well as any value that was cut
        // on reading.
        if (!ExpandMacros(szFile, SETUP_TEXT_CCH) || !bWhole) return 0;
        CProfileCtrl profile;
        if (!profile.Open(szFile)) {
            DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Can not find ini file=%s", szFile);
            return 0;
        }
        WCHAR szValue[SETUP_TEXT_CCH];
        szValue[0] = 0;
        // INIn_FLAG only decides the last argument of GetString, whether it is 1. A missing or
        // empty value counts as a mismatch even when the required value is empty too.
        if (!profile.GetString(szSect, szKey, szValue, SETUP_TEXT_CCH, nFlag == 1) || !szValue[0]) {
            DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Missmatch %s(Current Value) vs %s (Required)", szValue,
                     szRequired);
            return 0;
        }
        // With DESTAR set, the first entry whose value is found ends the check with success: the
        // value becomes the target path, INIn_VALUE is not compared and later entries are not
        // read.
        if (bDest) {
            if (g_pSetupEnv) g_pSetupEnv->SetTargetPath(szValue);
            DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Get Value %s to target path", szValue);
            return 1;
        }
        // The comparison is case-sensitive, so "Yes" does not match "yes".
        if (lstrcmpW(szValue, szRequired) != 0) {
            DBGPRINT(L"CSetupCtrl::CheckInifileFromIni:Missmatch %s(Current Value) vs %s (Required)", szValue,
                     szRequired);
            return 0;
        }
    }
    return 1;
}

// Processes entries INI1 to INIn in order, stopping at the first failure; entries already written
// stay written. INIn_FLAG 0 writes INIn_VALUE as is, 1 adds it to the current number and 2
// subtracts it; any other flag writes nothing and counts as success.
int CSetupCtrl::WriteInifileFromIni(LPCWSTR pszIni, LPCWSTR pszSection) {
    int nCount = (int)GetPrivateProfileIntW(pszSection, L"INI", 0, pszIni);
    int bDest = (int)GetPrivateProfileIntW(pszSection, L"DESTAR", 0, pszIni);
    DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:Start count=%d", nCount);
    int bResult = 1;
    for (int n = 1; n <= nCount && bResult; ++n) {
        WCHAR szFile[SETUP_TEXT_CCH], szSect[SETUP_TEXT_CCH], szKey[SETUP_TEXT_CCH], szValue[SETUP_TEXT_CCH];
        int bWhole = ReadEntryText(pszIni, pszSection, L"INI%d_FILE", n, szFile);
        // With DESTAR set, the entry's file is taken as relative to the target path: target
        // "C:\App" and file "conf\a.ini" give "C:\App\conf\a.ini". An empty file name leaves just
        // the target path, and a failed join leaves an empty name.
        if (bDest && g_pSetupEnv) {
            WCHAR szPath[MAX_PATH];
            lstrcpynW(szPath, g_pSetupEnv->GetTargetPath(), MAX_PATH);
            if (szFile[0] && !PathAppendW(szPath, szFile)) szPath[0] = 0;
            lstrcpynW(szFile, szPath, SETUP_TEXT_CCH);
            DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:Ini file destination change to %s ", szFile);
        }
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_SECTION", n, szSect);
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_KEY", n, szKey);
        bWhole &= ReadEntryText(pszIni, pszSection, L"INI%d_VALUE", n, szValue);
        int nFlag = ReadEntryInt(pszIni, pszSection, L"INI%d_FLAG", n);
        // Macros are expanded after the join, so a macro in INIn_FILE is resolved inside the
        // joined path.
        if (!ExpandMacros(szFile, SETUP_TEXT_CCH) || !bWhole) {
            bResult = 0;
            break;
        }
        CProfileCtrl profile;
        if (!profile.Open(szFile)) {
            DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:Can not find ini file=%s", szFile);
            bResult = 0;
            break;
        }
        // Writes go to the path the profile resolved on opening, which may differ from the text in
        // szFile.
        LPCWSTR pszPath = profile.GetFilePath();
        // Without a section or a key the value would land in "[]" or as "=value".
        if ((nFlag == 0 || nFlag == 1 || nFlag == 2) && (!szSect[0] || !szKey[0])) {
            DBGPRINT(nFlag == 0   ? L"CSetupCtrl::WriteInifileFromIni:Override: WriteValue Error %s::%s::%s=%s \n"
                     : nFlag == 1 ? L"CSetupCtrl::WriteInifileFromIni:WriteValue Error %s::%s::%s=%s \n"
                                  : L"CSetupCtrl::WriteInifileFromIni:Decrement:WriteValue Error %s::%s::%s=%s \n",
                     pszPath, szSect, szKey, szValue);
            bResult = 0;
            break;
        }
        // Flag 0 replaces the value whether or not the key existed.
        if (nFlag == 0) {
            if (profile.WriteString(szSect, szKey, szValue, pszPath)) {
                DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:Override: WriteValue Success %s::%s::%s=%s \n", pszPath,
                         szSect, szKey, szValue);
            } else {
                DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:Override: WriteValue Error %s::%s::%s=%s \n", pszPath,
                         szSect, szKey, szValue);
                bResult = 0;
            }
        } else if (nFlag == 1 || nFlag == 2) {
            int bIncrement = nFlag == 1;
            WCHAR szCurrent[SETUP_TEXT_CCH];
            szCurrent[0] = 0;
            // Increment and decrement need an existing, non-empty value; a missing key fails the
            // whole command instead of starting from 0.
            if (!profile.GetString(szSect, szKey, szCurrent, SETUP_TEXT_CCH, 0) || !szCurrent[0]) {
                DBGPRINT(bIncrement ? L"CSetupCtrl::WriteInifileFromIni:GetValue Error %s::%s::%s \n"
                                    : L"CSetupCtrl::WriteInifileFromIni:Decrement:GetValue Error %s::%s::%s \n",
                         pszPath, szSect, szKey);
                bResult = 0;
                break;
            }
            // Both numbers are widened to 64 bits so the sum cannot wrap before it is clamped:
            // current "2147483600" plus "100" gives 2147483647, and current "10" with flag 2 and
            // value "3" writes "7".
            long long current = ParseSignedDecimal(szCurrent);
            long long delta = ParseSignedDecimal(szValue);
            long long next = bIncrement ? current + delta : current - delta;
            if (next > 0x7FFFFFFFLL) next = 0x7FFFFFFFLL;
            if (next < -0x80000000LL) next = -0x80000000LL;
            WCHAR szNew[32];
            // The result is written back as plain decimal, so text after the digits of the old
            // value (such as "10abc") is dropped.
            wsprintfW(szNew, L"%d", (int)next);
            if (profile.WriteString(szSect, szKey, szNew, pszPath)) {
                DBGPRINT(bIncrement ? L"CSetupCtrl::WriteInifileFromIni:Increment:WriteValue Success %s::%s::%s=%s \n"
                                    : L"CSetupCtrl::WriteInifileFromIni:Decrement:WriteValue Success %s::%s::%s=%s \n",
                         pszPath, szSect, szKey, szNew);
            } else {
                DBGPRINT(bIncrement ? L"CSetupCtrl::WriteInifileFromIni:WriteValue Error %s::%s::%s=%s \n"
                                    : L"CSetupCtrl::WriteInifileFromIni:Decrement:WriteValue Error %s::%s::%s=%s \n",
                         pszPath, szSect, szKey, szNew);
                bResult = 0;
            }
        }
    }
    // Returns 1 also when INI is 0 and nothing was written.
    DBGPRINT(L"CSetupCtrl::WriteInifileFromIni:End %s\n", bResult ? L"TRUE" : L"FALSE");
    return bResult;
}
