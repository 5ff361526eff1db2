// CDialog: modal dialogs from the module's templates, routed through our
// dialog procedure into the message maps; and dialog data exchange.
#include "mfcimpl.h"

namespace {

const UINT kButtonTypeMask = 0x0F;

// Keeps the frame list right whatever way the handler leaves.
class FrameGuard {
 public:
  explicit FrameGuard(afximpl::MsgFrame& frame) : m_frame(frame) {
    frame.prev = afximpl::CurrentFrame();
    afximpl::CurrentFrame() = &frame;
  }
  ~FrameGuard() { afximpl::CurrentFrame() = m_frame.prev; }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  afximpl::MsgFrame& m_frame;
};

// Messages whose result a dialog procedure returns itself instead of
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM: return true;
    default: return false;
  }
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IsRadioButton(HWND hWnd) {
  TCHAR cls[16];
  int n = ::GetClassName(hWnd, cls, 16);
  static const char kButton[] = "button";
  if (n != 6) return false;
  for (int i = 0; i < 6; ++i) {
    TCHAR c = cls[i];
    if (c >= _T('A') && c <= _T('Z')) c = static_cast<TCHAR>(c - _T('A') + _T('a'));
    if (c != static_cast<TCHAR>(kButton[i])) return false;
  }
  UINT type = static_cast<UINT>(::GetWindowLong(hWnd, GWL_STYLE)) & kButtonTypeMask;
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void EnsureCommonControls() {
  // The templates hold common controls (the progress bar): their window
  // classes must exist before a dialog is created. Registering again is
  // harmless.
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&icc);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  HWND hOwner = NULL;
  if (m_pParentWnd != NULL && m_pParentWnd->m_hWnd != NULL) {
    hOwner = m_pParentWnd->m_hWnd;
  } else {
    CWnd* pMain = AfxGetMainWnd();
    if (pMain != NULL && pMain != this && pMain->m_hWnd != NULL && ::IsWindow(pMain->m_hWnd)) hOwner = pMain->m_hWnd;
  }
  EnsureCommonControls();
  INT_PTR result = ::DialogBoxParam(AfxGetResourceHandle(), MAKEINTRESOURCE(m_nIDTemplate), hOwner,
                                    &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  // Normally WM_NCDESTROY has already let go of the window.
  if (m_hWnd != NULL) {
    ReleaseChildren();
    OnDestroyWindow();
  }
  // Also when no window was ever made: nothing may point at this object.
  CWinApp* app = AfxGetApp();
  if (app != NULL && app->m_pMainWnd == this) app->m_pMainWnd = NULL;
  return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
  RECT before;
  ::GetWindowRect(m_hWnd, &before);
  BOOL wasVisible = ::IsWindowVisible(m_hWnd);
  BOOL result = OnInitDialog();
  RECT after;
  ::GetWindowRect(m_hWnd, &after);
  // Centred only if OnInitDialog left the placement to us.
  LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
  if ((style & WS_CHILD) == 0 && !wasVisible && !::IsWindowVisible(m_hWnd) && SameRect(before, after)) CenterWindow();
  return result;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_INITDIALOG) {
    *pResult = HandleInitDialog(wParam, lParam);
    return TRUE;
  }
  if (CWnd::OnWndMsg(message, wParam, lParam, pResult)) return TRUE;
  if (message == WM_HELP) {
    // F1 alone asks the main window for help; with a modifier it is not ours.
    if (::GetKeyState(VK_SHIFT) < 0 || ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0) return FALSE;
    CWnd* pMain = AfxGetMainWnd();
    HWND hTarget = pMain != NULL && pMain->m_hWnd != NULL ? pMain->m_hWnd : m_hWnd;
    ::SendMessage(hTarget, WM_COMMAND, ID_HELP, 0);
    *pResult = TRUE;
    return TRUE;
  }
  return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
  if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
  // Commands the dialog does not handle go on to the application.
  CWinApp* app = AfxGetApp();
  return nCode == 0 && app != NULL && app->OnCmdMsg(nID, nCode);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM, LPARAM) {
  // The dialog manager does the default handling once our procedure
  // reports the message as not handled.
  afximpl::MsgFrame* f = afximpl::CurrentFrame();
  if (f != nullptr && f->hWnd == m_hWnd && f->message == message) f->defaulted = true;
  return 0;
}

void CDialog::OnDestroyWindow() {
  CWinApp* app = AfxGetApp();
  if (app != NULL && app->m_pMainWnd == this) {
    app->m_pMainWnd = NULL;
    ::PostQuitMessage(0);
  }
  ::SetWindowLongPtr(m_hWnd, DWLP_USER, 0);
  Detach();
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* pDlg;
  if (message == WM_INITDIALOG) {
    pDlg = reinterpret_cast<CDialog*>(lParam);
    if (pDlg == NULL) return FALSE;
    pDlg->m_hWnd = hWnd;
    // The window keeps its object, as the dialog manager provides for.
    ::SetWindowLongPtr(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(pDlg));
  } else {
    pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtr(hWnd, DWLP_USER));
    // Messages before WM_INITDIALOG (WM_SETFONT...) and after the end.
    if (pDlg == NULL) return FALSE;
  }

  afximpl::MsgFrame frame = {hWnd, message, wParam, lParam, false, nullptr};
  LRESULT result = 0;
  {
    FrameGuard guard(frame);
    try {
      result = pDlg->WindowProc(message, wParam, lParam);
    } catch (CException* e) {
      // A framework exception must not unwind through the system's code.
      e->ReportError(MB_ICONERROR);
      e->Delete();
      result = 0;
    }
  }
  if (message == WM_DESTROY) pDlg->ReleaseChildren();
  if (message == WM_NCDESTROY) pDlg->OnDestroyWindow();

  if (frame.defaulted) return FALSE;
  if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtr(hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

/////////////////////////////////////////////////////////////////////////////
// CWnd::CenterWindow

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  RECT rcDlg;
  ::GetWindowRect(m_hWnd, &rcDlg);
  LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
  RECT rcArea, rcCenter;
  if (style & WS_CHILD) {
    // Children centre in the parent's client area, in its coordinates.
    ::GetClientRect(::GetParent(m_hWnd), &rcArea);
    rcCenter = rcArea;
  } else {
    HWND hOwner = pAlternateOwner != NULL ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (hOwner != NULL && (!::IsWindowVisible(hOwner) || ::IsIconic(hOwner))) hOwner = NULL;
    HMONITOR hMonitor = ::MonitorFromWindow(hOwner != NULL ? hOwner : m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi;
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfo(hMonitor, &mi);
    rcArea = mi.rcWork;
    if (hOwner != NULL)
      ::GetWindowRect(hOwner, &rcCenter);
    else
      rcCenter = rcArea;
  }
  int w = rcDlg.right - rcDlg.left;
  int h = rcDlg.bottom - rcDlg.top;
  int x = rcCenter.left + (rcCenter.right - rcCenter.left - w) / 2;
  int y = rcCenter.top + (rcCenter.bottom - rcCenter.top - h) / 2;
  // Keep it inside the area, its top-left corner first.
  if (x + w > rcArea.right) x = rcArea.right - w;
  if (x < rcArea.left) x = rcArea.left;
  if (y + h > rcArea.bottom) y = rcArea.bottom - h;
  if (y < rcArea.top) y = rcArea.top;
  ::SetWindowPos(m_hWnd, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/////////////////////////////////////////////////////////////////////////////
// Dialog data exchange

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  if (h == NULL) AfxThrowNotSupportedException();
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND h = PrepareCtrl(nIDC);
  m_bEditLastControl = TRUE;
  return h;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl != NULL) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  AfxThrowUserException();
}

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd != NULL) return;
  rControl.m_hWnd = pDX->PrepareCtrl(nIDC);
  pDX->m_pDlgWnd->m_attachedChildren.push_back(&rControl);
}

void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  // The group runs from nIDC up to the next control that starts a group;
  // only its radio buttons are counted.
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  do {
    if (IsRadioButton(h)) {
      if (pDX->m_bSaveAndValidate) {
        if (value == -1 && ::SendMessage(h, BM_GETCHECK, 0, 0) != BST_UNCHECKED) value = index;
      } else {
        ::SendMessage(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++index;
    }
    h = ::GetWindow(h, GW_HWNDNEXT);
  } while (h != NULL && (::GetWindowLong(h, GWL_STYLE) & WS_GROUP) == 0);
}

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    CWnd edit;
    edit.m_hWnd = h;
    edit.GetWindowText(value);
    edit.m_hWnd = NULL;
  } else
    ::SetWindowText(h, value);
}
