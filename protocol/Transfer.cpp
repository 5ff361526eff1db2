// Streaming the image to the unit record by record, judging the outcome,
// and the progress display that follows it.
#include <cstring>

#include "ReportText.h"
#include "Timeouts.h"
#include "UpgradeDlg.h"

namespace {

const BYTE kRecordStart = ':';
const BYTE kAck = '.';
const char kPass[] = "pass";
const char kSuccessPhrase[] = "upgraded succesfully";  // the unit's own spelling
const char kProceedPhrase[] = "press P to proceed";

const DWORD kMaxChunk = 255;
// The bytes the report's read asks for: more than any report the unit sends,
// so the read ends only when the port's read time-out (kReadTotalTimeout)
// runs out. On purpose: a report is complete only when the unit has had the
// whole time-out to send it. One byte of the buffer stays free for the
// terminator.
const DWORD kReportReadBytes = kReplySize - 1;

// The progress bar counts in steps of 256 bytes; its 16-bit range holds
// images below 8 MiB, larger ones use the 32-bit range.
const DWORD kSmallRangeLimit = 0x7FFF;

ULONGLONG WallClockMs()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
}

// Whole seconds since the attempt's start, turning over with the wall
// clock's seconds.
int ElapsedSeconds(AttemptClock* pClock)
{
    ULONGLONG ullTicks = (DWORD)(GetTickCount() - pClock->dwTickStart);
    LONGLONG llWall = (LONGLONG)(WallClockMs() - pClock->ullWallStart);
    LONGLONG llAhead = llWall - (LONGLONG)ullTicks;
    if (llAhead > (LONGLONG)pClock->ullAhead)
        pClock->ullAhead = (ULONGLONG)llAhead;
    ULONGLONG ullElapsed = ullTicks + pClock->ullAhead;
    return (int)((pClock->ullWallStart + ullElapsed) / 1000 - pClock->ullWallStart / 1000);
}

}  // namespace

void StartAttemptClock(AttemptClock* pClock)
{
    pClock->dwTickStart = GetTickCount();
    pClock->ullWallStart = WallClockMs();
    pClock->ullAhead = 0;
}

DWORD CUpgradeDlg::CutChunk(const BYTE* pData, DWORD dwLength, DWORD dwPos, BOOL* pbContinue, BOOL* pbEnd)
{
    // The byte at dwPos is never looked at: the first chunk starts at 0
    // whatever it holds, and the end of the image wins over a ':' there.
    for (DWORD n = 1; n <= kMaxChunk; n++)
    {
        if (dwPos + n >= dwLength)
        {
            *pbEnd = TRUE;
            return dwLength - dwPos;
        }
        if (pData[dwPos + n] == kRecordStart)
        {
            *pbContinue = TRUE;
            return n;
        }
    }
    return 0;
}

void CUpgradeDlg::SetupProgress(DWORD dwLength)
{
    DWORD dwSteps = dwLength >> 8;
    if (dwSteps <= kSmallRangeLimit)
        m_progress.SetRange(0, (short)dwSteps);
    else
        m_progress.SetRange32(0, (int)dwSteps);
    m_progress.SetPos(0);
}

void CUpgradeDlg::ShowStatistics(AttemptClock* pClock, int* pnLastShown, DWORD dwPos, DWORD dwChunk,
                                 DWORD dwLength, BOOL bEnd)
{
    int nElapsed = ElapsedSeconds(pClock);
    if (nElapsed == *pnLastShown && !bEnd)
        return;
    *pnLastShown = nElapsed;

    CString str;
    str.Format(_T("Bytes Sent: %d of %d"), (int)(dwPos + dwChunk), (int)dwLength);
    SetStatus(IDC_STATUS_ACTIVITY, str);

    str = CTimeSpan(nElapsed).Format(_T("Elapsed Time: %H:%M:%S"));
    SetStatus(IDC_STATUS_ELAPSED, str);

    // The rate counts what had gone out before this chunk.
    double dRate = nElapsed == 0 ? 0.0 : (double)dwPos / nElapsed;
    str.Format(_T("Overall Rate: %.1f bytes/second"), dRate);
    SetStatus(IDC_STATUS_RATE, str);

    m_progress.SetPos((int)(dwPos >> 8));
}

BOOL CUpgradeDlg::SendFile(int nMode, const BYTE* pData, DWORD dwLength)
{
    BYTE abReply[kReplySize];
    DWORD nCount = 0;

    SetupProgress(dwLength);

    if (nMode == MODE_UPGRADE)
    {
        if (!EnterFlashMode())
            return FALSE;
    }
    else if (nMode == MODE_RESET_CONFIG)
    {
        if (!EnterConfigMode())
            return FALSE;
    }
    else
        return FALSE;

    for (;;)  // one pass per attempt; a retried upgrade comes back here
    {
        if (nMode == MODE_UPGRADE && !EraseFlash())
            return FALSE;

        DWORD dwPos = 0;
        BOOL bContinue = TRUE;
        BOOL bEnd = FALSE;
        BOOL bComplete = FALSE;
        AttemptClock clock;
        StartAttemptClock(&clock);
        int nLastShown = -1;

        while (bContinue)
        {
            bContinue = FALSE;
            DWORD dwChunk = CutChunk(pData, dwLength, dwPos, &bContinue, &bEnd);
            if (dwChunk == 0)
                break;

            WritePort(pData + dwPos, dwChunk, &nCount);

            if (nMode == MODE_UPGRADE)
            {
                // A read that fails before it starts reports no count; never
                // judge it by the count of the write before.
                nCount = 0;
                ReadPort(abReply, 1, &nCount);
                if (nCount != 1 || abReply[0] != kAck)
                {
                    AfxMessageBox(IDS_ERR_TIMEOUT, MB_ICONERROR);
                    break;
                }
            }
            else
            {
                // Only the last chunk is answered, also when it is the first:
                // success is never reported unconfirmed.
                if (bEnd)
                {
                    nCount = 0;
                    ReadPort(abReply, 4, &nCount);
                    if (nCount != 4 || std::memcmp(abReply, kPass, 4) != 0)
                    {
                        AfxMessageBox(IDS_ERR_TIMEOUT, MB_ICONERROR);
                        return FALSE;
                    }
                }
            }

            ShowStatistics(&clock, &nLastShown, dwPos, dwChunk, dwLength, bEnd);
            dwPos += dwChunk;
            if (bEnd)
                bComplete = TRUE;
        }

        if (nMode == MODE_RESET_CONFIG)
        {
            if (!bComplete)
            {
                // Cannot happen: ExecuteProcess sends only images that
                // IsImageSendable accepts. Kept so that an image cut short at
                // a record too long to send is never reported as configured.
                AfxMessageBox(IDS_ERR_IMAGE, MB_ICONERROR);
                return FALSE;
            }
            AfxMessageBox(IDS_CONFIG_DONE, MB_ICONINFORMATION);
            return TRUE;
        }

        nCount = 0;
        ReadPort(abReply, kReportReadBytes, &nCount);
        abReply[nCount] = 0;  // nCount <= 1023: always inside the buffer
        const char* pszReport = reinterpret_cast<const char*>(abReply);

        if (std::strstr(pszReport, kSuccessPhrase) != NULL)
        {
            // Show the report exactly as the unit sent it, byte for character.
            CString strReport;
            for (const char* p = pszReport; *p; p++)
                strReport += CharFromReportByte<TCHAR>(*p);
            AfxMessageBox(strReport, MB_ICONINFORMATION, 0);
            return TRUE;
        }
        if (std::strstr(pszReport, kProceedPhrase) == NULL)
        {
            AfxMessageBox(IDS_UPGRADE_FAILED, 0);
            return FALSE;
        }
        if (AfxMessageBox(IDS_RETRY, MB_RETRYCANCEL | MB_ICONQUESTION) == IDCANCEL)
            return FALSE;

        EscapeCommFunction(m_hComm, SETXON);
        WritePort(kProceed, 1, &nCount);
        Sleep(kRetryPause);
    }
}
