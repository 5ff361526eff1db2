// The main dialog: the window, and every operation of a run.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>
#include <afxdlgs.h>

#include "resource.h"

// Process modes, chosen by the button that starts a run.
#define MODE_UPGRADE 0
#define MODE_RESET_CONFIG 1

// Lengths of the unit's access codes, read from Q482Upgrade.ini.
#define FLASH_CODE_LENGTH 8
#define CONFIG_CODE_LENGTH 7

// The receive buffer of every handshake and of the transfer: one byte more
// than the longest read, so the unit's report can be zero-terminated in it.
const DWORD kReplySize = 1024;
// Asks the unit to go on: after the flash loader's prompt (erase), and after
// its request to proceed following a failed upgrade (retry).
const char kProceed[] = "P";

// The elapsed time of one attempt, as the statistics show it: the tick
// count since the attempt's start, plus the most the wall clock has run
// ahead of it since. So a wall clock set forward (or a PC asleep while the
// tick count stood still) moves the elapsed time with it, and one set back
// neither takes it back nor stops it.
struct AttemptClock
{
    DWORD dwTickStart;       // GetTickCount at the attempt's start
    ULONGLONG ullWallStart;  // the wall clock then, in ms since 1601
    ULONGLONG ullAhead;      // the most the wall clock has run ahead of the tick count, in ms
};
void StartAttemptClock(AttemptClock* pClock);

class CUpgradeDlg : public CDialog
{
public:
    CUpgradeDlg(CWnd* pParent = NULL);
    virtual ~CUpgradeDlg();

    enum { IDD = IDD_UPGRADE_DIALOG };

    // Serial link
    HANDLE OpenPort();
    BOOL ConfigurePort(HANDLE hComm);
    BOOL WritePort(const void* pData, DWORD nCount, DWORD* pnDone);
    BOOL ReadPort(void* pBuffer, DWORD nCount, DWORD* pnDone);
    void PumpMessages();

    // Process runner and image loading
    BOOL ExecuteProcess(int nMode, LPCTSTR pszFile);
    BYTE* LoadFile(LPCTSTR pszFile, DWORD* pdwLength);
    static BOOL IsImageSendable(const BYTE* pData, DWORD dwLength);
    BOOL LoadAccessCodes(int nMode);

    // Device mode handshakes
    BOOL EnterFlashMode();
    BOOL EraseFlash();
    BOOL EnterConfigMode();

    // Image transfer
    BOOL SendFile(int nMode, const BYTE* pData, DWORD dwLength);
    static DWORD CutChunk(const BYTE* pData, DWORD dwLength, DWORD dwPos, BOOL* pbContinue, BOOL* pbEnd);

    // Progress and statistics
    void SetupProgress(DWORD dwLength);
    void ShowStatistics(AttemptClock* pClock, int* pnLastShown, DWORD dwPos, DWORD dwChunk, DWORD dwLength,
                        BOOL bEnd);

    // Commands
    void RunProcess(int nMode);
    static BOOL CALLBACK EnableChildProc(HWND hwnd, LPARAM lParam);

    BOOL IsRunning() const { return m_bRunning; }

    // Who owns each member, and when it holds something meaningful. All of
    // them are used on the UI thread only.

    // The progress bar control, attached by DoDataExchange when the window
    // is made; the window owns the control, this object only wraps it.
    CProgressCtrl m_progress;
    // Selected port, 0 to 3 for COM1 to COM4: the radio buttons' state as of
    // the last UpdateData, so current from the start of a run to its end.
    int m_nPort;
    // Upgrade image path: the working folder plus "\Z0_303.hex" from
    // OnInitDialog on, then whatever the edit box held at the start of a run.
    CString m_strUpgradeFile;
    // The program's icon, loaded by the constructor and shared (LoadIcon):
    // never destroyed.
    HICON m_hIcon;
    // Configuration image path, set once in OnInitDialog.
    CString m_strResetFile;
    // The open port, owned by ExecuteProcess from a successful OpenPort to
    // the CloseHandle at the end of that run; INVALID_HANDLE_VALUE whenever
    // no run holds it.
    HANDLE m_hComm;
    // The unit's access codes, read from Q482Upgrade.ini at the start of a
    // run by LoadAccessCodes and wiped when ExecuteProcess returns: zero
    // outside a run.
    BYTE m_abFlashCode[FLASH_CODE_LENGTH];
    BYTE m_abConfigCode[CONFIG_CODE_LENGTH];
    // TRUE while a run holds the window (the run's lock in RunProcess, from
    // where it disables the controls to its end): while set, the dialog
    // refuses to close (OnOK, OnCancel, OnSysCommand) and to start a run.
    BOOL m_bRunning;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnBrowse();
    afx_msg void OnUpgrade();
    afx_msg void OnResetConfig();
    DECLARE_MESSAGE_MAP()

private:
    void SetStatus(int nID, LPCTSTR pszText);
    void FocusCheckedPort();
    void SendCode(const BYTE* pCode, DWORD nLength);
    BOOL AwaitReplyEnding(const char* pszExpected, UINT nErrorID);
};
