// Opening the unit's port, and moving bytes without freezing the window.
//
// How it works. Everything runs on the one UI thread. WritePort and ReadPort
// each issue one overlapped transfer with an event of their own and, while it
// is pending, wait in MsgWaitForMultipleObjects for that event or for new
// input; each time input arrives the message pump runs, nested inside the
// wait, so the dialog repaints and the status lines and the progress bar are
// drawn during a run. The wait itself has no time-out: only the port's total
// time-outs (Timeouts.h: 10 s a read, 2 s a write, set in ConfigurePort) end
// it. Each call is complete when it returns; nothing is left pending from one
// call to the next.
//
// Nothing here guards against being entered again. The guard lives in the
// dialog: for the whole run RunProcess disables every control but the static
// texts and greys the close command, and OnOK, OnCancel and OnSysCommand
// refuse to end the dialog, so no message dispatched by the nested pump can
// start a second run, change the port or close the window while a transfer
// is pending. The runner keeps m_hComm open for the whole run.
//
// Rejected: a worker thread doing blocking I/O while the UI thread runs its
// normal loop. It would need the port handle, the buffers and the run's state
// shared across threads and a way to stop the thread on close, for a program
// whose run the operator may not interrupt anyway. The cost of the choice: a
// message sent to the window by another thread or program (SendMessage, a
// WM_QUERYENDSESSION at log-off) is handled only inside a PeekMessage or a
// GetMessage, and sent messages are not in the wake mask. So it waits until
// the pump runs for another reason: input of the mask (a key, a mouse move,
// a posted message, a timer, a repaint such as a new status text causes), a
// message box's own loop, or the end of the run. The end of a read or a
// write does not run the pump, however many reads go by: the handshakes'
// reads and the report's read show nothing new, so a message sent during
// them waits for the next status text or box, and without input it can wait
// for the rest of the run (under Wine a WM_QUERYENDSESSION sent 24 s into an
// upgrade went unanswered for 20 s).
#include <cstring>

#include "LineSettings.h"
#include "Timeouts.h"
#include "UpgradeDlg.h"

namespace {

// Input that wakes a wait. Spelled out rather than QS_ALLEVENTS, whose value
// grew in newer headers; sent messages are not input.
const DWORD kWakeMask = QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT |
                        QS_HOTKEY;

// The one procedure behind WritePort and ReadPort: issue the overlapped
// transfer and, while it is pending, keep the window alive.
template <typename Issue>
BOOL IssueAndWait(CUpgradeDlg* pDlg, HANDLE hComm, DWORD* pnDone, Issue issue)
{
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof ov);
    ov.hEvent = CreateEvent(NULL, TRUE, FALSE, NULL);
    if (ov.hEvent == NULL)
        return FALSE;

    BOOL bResult;
    if (issue(&ov))
        bResult = TRUE;
    else if (GetLastError() != ERROR_IO_PENDING)
        bResult = FALSE;
    else
    {
        // The OVERLAPPED and the event live on this stack frame, so never
        // leave while the driver may still write to them.
        for (;;)
        {
            DWORD dwWait = MsgWaitForMultipleObjects(1, &ov.hEvent, FALSE, INFINITE, kWakeMask);
            if (dwWait == WAIT_OBJECT_0)
                break;
            if (dwWait == WAIT_OBJECT_0 + 1)
                pDlg->PumpMessages();
        }
        bResult = GetOverlappedResult(hComm, &ov, pnDone, FALSE);
    }
    CloseHandle(ov.hEvent);
    return bResult;
}

}  // namespace

HANDLE CUpgradeDlg::OpenPort()
{
    CString strPort;
    strPort.Format(_T("COM%d"), m_nPort + 1);

    HANDLE hComm = CreateFile(strPort, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, NULL);
    if (hComm == INVALID_HANDLE_VALUE)
    {
        AfxMessageBox(IDS_ERR_OPEN_PORT, MB_ICONERROR);
        return INVALID_HANDLE_VALUE;
    }
    if (!ConfigurePort(hComm))
    {
        // Close first, so the port is free again while the operator reads the box.
        CloseHandle(hComm);
        AfxMessageBox(IDS_ERR_CONFIG_PORT, MB_ICONERROR);
        return INVALID_HANDLE_VALUE;
    }
    return hComm;
}

BOOL CUpgradeDlg::ConfigurePort(HANDLE hComm)
{
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTotalTimeout;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeout;

    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof(DCB);

    if (!SetupComm(hComm, kQueueSize, kQueueSize))
        return FALSE;
    if (!GetCommState(hComm, &dcb))
        return FALSE;
    if (!BuildCommDCB(kLineSettings, &dcb))
        return FALSE;
    SetLineFlags(&dcb);

    if (!SetCommState(hComm, &dcb))
        return FALSE;
    if (!SetCommTimeouts(hComm, &timeouts))
        return FALSE;
    return TRUE;
}

BOOL CUpgradeDlg::WritePort(const void* pData, DWORD nCount, DWORD* pnDone)
{
    HANDLE hComm = m_hComm;
    return IssueAndWait(this, hComm, pnDone, [&](OVERLAPPED* pov) {
        return WriteFile(hComm, pData, nCount, pnDone, pov);
    });
}

BOOL CUpgradeDlg::ReadPort(void* pBuffer, DWORD nCount, DWORD* pnDone)
{
    HANDLE hComm = m_hComm;
    BOOL bPending = FALSE;
    BOOL bResult = IssueAndWait(this, hComm, pnDone, [&](OVERLAPPED* pov) {
        BOOL bDone = ReadFile(hComm, pBuffer, nCount, pnDone, pov);
        bPending = !bDone && GetLastError() == ERROR_IO_PENDING;
        return bDone;
    });
    if (!bPending || *pnDone >= nCount)
        return bResult;

    // The read ran out of time. If the PC was suspended meanwhile (a lid
    // closed), its time-out passed by the clock while the unit's answer
    // reached the driver and waited there (Wine then even reports the read
    // failed): take what is queued, so the answer counts as it would have.
    // Undisturbed, nothing is queued here, since a pending read takes every
    // byte as it arrives.
    DWORD dwErrors = 0;
    COMSTAT stat;
    std::memset(&stat, 0, sizeof stat);
    if (!ClearCommError(hComm, &dwErrors, &stat) || stat.cbInQue == 0)
        return bResult;
    BYTE* pRest = static_cast<BYTE*>(pBuffer) + *pnDone;
    DWORD nWant = stat.cbInQue < nCount - *pnDone ? stat.cbInQue : nCount - *pnDone;
    DWORD nMore = 0;
    if (!IssueAndWait(this, hComm, &nMore, [&](OVERLAPPED* pov) {
            return ReadFile(hComm, pRest, nWant, &nMore, pov);
        }))
        return bResult;
    *pnDone += nMore;
    return TRUE;
}

void CUpgradeDlg::PumpMessages()
{
    // No dialog keyboard handling here: during a run the controls are
    // disabled and keys must not act as dialog keys.
    MSG msg;
    while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}
