#include "UpgradeApp.h"

#include <commctrl.h>

#include "UpgradeDlg.h"

BEGIN_MESSAGE_MAP(CUpgradeApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CUpgradeApp::CUpgradeApp()
{
}

BOOL CUpgradeApp::InitInstance()
{
    // The progress bar's class must exist before the dialog is created.
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&icc);

    CUpgradeDlg dlg;
    m_pMainWnd = &dlg;
    // DoModal leaves m_pMainWnd cleared, also when no window could be made.
    dlg.DoModal();
    return FALSE;
}
