// CWinApp, the entry point and message boxes.
#include <cstring>

#include "mfcimpl.h"

namespace {

CWinApp* g_pApp = nullptr;
HINSTANCE g_hInstance = nullptr;

const UINT kTypeMask = 0x0000000F;  // MB_OK .. MB_RETRYCANCEL
const UINT kIconMask = 0x000000F0;

TCHAR* Duplicate(LPCTSTR s) {
  size_t n = std::char_traits<TCHAR>::length(s);
  TCHAR* p = new TCHAR[n + 1];
  std::char_traits<TCHAR>::copy(p, s, n + 1);
  return p;
}

void Replace(TCHAR*& owned, LPCTSTR& visible, LPCTSTR value) {
  delete[] owned;
  owned = value != NULL ? Duplicate(value) : nullptr;
  visible = owned;
}

}  // namespace

namespace afximpl {

CString DefaultTitle() {
  CString title;
  title.LoadString(AFX_IDS_APP_TITLE);
  return title;
}

}  // namespace afximpl

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pszAppName(NULL),
      m_pszHelpFilePath(NULL),
      m_hInstance(NULL),
      m_lpCmdLine(NULL),
      m_nCmdShow(0),
      m_pMainWnd(NULL),
      m_dwPromptContext(0),
      m_pszOwnedAppName(nullptr),
      m_pszOwnedHelpPath(nullptr) {
  if (lpszAppName != NULL) Replace(m_pszOwnedAppName, m_pszAppName, lpszAppName);
  g_pApp = this;
}

CWinApp::~CWinApp() {
  delete[] m_pszOwnedAppName;
  delete[] m_pszOwnedHelpPath;
  if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::SetCurrentHandles() {
  if (m_pszAppName == NULL) {
    TCHAR title[256];
    if (::LoadString(AfxGetResourceHandle(), AFX_IDS_APP_TITLE, title, 256) > 0)
      Replace(m_pszOwnedAppName, m_pszAppName, title);
  }

  // The program's folder may be deeper than MAX_PATH: grow the buffer until
  // the name fits (a cut name comes back as long as the buffer).
  CString full;
  for (DWORD size = MAX_PATH;; size *= 2) {
    LPTSTR buf = full.GetBuffer(static_cast<int>(size));
    DWORD n = ::GetModuleFileName(m_hInstance, buf, size);
    if (n == 0) {
      full.ReleaseBuffer(0);
      return;
    }
    if (n < size) {
      full.ReleaseBuffer(static_cast<int>(n));
      break;
    }
    full.ReleaseBuffer(0);
  }
  int slash = -1, dot = -1;
  for (int i = 0; i < full.GetLength(); ++i) {
    if (full[i] == _T('\\') || full[i] == _T('/')) {
      slash = i;
      dot = -1;
    } else if (full[i] == _T('.')) {
      dot = i;
    }
  }
  CString stem = dot >= 0 ? full.Left(dot) : full;
  CString exe(static_cast<LPCTSTR>(stem) + slash + 1);

  Replace(m_pszOwnedHelpPath, m_pszHelpFilePath, stem + _T(".HLP"));
  if (m_pszAppName == NULL) Replace(m_pszOwnedAppName, m_pszAppName, exe);
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  MSG msg;
  while (::GetMessage(&msg, NULL, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return ExitInstance();
}

void CWinApp::OnHelp() {
  // A prompt's own topic while its box is up, else the dialog's.
  DWORD_PTR context = 0;
  if (m_dwPromptContext != 0) {
    context = HID_BASE_PROMPT + m_dwPromptContext;
  } else if (CDialog* pDlg = dynamic_cast<CDialog*>(m_pMainWnd)) {
    context = HID_BASE_RESOURCE + pDlg->GetTemplateID();
  }
  WinHelp(context, 0x0001 /* HELP_CONTEXT */);
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  if (m_pszHelpFilePath == NULL) return;
  HWND hWnd = m_pMainWnd != NULL ? m_pMainWnd->m_hWnd : NULL;
  ::WinHelp(hWnd, m_pszHelpFilePath, nCmd, dwData);
}

CWinApp* AFXAPI AfxGetApp() { return g_pApp; }

CWnd* AFXAPI AfxGetMainWnd() { return g_pApp != nullptr ? g_pApp->m_pMainWnd : NULL; }

HINSTANCE AFXAPI AfxGetInstanceHandle() { return g_hInstance != nullptr ? g_hInstance : ::GetModuleHandle(NULL); }

HINSTANCE AFXAPI AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow) {
  g_hInstance = hInstance;
  if (g_pApp != nullptr) {
    g_pApp->m_hInstance = hInstance;
    g_pApp->m_lpCmdLine = lpCmdLine;
    g_pApp->m_nCmdShow = nCmdShow;
    g_pApp->SetCurrentHandles();
  }
  return TRUE;
}

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  CWinApp* pApp = AfxGetApp();
  if (pApp == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) return -1;
  if (!pApp->InitApplication()) return -1;
  if (!pApp->InitInstance()) {
    if (pApp->m_pMainWnd != NULL && pApp->m_pMainWnd->m_hWnd != NULL) ::DestroyWindow(pApp->m_pMainWnd->m_hWnd);
    return pApp->ExitInstance();
  }
  return pApp->Run();
}

UINT AFXAPI AfxMessageBoxStyle(UINT nType) {
  if ((nType & kIconMask) == 0) {
    switch (nType & kTypeMask) {
      case MB_OK:
      case MB_OKCANCEL:
      case MB_YESNO:
      case MB_YESNOCANCEL: nType |= MB_ICONEXCLAMATION; break;
      default: break;
    }
  }
  return nType;
}

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
  HWND hOwner = NULL;
  CWnd* pMain = AfxGetMainWnd();
  if (pMain != NULL && pMain->m_hWnd != NULL && ::IsWindow(pMain->m_hWnd)) hOwner = ::GetLastActivePopup(pMain->m_hWnd);

  CString caption;
  if (g_pApp != nullptr && g_pApp->m_pszAppName != NULL)
    caption = g_pApp->m_pszAppName;
  else
    caption = afximpl::DefaultTitle();

  // F1 while the box is up asks for the prompt's topic.
  DWORD oldContext = 0;
  if (g_pApp != nullptr) {
    oldContext = g_pApp->m_dwPromptContext;
    if (nIDHelp != 0) g_pApp->m_dwPromptContext = nIDHelp;
  }
  int result = ::MessageBox(hOwner, lpszText, caption.IsEmpty() ? NULL : static_cast<LPCTSTR>(caption),
                            AfxMessageBoxStyle(nType));
  if (g_pApp != nullptr) g_pApp->m_dwPromptContext = oldContext;
  return result;
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
  return AfxMessageBox(text, nType, nIDHelp);
}
