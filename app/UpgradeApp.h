// The application object: shows the main dialog, and ends with it.
#pragma once

#include <afxwin.h>

class CUpgradeApp : public CWinApp
{
public:
    CUpgradeApp();
    virtual BOOL InitInstance();
    DECLARE_MESSAGE_MAP()
};
