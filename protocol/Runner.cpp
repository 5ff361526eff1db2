// One run: image into memory, access codes, port, confirmation, transfer,
// and everything released again.
#include <cstring>

#include "UpgradeDlg.h"

namespace {

const TCHAR kIniName[] = _T("Q482Upgrade.ini");
const char kIniSection[] = "Unit";

void FreeImage(BYTE* pImage)
{
    HeapFree(GetProcessHeap(), 0, pImage);
}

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

BOOL CUpgradeDlg::ExecuteProcess(int nMode, LPCTSTR pszFile)
{
    // The codes are needed only for this run; the next one reads them afresh.
    struct CodeWiper
    {
        CUpgradeDlg* pDlg;
        ~CodeWiper()
        {
            SecureZeroMemory(pDlg->m_abFlashCode, sizeof pDlg->m_abFlashCode);
            SecureZeroMemory(pDlg->m_abConfigCode, sizeof pDlg->m_abConfigCode);
        }
    } wiper = {this};

    DWORD dwLength = 0;
    BYTE* pImage = LoadFile(pszFile, &dwLength);
    if (pImage == NULL)
        return FALSE;

    // Refuse, before the unit is touched, an image that could only be sent
    // in part: an erased unit with half an image needs service.
    if (!IsImageSendable(pImage, dwLength))
    {
        AfxMessageBox(IDS_ERR_IMAGE, MB_ICONERROR);
        FreeImage(pImage);
        return FALSE;
    }
    if (!LoadAccessCodes(nMode))
    {
        AfxMessageBox(IDS_ERR_ACCESS_CODES, MB_ICONERROR);
        FreeImage(pImage);
        return FALSE;
    }

    m_hComm = OpenPort();
    if (m_hComm == INVALID_HANDLE_VALUE)
    {
        FreeImage(pImage);
        return FALSE;
    }

    BOOL bResult;
    if (nMode == MODE_RESET_CONFIG)
        bResult = SendFile(nMode, pImage, dwLength);
    else if (AfxMessageBox(IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        bResult = SendFile(nMode, pImage, dwLength);
    else
        bResult = FALSE;

    CloseHandle(m_hComm);
    FreeImage(pImage);
    return bResult;
}

BYTE* CUpgradeDlg::LoadFile(LPCTSTR pszFile, DWORD* pdwLength)
{
    SetStatus(IDC_STATUS_ACTIVITY, _T("Loading File..."));

    BYTE* pBuffer = NULL;
    try
    {
        CFile file(OpenablePath(pszFile), CFile::modeRead | CFile::shareDenyNone);

        ULONGLONG nLength = file.GetLength();
        // A length that does not fit a DWORD cannot be held; treat it like a
        // failed allocation rather than load a truncated image.
        if (nLength > 0xFFFFFFFFull)
            return NULL;
        *pdwLength = (DWORD)nLength;

        pBuffer = (BYTE*)HeapAlloc(GetProcessHeap(), 0, *pdwLength);
        if (pBuffer == NULL)
            return NULL;

        UINT nRead = file.Read(pBuffer, *pdwLength);
        if (nRead != *pdwLength)
        {
            FreeImage(pBuffer);
            return NULL;
        }
        file.Close();
        return pBuffer;
    }
    catch (CFileException* e)
    {
        // The operator knows the path as given, not the form it was opened in.
        e->m_strFileName = pszFile;
        e->ReportError();
        e->Delete();
        if (pBuffer != NULL)
            FreeImage(pBuffer);
        return NULL;
    }
}

BOOL CUpgradeDlg::IsImageSendable(const BYTE* pData, DWORD dwLength)
{
    if (dwLength == 0)
        return FALSE;
    DWORD dwPos = 0;
    for (;;)
    {
        BOOL bContinue = FALSE, bEnd = FALSE;
        DWORD dwChunk = CutChunk(pData, dwLength, dwPos, &bContinue, &bEnd);
        if (dwChunk == 0)
            return FALSE;
        if (bEnd)
            return TRUE;
        dwPos += dwChunk;
    }
}

BOOL CUpgradeDlg::LoadAccessCodes(int nMode)
{
    DWORD nSize = 0, nLen = 0;
    BYTE* pText = LoadSettingsText(ProgramFolder() + kIniName, &nSize, &nLen);
    if (pText == NULL)
        return FALSE;
    const BOOL bReset = nMode == MODE_RESET_CONFIG;
    DWORD nStart = 0, nEnd = 0;
    BOOL bResult = FindSetting(pText, nLen, kIniSection, bReset ? "ConfigModeCode" : "FlashLoaderCode", &nStart,
                               &nEnd) &&
                   ParseHexBytes(pText + nStart, nEnd - nStart, bReset ? m_abConfigCode : m_abFlashCode,
                                 bReset ? CONFIG_CODE_LENGTH : FLASH_CODE_LENGTH);
    ReleaseText(pText, nSize);
    return bResult;
}
