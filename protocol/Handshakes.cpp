// Taking the unit from normal operation into its flash loader or its
// configuration mode.
#include <cstring>

#include "Timeouts.h"
#include "UpgradeDlg.h"

namespace {

const char kFlashPrompt[] = "Press P to Proceed, or Q to Quit\n\r";  // LF CR, as the loader sends it
const char kFilePrompt[] = "Send file:";
const char kConfigBanner[] = " Guru mode";
const char kConfigCommand[] = "ppp -mcu -edload\r";

// The bytes a handshake read asks for: more than the unit ever answers, so
// the read ends only when the port's read time-out (kReadTotalTimeout, 10 s)
// runs out. On purpose: it gives the unit the whole time-out to finish its
// answer, and anything it adds after the expected text is seen and rejected.
// It is why the two flash handshakes take 20 s.
const DWORD kHandshakeReadBytes = kReplySize - 1;

}  // namespace

// Reads to the time-out and wants the reply to end in the expected text:
// whatever the unit prints before it is ignored; anything after it within
// the read is not. Otherwise the error box is shown.
BOOL CUpgradeDlg::AwaitReplyEnding(const char* pszExpected, UINT nErrorID)
{
    BYTE abReply[kReplySize];
    DWORD nCount = 0;
    const DWORD m = (DWORD)std::strlen(pszExpected);

    ReadPort(abReply, kHandshakeReadBytes, &nCount);
    if (nCount < m || std::memcmp(abReply + nCount - m, pszExpected, m) != 0)
    {
        AfxMessageBox(nErrorID, MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

void CUpgradeDlg::SendCode(const BYTE* pCode, DWORD nLength)
{
    // One byte per write, each followed by a pause: the unit reads its
    // access codes slowly.
    for (DWORD i = 0; i < nLength; i++)
    {
        DWORD nDone = 0;
        WritePort(pCode + i, 1, &nDone);
        Sleep(kCodeBytePause);
    }
}

BOOL CUpgradeDlg::EnterFlashMode()
{
    SetStatus(IDC_STATUS_ACTIVITY, _T("Initializing Upgrade Process..."));
    SendCode(m_abFlashCode, FLASH_CODE_LENGTH);
    return AwaitReplyEnding(kFlashPrompt, IDS_ERR_INIT);
}

BOOL CUpgradeDlg::EraseFlash()
{
    DWORD nDone = 0;

    SetStatus(IDC_STATUS_ACTIVITY, _T("Erasing Flash ROM..."));
    WritePort(kProceed, 1, &nDone);
    return AwaitReplyEnding(kFilePrompt, IDS_ERR_ERASE);
}

BOOL CUpgradeDlg::EnterConfigMode()
{
    const DWORD nBanner = (DWORD)std::strlen(kConfigBanner);
    BYTE abReply[kReplySize];
    DWORD nCount = 0;
    DWORD nDone = 0;

    SetStatus(IDC_STATUS_ACTIVITY, _T("Initializing Configuration Process..."));
    SendCode(m_abConfigCode, CONFIG_CODE_LENGTH);
    // The banner must be the first thing the unit says; text after it stays
    // queued for the transfer.
    ReadPort(abReply, nBanner, &nCount);
    if (nCount != nBanner || std::memcmp(abReply, kConfigBanner, nBanner) != 0)
    {
        AfxMessageBox(IDS_ERR_INIT, MB_ICONERROR);
        return FALSE;
    }
    Sleep(kCommandPause);
    WritePort(kConfigCommand, (DWORD)std::strlen(kConfigCommand), &nDone);
    Sleep(kCommandPause);
    return TRUE;
}
