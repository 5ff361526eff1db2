// One run: image into memory, access codes, port, confirmation, transfer,
// and everything released again.
#include <memory>

#include "SettingsFile.h"
#include "UpgradeDlg.h"

namespace {

const TCHAR kIniName[] = _T("Q482Upgrade.ini");
const char kIniSection[] = "Unit";

// The owner of an image: its block goes back to the heap when the owner
// goes, whichever way the run ends.
struct ImageFree
{
    void operator()(BYTE* pImage) const { HeapFree(GetProcessHeap(), 0, pImage); }
};
typedef std::unique_ptr<BYTE, ImageFree> ImagePtr;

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
    ImagePtr image(LoadFile(pszFile, &dwLength));
    if (!image)
        return FALSE;

    // Refuse, before the unit is touched, an image that could only be sent
    // in part: an erased unit with half an image needs service.
    if (!IsImageSendable(image.get(), dwLength))
    {
        AfxMessageBox(IDS_ERR_IMAGE, MB_ICONERROR);
        return FALSE;
    }
    if (!LoadAccessCodes(nMode))
    {
        AfxMessageBox(IDS_ERR_ACCESS_CODES, MB_ICONERROR);
        return FALSE;
    }

    m_hComm = OpenPort();
    if (m_hComm == INVALID_HANDLE_VALUE)
        return FALSE;

    BOOL bResult;
    if (nMode == MODE_RESET_CONFIG)
        bResult = SendFile(nMode, image.get(), dwLength);
    else if (AfxMessageBox(IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        bResult = SendFile(nMode, image.get(), dwLength);
    else
        bResult = FALSE;

    // The port goes before the image, and no closed handle stays behind.
    CloseHandle(m_hComm);
    m_hComm = INVALID_HANDLE_VALUE;
    return bResult;
}

BYTE* CUpgradeDlg::LoadFile(LPCTSTR pszFile, DWORD* pdwLength)
{
    SetStatus(IDC_STATUS_ACTIVITY, _T("Loading File..."));

    try
    {
        CFile file(OpenablePath(pszFile), CFile::modeRead | CFile::shareDenyNone);

        ULONGLONG nLength = file.GetLength();
        // A length that does not fit a DWORD cannot be held; treat it like a
        // failed allocation rather than load a truncated image.
        if (nLength > 0xFFFFFFFFull)
            return NULL;
        *pdwLength = (DWORD)nLength;

        ImagePtr image((BYTE*)HeapAlloc(GetProcessHeap(), 0, *pdwLength));
        if (!image)
            return NULL;

        UINT nRead = file.Read(image.get(), *pdwLength);
        if (nRead != *pdwLength)
            return NULL;
        file.Close();
        return image.release();
    }
    catch (CFileException* e)
    {
        // The operator knows the path as given, not the form it was opened in.
        e->m_strFileName = pszFile;
        e->ReportError();
        e->Delete();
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
    if (nMode == MODE_RESET_CONFIG)
        return ReadHexSetting(ProgramFolder() + kIniName, kIniSection, "ConfigModeCode", m_abConfigCode,
                              CONFIG_CODE_LENGTH);
    return ReadHexSetting(ProgramFolder() + kIniName, kIniSection, "FlashLoaderCode", m_abFlashCode,
                          FLASH_CODE_LENGTH);
}
