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
    static DWORD CutChunk(const BYTE* pData, DWORD dwLength, DWORD dwPos,
                          BOOL* pbContinue, BOOL* pbEnd);

    // Progress and statistics
    void SetupProgress(DWORD dwLength);
    void ShowStatistics(const CTime& timeBase, int* pnLastShown, DWORD dwPos,
                        DWORD dwChunk, DWORD dwLength, BOOL bEnd);

    // Commands
    void RunProcess(int nMode);
    static BOOL CALLBACK EnableChildProc(HWND hwnd, LPARAM lParam);

    BOOL IsRunning() const { return m_bRunning; }

    CProgressCtrl m_progress;
    int m_nPort;
    CString m_strUpgradeFile;
    HICON m_hIcon;
    CString m_strResetFile;
    HANDLE m_hComm;
    BYTE m_abFlashCode[FLASH_CODE_LENGTH];
    BYTE m_abConfigCode[CONFIG_CODE_LENGTH];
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
    void SendCode(const BYTE* pCode, DWORD nLength);
};
