// One run: image into memory, access codes, port, confirmation, transfer,
// and everything released again.
#include <cstring>

#include "UpgradeDlg.h"

namespace {

const TCHAR kIniName[] = _T("Q482Upgrade.ini");
const TCHAR kIniSection[] = _T("Unit");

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

int HexDigit(TCHAR c)
{
    if (c >= _T('0') && c <= _T('9'))
        return c - _T('0');
    if (c >= _T('a') && c <= _T('f'))
        return c - _T('a') + 10;
    if (c >= _T('A') && c <= _T('F'))
        return c - _T('A') + 10;
    return -1;
}

// Hex bytes, two digits each, optionally separated by blanks. TRUE only
// for exactly nLength bytes and nothing else.
BOOL ParseHexBytes(LPCTSTR psz, BYTE* pOut, DWORD nLength)
{
    DWORD n = 0;
    while (*psz)
    {
        if (*psz == _T(' ') || *psz == _T('\t'))
        {
            psz++;
            continue;
        }
        int hi = HexDigit(psz[0]);
        int lo = hi < 0 ? -1 : HexDigit(psz[1]);
        if (lo < 0 || n == nLength)
            return FALSE;
        pOut[n++] = (BYTE)(hi * 16 + lo);
        psz += 2;
    }
    return n == nLength;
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

BOOL IsBlank(BYTE c)
{
    return c == ' ' || c == '\t';
}

BYTE Lower(BYTE c)
{
    return (c >= 'A' && c <= 'Z') ? (BYTE)(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of bytes with a (plain ASCII) name.
BOOL SameName(const BYTE* p, DWORD n, LPCTSTR pszName)
{
    DWORD i = 0;
    for (; i < n && pszName[i] != 0; i++)
        if (Lower(p[i]) != Lower((BYTE)pszName[i]))
            return FALSE;
    return i == n && pszName[i] == 0;
}

// One value of an .ini file: "[section]" then "key=value", names in any
// case, blanks around them ignored, lines starting with ';' skipped. Read
// here rather than through the profile functions, which cannot open a file
// in a folder deeper than MAX_PATH.
BOOL ReadSetting(LPCTSTR pszPath, LPCTSTR pszSection, LPCTSTR pszKey, CString* pstrValue)
{
    CFile file;
    if (!file.Open(OpenablePath(pszPath), CFile::modeRead | CFile::shareDenyNone))
        return FALSE;
    const DWORD kMaxIni = 64 * 1024;  // a settings file, not an image
    ULONGLONG nLength = 0;
    BYTE* pText = NULL;
    try
    {
        nLength = file.GetLength();
        if (nLength > kMaxIni)
            return FALSE;
        pText = new BYTE[(size_t)nLength + 1];
        if (file.Read(pText, (UINT)nLength) != (UINT)nLength)
        {
            delete[] pText;
            return FALSE;
        }
    }
    catch (CFileException* e)
    {
        e->Delete();
        delete[] pText;
        return FALSE;
    }

    BOOL bInSection = FALSE, bFound = FALSE;
    DWORD nLen = (DWORD)nLength;
    for (DWORD i = 0; i < nLen && !bFound;)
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
                pstrValue->Empty();
                for (; v < b; v++)
                    *pstrValue += (TCHAR)pText[v];
                bFound = TRUE;
            }
        }
        i = nEnd + 1;
    }
    delete[] pText;
    return bFound;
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
            std::memset(pDlg->m_abFlashCode, 0, sizeof pDlg->m_abFlashCode);
            std::memset(pDlg->m_abConfigCode, 0, sizeof pDlg->m_abConfigCode);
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
    CString strIni = ProgramFolder() + kIniName;
    CString strValue;
    if (nMode == MODE_RESET_CONFIG)
        return ReadSetting(strIni, kIniSection, _T("ConfigModeCode"), &strValue) &&
               ParseHexBytes(strValue, m_abConfigCode, CONFIG_CODE_LENGTH);
    return ReadSetting(strIni, kIniSection, _T("FlashLoaderCode"), &strValue) &&
           ParseHexBytes(strValue, m_abFlashCode, FLASH_CODE_LENGTH);
}
