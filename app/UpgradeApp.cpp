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
    // Current systems draw dialogs three-dimensional themselves, so there is
    // no 3-D controls call to make. The progress bar's class must exist
    // before the dialog is created.
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&icc);

    CUpgradeDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The platform clears the pointer when the window goes; if no window was
    // ever made, it must not be left pointing at a dead object either.
    if (m_pMainWnd == &dlg)
        m_pMainWnd = NULL;
    return FALSE;
}
