// The main dialog's own behaviour: data exchange, initialisation, painting,
// and the two commands that start a run.
#include "UpgradeDlg.h"

namespace {

const TCHAR kResetFileName[] = _T("\\reset.hex");
const TCHAR kUpgradeFileName[] = _T("\\Z0_303.hex");

// The whole current directory, however long it is.
CString CurrentDirectory()
{
    CString strDir;
    DWORD nSize = GetCurrentDirectory(0, NULL);
    while (nSize != 0)
    {
        LPTSTR pszBuf = strDir.GetBuffer((int)nSize);
        DWORD nLen = GetCurrentDirectory(nSize, pszBuf);
        if (nLen < nSize)
        {
            strDir.ReleaseBuffer((int)nLen);
            return strDir;
        }
        strDir.ReleaseBuffer(0);
        nSize = nLen;  // it grew in between: try again with the new size
    }
    return strDir;
}

BOOL IsClassStatic(LPCTSTR pszClass)
{
    const TCHAR szStatic[] = _T("Static");
    int i = 0;
    for (; szStatic[i] != 0; i++)
        if (pszClass[i] != szStatic[i])
            return FALSE;
    return pszClass[i] == 0;
}

// What a run holds from the moment it locks the window to its end, taken
// together and given back together on every way out: the running flag (the
// dialog refuses to close and to start another run), the close item of the
// system menu, the controls, and the request that keeps the system awake.
// Serial traffic is no input to the system's idle timer: an idle PC would
// sleep in the middle of a transfer, after the erase. The display may go
// dark; the system must not.
class CRunLock
{
public:
    explicit CRunLock(CUpgradeDlg& dlg)
        : m_dlg(dlg),
          m_hSysMenu(NULL)
    {
        m_dlg.m_bRunning = TRUE;
        ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        m_hSysMenu = ::GetSystemMenu(m_dlg.m_hWnd, FALSE);
        if (m_hSysMenu != NULL)
            ::EnableMenuItem(m_hSysMenu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        ::EnumChildWindows(m_dlg.m_hWnd, CUpgradeDlg::EnableChildProc, FALSE);
    }
    ~CRunLock()
    {
        ::EnumChildWindows(m_dlg.m_hWnd, CUpgradeDlg::EnableChildProc, TRUE);
        if (m_hSysMenu != NULL)
            ::EnableMenuItem(m_hSysMenu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        m_dlg.m_bRunning = FALSE;
        ::SetThreadExecutionState(ES_CONTINUOUS);
    }

private:
    CRunLock(const CRunLock&);
    CRunLock& operator=(const CRunLock&);

    CUpgradeDlg& m_dlg;
    HMENU m_hSysMenu;
};

}  // namespace

BEGIN_MESSAGE_MAP(CUpgradeDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_SYSCOMMAND()
    ON_BN_CLICKED(IDC_BROWSE, &CUpgradeDlg::OnBrowse)
    ON_BN_CLICKED(IDC_UPGRADE, &CUpgradeDlg::OnUpgrade)
    ON_BN_CLICKED(IDC_RESET_CONFIG, &CUpgradeDlg::OnResetConfig)
END_MESSAGE_MAP()

CUpgradeDlg::CUpgradeDlg(CWnd* pParent)
    : CDialog(CUpgradeDlg::IDD, pParent)
{
    m_nPort = 0;
    m_strUpgradeFile = _T("");
    m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    m_hComm = INVALID_HANDLE_VALUE;
    for (BYTE& b : m_abFlashCode)
        b = 0;
    for (BYTE& b : m_abConfigCode)
        b = 0;
    m_bRunning = FALSE;
}

CUpgradeDlg::~CUpgradeDlg()
{
}

void CUpgradeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Radio(pDX, IDC_COM1, m_nPort);
    DDX_Text(pDX, IDC_UPGRADE_FILE, m_strUpgradeFile);
}

BOOL CUpgradeDlg::OnInitDialog()
{
    CString strDir = CurrentDirectory();
    m_strResetFile = strDir + kResetFileName;
    m_strUpgradeFile = strDir + kUpgradeFileName;

    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CUpgradeDlg::OnPaint()
{
    if (IsIconic())
    {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    }
    else
    {
        CDialog::OnPaint();
    }
}

HCURSOR CUpgradeDlg::OnQueryDragIcon()
{
    return (HCURSOR)m_hIcon;
}

// A run cannot be interrupted, so the window refuses to close during one:
// the close box, Alt+F4, Escape and Enter are ignored, not held until the
// run ends.
void CUpgradeDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if (m_bRunning && (nID & 0xFFF0) == SC_CLOSE)
        return;
    CDialog::OnSysCommand(nID, lParam);
}

void CUpgradeDlg::OnOK()
{
    if (m_bRunning)
        return;
    CDialog::OnOK();
}

void CUpgradeDlg::OnCancel()
{
    if (m_bRunning)
        return;
    CDialog::OnCancel();
}

void CUpgradeDlg::OnBrowse()
{
    // Nor a file dialog during a run: its modal loop would hold up the run's
    // waits until the operator closed it.
    if (m_bRunning)
        return;
    CString strFile;
    GetDlgItem(IDC_UPGRADE_FILE)->GetWindowText(strFile);

    CFileDialog dlg(TRUE, NULL, strFile, OFN_HIDEREADONLY,
                    _T("HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||"), this);
    if (dlg.DoModal() == IDOK)
        GetDlgItem(IDC_UPGRADE_FILE)->SetWindowText(dlg.GetPathName());
}

void CUpgradeDlg::OnUpgrade()
{
    RunProcess(MODE_UPGRADE);
}

void CUpgradeDlg::OnResetConfig()
{
    RunProcess(MODE_RESET_CONFIG);
}

void CUpgradeDlg::SetStatus(int nID, LPCTSTR pszText)
{
    GetDlgItem(nID)->SetWindowText(pszText);
}

void CUpgradeDlg::RunProcess(int nMode)
{
    // Disabled buttons stop clicks, not a command posted by another program.
    // A run inside a run would take over m_hComm and unlock the window while
    // the outer run still needs both.
    if (m_bRunning)
        return;
    if (!UpdateData(TRUE))
    {
        // Nothing was disabled, but the focus leaves the button all the
        // same: a held key would only be refused again and again.
        FocusCheckedPort();
        return;
    }

    {
        CRunLock lock(*this);

        SetStatus(IDC_STATUS_ACTIVITY, _T(""));
        SetStatus(IDC_STATUS_ELAPSED, _T(""));
        SetStatus(IDC_STATUS_RATE, _T(""));
        SetStatus(IDC_STATUS_RESULT, _T(""));
        PumpMessages();

        BOOL bResult;
        if (nMode != MODE_UPGRADE)
            bResult = ExecuteProcess(nMode, m_strResetFile);
        else if (m_strUpgradeFile.GetLength() == 0)
        {
            AfxMessageBox(IDS_NO_FILENAME, MB_ICONWARNING);
            bResult = FALSE;
        }
        else
            bResult = ExecuteProcess(MODE_UPGRADE, m_strUpgradeFile);

        SetStatus(IDC_STATUS_RESULT, bResult ? _T("Process finished.") : _T("Process did not finish."));
    }
    FocusCheckedPort();
}

// Disabling took the focus from the button that started the run, and
// enabling gives it to no one: the keyboard would be dead until a click.
// It goes where start-up puts it, never back to that button, where a held
// Enter or Space would start the run again. Through the dialog manager, so
// that it keeps its own note of the focus and of the default button.
void CUpgradeDlg::FocusCheckedPort()
{
    HWND hPort = ::GetDlgItem(m_hWnd, IDC_COM1);
    for (int nID = IDC_COM1; nID <= IDC_COM4; nID++)
        if (::IsDlgButtonChecked(m_hWnd, nID) == BST_CHECKED)
            hPort = ::GetDlgItem(m_hWnd, nID);
    if (hPort != NULL)
        SendMessage(WM_NEXTDLGCTL, (WPARAM)hPort, TRUE);
}

BOOL CALLBACK CUpgradeDlg::EnableChildProc(HWND hwnd, LPARAM lParam)
{
    TCHAR szClass[10];
    if (::GetClassName(hwnd, szClass, 10) == 0)
        szClass[0] = 0;
    if (!IsClassStatic(szClass))
        ::EnableWindow(hwnd, (BOOL)lParam);
    return TRUE;
}
