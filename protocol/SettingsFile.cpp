// The settings file: a small text of "[section]" and "key=value" lines, read
// whole, with its access codes wiped from memory once read.
#include <cstring>

#include "SettingsFile.h"

namespace {

int HexDigit(BYTE c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

BOOL IsBlank(BYTE c)
{
    return c == ' ' || c == '\t';
}

// Hex bytes, two digits each, optionally separated by blanks. TRUE only
// for exactly nLength bytes and nothing else; never writes more than
// nLength bytes to pOut.
BOOL ParseHexBytes(const BYTE* p, DWORD n, BYTE* pOut, DWORD nLength)
{
    DWORD nOut = 0;
    for (DWORD i = 0; i < n;)
    {
        if (IsBlank(p[i]))
        {
            i++;
            continue;
        }
        int hi = HexDigit(p[i]);
        int lo = (hi < 0 || i + 1 == n) ? -1 : HexDigit(p[i + 1]);
        if (lo < 0 || nOut == nLength)
            return FALSE;
        pOut[nOut++] = (BYTE)(hi * 16 + lo);
        i += 2;
    }
    return nOut == nLength;
}

BYTE Lower(BYTE c)
{
    return (c >= 'A' && c <= 'Z') ? (BYTE)(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of bytes with a (plain ASCII) name.
BOOL SameName(const BYTE* p, DWORD n, const char* pszName)
{
    DWORD i = 0;
    for (; i < n && pszName[i] != 0; i++)
        if (Lower(p[i]) != Lower((BYTE)pszName[i]))
            return FALSE;
    return i == n && pszName[i] == 0;
}

// The settings text holds the access codes: it is cleared before its block
// goes back to the heap, where it would otherwise stay readable.
void ReleaseText(BYTE* pText, DWORD nSize)
{
    SecureZeroMemory(pText, nSize);
    HeapFree(GetProcessHeap(), 0, pText);
}

// The whole settings file, as one byte per character, in a block of the
// process heap (release it with ReleaseText, nSize bytes). Read here rather
// than through the profile functions, which cannot open a file in a folder
// deeper than MAX_PATH. Notepad may save it as UTF-8 with a mark, or as
// "Unicode" or "Unicode big endian" (UTF-16 LE or BE with a mark): the mark
// is dropped, and UTF-16 is narrowed in place, a character outside ASCII
// becoming '?'. The names and codes are ASCII.
BYTE* LoadSettingsText(LPCTSTR pszPath, DWORD* pnSize, DWORD* pnLength)
{
    const DWORD kMaxIni = 64 * 1024;  // a settings file, not an image
    CFile file;
    if (!file.Open(OpenablePath(pszPath), CFile::modeRead | CFile::shareDenyNone))
        return NULL;
    BYTE* pText = NULL;
    DWORD nSize = 0;
    try
    {
        ULONGLONG nLength = file.GetLength();
        if (nLength > kMaxIni)
            return NULL;
        nSize = (DWORD)nLength;
        pText = (BYTE*)HeapAlloc(GetProcessHeap(), 0, nSize);
        if (pText == NULL)
            return NULL;
        if (file.Read(pText, nSize) != nSize)
        {
            ReleaseText(pText, nSize);
            return NULL;
        }
    }
    catch (CFileException* e)
    {
        e->Delete();
        if (pText != NULL)
            ReleaseText(pText, nSize);
        return NULL;
    }

    DWORD nLen = nSize;
    if (nLen >= 3 && pText[0] == 0xEF && pText[1] == 0xBB && pText[2] == 0xBF)
    {
        nLen -= 3;
        std::memmove(pText, pText + 3, nLen);
    }
    else if (nLen >= 2 && ((pText[0] == 0xFF && pText[1] == 0xFE) || (pText[0] == 0xFE && pText[1] == 0xFF)))
    {
        const BOOL bBigEndian = pText[0] == 0xFE;
        DWORD nOut = 0;
        for (DWORD i = 2; i + 1 < nLen; i += 2)
        {
            unsigned nChar = bBigEndian ? (pText[i] << 8) | pText[i + 1] : pText[i] | (pText[i + 1] << 8);
            pText[nOut++] = nChar < 0x80 ? (BYTE)nChar : (BYTE)'?';
        }
        nLen = nOut;
    }
    *pnSize = nSize;
    *pnLength = nLen;
    return pText;
}

// Where the value of one key is in a settings text: "[section]" then
// "key=value", names in any case, blanks around names and values ignored,
// lines starting with ';' skipped; the first such key counts.
BOOL FindSetting(const BYTE* pText, DWORD nLen, const char* pszSection, const char* pszKey, DWORD* pnStart,
                 DWORD* pnEnd)
{
    BOOL bInSection = FALSE;
    for (DWORD i = 0; i < nLen;)
    {
        DWORD nEnd = i;
        while (nEnd < nLen && pText[nEnd] != '\n' && pText[nEnd] != '\r')
            nEnd++;
        DWORD a = i, b = nEnd;
        while (a < b && IsBlank(pText[a]))
            a++;
        while (b > a && IsBlank(pText[b - 1]))
            b--;
        if (a < b && pText[a] == '[')
        {
            DWORD c = a + 1, d = b;
            if (d > c && pText[d - 1] == ']')
                d--;
            while (c < d && IsBlank(pText[c]))
                c++;
            while (d > c && IsBlank(pText[d - 1]))
                d--;
            bInSection = SameName(pText + c, d - c, pszSection);
        }
        else if (bInSection && a < b && pText[a] != ';')
        {
            DWORD eq = a;
            while (eq < b && pText[eq] != '=')
                eq++;
            DWORD k = eq;
            while (k > a && IsBlank(pText[k - 1]))
                k--;
            if (eq < b && SameName(pText + a, k - a, pszKey))
            {
                DWORD v = eq + 1;
                while (v < b && IsBlank(pText[v]))
                    v++;
                *pnStart = v;
                *pnEnd = b;
                return TRUE;
            }
        }
        i = nEnd + 1;
    }
    return FALSE;
}

}  // namespace

// A path of MAX_PATH characters or more opens only in the extended form:
// "\\?\C:\..." on a drive, "\\?\UNC\server\share\..." on a share. Our paths
// come from the system (current directory, program file, file dialog), so
// they are full ones with backslashes, as that form needs. A shorter path,
// or one already in that form, is left alone.
CString OpenablePath(LPCTSTR pszPath)
{
    CString strPath(pszPath);
    if (strPath.GetLength() < MAX_PATH || strPath.Left(4) == _T("\\\\?\\"))
        return strPath;
    if (strPath.Left(2) == _T("\\\\"))
        return CString(_T("\\\\?\\UNC\\")) + strPath.Mid(2);
    if (strPath.GetLength() > 2 && strPath[1] == _T(':') && strPath[2] == _T('\\'))
        return CString(_T("\\\\?\\")) + strPath;
    return strPath;
}

// The folder of the program file, with its trailing separator.
CString ProgramFolder()
{
    DWORD nSize = MAX_PATH;
    for (;;)
    {
        CString strPath;
        LPTSTR pszBuf = strPath.GetBuffer((int)nSize);
        DWORD nLen = GetModuleFileName(NULL, pszBuf, nSize);
        if (nLen == 0)
        {
            strPath.ReleaseBuffer(0);
            return CString();
        }
        if (nLen < nSize)
        {
            strPath.ReleaseBuffer((int)nLen);
            int nCut = -1;
            for (int i = 0; i < strPath.GetLength(); i++)
                if (strPath[i] == _T('\\') || strPath[i] == _T('/'))
                    nCut = i;
            return strPath.Left(nCut + 1);
        }
        strPath.ReleaseBuffer(0);
        nSize *= 2;
    }
}

BOOL ReadHexSetting(LPCTSTR pszPath, const char* pszSection, const char* pszKey, BYTE* pOut, DWORD nLength)
{
    DWORD nSize = 0, nLen = 0;
    BYTE* pText = LoadSettingsText(pszPath, &nSize, &nLen);
    if (pText == NULL)
        return FALSE;
    DWORD nStart = 0, nEnd = 0;
    BOOL bResult = FindSetting(pText, nLen, pszSection, pszKey, &nStart, &nEnd) &&
                   ParseHexBytes(pText + nStart, nEnd - nStart, pOut, nLength);
    ReleaseText(pText, nSize);
    return bResult;
}
