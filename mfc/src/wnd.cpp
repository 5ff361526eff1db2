// CCmdTarget and CWnd.

#include "mfcimpl.h"

namespace {

const AFX_MSGMAP_ENTRY* FindInEntries(const AFX_MSGMAP_ENTRY* e, UINT nMessage, UINT nCode, UINT nID) {
  for (; e->pfn != nullptr; ++e) {
    if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) return e;
  }
  return nullptr;
}

}  // namespace

namespace afximpl {

MsgFrame*& CurrentFrame() {
  static MsgFrame* frame = nullptr;
  return frame;
}

}  // namespace afximpl

/////////////////////////////////////////////////////////////////////////////
// CCmdTarget

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    if (const AFX_MSGMAP_ENTRY* e = FindInEntries(map->lpEntries, nMessage, nCode, nID)) return e;
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
  if (e == nullptr) return FALSE;
  e->pfn(this, 0, 0);
  return TRUE;
}

/////////////////////////////////////////////////////////////////////////////
// CWnd

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(NULL) {}

CWnd::~CWnd() {
  CWinApp* app = AfxGetApp();
  if (app != NULL && app->m_pMainWnd == this) app->m_pMainWnd = NULL;
}

BOOL CWnd::Attach(HWND hWndNew) {
  if (hWndNew == NULL || m_hWnd != NULL) return FALSE;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  m_hWnd = NULL;
  return h;
}

CWnd* CWnd::GetDlgItem(int nID) const {
  HWND h = ::GetDlgItem(m_hWnd, nID);
  if (h == NULL) return NULL;
  for (CWnd* p : m_attachedChildren)
    if (p->m_hWnd == h) return p;
  for (const std::unique_ptr<CWnd>& p : m_madeChildren)
    if (p->m_hWnd == h) return p.get();
  m_madeChildren.emplace_back(new CWnd);
  m_madeChildren.back()->m_hWnd = h;
  return m_madeChildren.back().get();
}

void CWnd::ReleaseChildren() {
  for (CWnd* p : m_attachedChildren) p->m_hWnd = NULL;
  m_attachedChildren.clear();
  m_madeChildren.clear();
}

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowText(m_hWnd, lpszString); }
int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}
void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLength(m_hWnd);
  if (n <= 0) {
    rString.Empty();
    return;
  }
  ::GetWindowText(m_hWnd, rString.GetBuffer(n), n + 1);
  rString.ReleaseBuffer();
}
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    // Fail() has already told the user.
    e->Delete();
    return FALSE;
  } catch (CException* e) {
    e->Delete();
    AfxMessageBox(_T("The window's data could not be exchanged with its controls."), MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
  if (e == nullptr) return FALSE;
  *pResult = e->pfn(this, wParam, lParam);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT nID = LOWORD(wParam);
  // Menus and accelerators (no control) are plain commands.
  int nCode = lParam == 0 ? 0 : HIWORD(wParam);
  return OnCmdMsg(nID, nCode);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  afximpl::MsgFrame* f = afximpl::CurrentFrame();
  if (f == nullptr || f->hWnd != m_hWnd) return 0;
  return DefWindowProc(f->message, f->wParam, f->lParam);
}

void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

/////////////////////////////////////////////////////////////////////////////
// CDC, CPaintDC

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
