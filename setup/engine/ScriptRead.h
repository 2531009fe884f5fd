// Reads of a command's own section of the decrypted script: a text or a number with its
// default (also when the command names no section), and the numbered keys of its lists.
#pragma once

#include <windows.h>
#include <shlwapi.h>
#include <stdlib.h>

namespace script {

inline void ReadText(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszKey, LPCWSTR pszDefault, LPWSTR pszOut,
                     DWORD cchOut) {
    lstrcpynW(pszOut, pszDefault, (int)cchOut);
    if (!pszIni || !pszSection || !pszSection[0]) return;
    GetPrivateProfileStringW(pszSection, pszKey, pszDefault, pszOut, cchOut, pszIni);
}

// ReadText, then 1 when the value is whole, 0 when it was longer than cchOut - 1 characters.
// A cut value and one of exactly cchOut - 1 characters both come back with that length; a
// second read one character longer tells them apart.
inline int ReadFits(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszKey, LPCWSTR pszDefault, LPWSTR pszOut,
                    DWORD cchOut) {
    lstrcpynW(pszOut, pszDefault, (int)cchOut);
    if (!pszIni || !pszSection || !pszSection[0]) return lstrlenW(pszDefault) < (int)cchOut;
    DWORD n = GetPrivateProfileStringW(pszSection, pszKey, pszDefault, pszOut, cchOut, pszIni);
    if (cchOut < 2 || n < cchOut - 1) return 1;
    LPWSTR pszLonger = (LPWSTR)malloc((cchOut + 1) * sizeof(WCHAR));
    if (!pszLonger) return 0;
    DWORD nLonger = GetPrivateProfileStringW(pszSection, pszKey, pszDefault, pszLonger, cchOut + 1, pszIni);
    free(pszLonger);
    return nLonger < cchOut;
}

inline int ReadInt(LPCWSTR pszIni, LPCWSTR pszSection, LPCWSTR pszKey, int nDefault) {
    if (!pszIni || !pszSection || !pszSection[0]) return nDefault;
    return (int)GetPrivateProfileIntW(pszSection, pszKey, nDefault, pszIni);
}

// A numbered key into a buffer of 64 characters: FILE%d, FOLDER%d_SRC, REG%d_KEY ...
inline void NumberedKey(LPWSTR pszKey, LPCWSTR pszFormat, int n) { wnsprintfW(pszKey, 64, pszFormat, n); }

}  // namespace script
