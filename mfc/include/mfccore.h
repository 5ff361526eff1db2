// Our class-library layer: the small set of application-framework classes
// that the program is written against. Built only on Win32 calls, so the
// same code serves the Windows build and the host stand-in. afxwin.h,
// afxcmn.h and afxdlgs.h all include this one header.
//
// What it has: CString, CTime and CTimeSpan, CObject and the exceptions
// (CException, CFileException, CUserException, CNotSupportedException,
// thrown as pointers and released with Delete()), CFile, message maps,
// CCmdTarget, CWnd, CRect, CDC and CPaintDC, CDialog with CDataExchange and
// DDX_Control, DDX_Radio and DDX_Text (CString), CProgressCtrl, CFileDialog,
// CWinApp with AfxWinMain, and AfxMessageBox. Nothing else: no document,
// view, frame, thread, menu or GDI object classes, no CEdit or CButton, no
// DDV_ routines, no collections, no serialisation, and no RUNTIME_CLASS,
// ASSERT, TRACE or diagnostics (dynamic_cast where a kind must be told).
//
// Where it behaves otherwise than the library a maintainer knows:
// - CString holds a std::basic_string (no shared buffer, no copy on write).
//   Format knows "%d" (width, zero flag), "%.Nf", "%s" (a TCHAR string in
//   every build) and "%%"; any other conversion is copied as it stands,
//   silently.
// - CTime is whole seconds since 1970 UTC with GetCurrentTime and
//   subtraction only (no Format, no calendar parts); CTimeSpan::Format knows
//   "%H", "%M" and "%S" and keeps anything else as written.
// - CFile only reads: every open is GENERIC_READ of an existing file
//   (OPEN_EXISTING) with modeRead and the share flags; there is no Write,
//   Seek, GetPosition, modeWrite or modeCreate. GetFilePath returns the name
//   as given to Open, not made into a full path.
// - CWnd has no handle map: no FromHandle, no Create (windows come from
//   dialog templates). GetDlgItem returns the member DDX_Control attached to
//   the control, or an object it made and keeps until the parent window is
//   destroyed, not a temporary freed at idle time.
// - Message maps have ON_WM_PAINT, ON_WM_QUERYDRAGICON, ON_WM_SYSCOMMAND,
//   ON_COMMAND, ON_CONTROL and ON_BN_CLICKED only; handlers are named as
//   member pointers (&CClass::OnX), and each entry's thunk checks the
//   handler's signature where the map is written.
// - CDialog::DoModal runs the system's modal loop (DialogBoxParam), not a
//   loop of the library's own: no PreTranslateMessage, no WM_KICKIDLE, no
//   idle processing. A framework exception that leaves a handler is
//   reported in a box and goes no further.
// - CWinApp::Run is a plain GetMessage loop: no OnIdle, no
//   PreTranslateMessage. The application has no profile or registry
//   functions and no LoadIcon of its own (the program calls ::LoadIcon).
// - On Windows the entry point (wWinMain) first loads comctl32 and comdlg32
//   from the system folder (sysdll.cpp; neither is imported, and each of
//   their entry points that is called has its line in sysdll_procs.cpp) and
//   ends the program at once, without a window, when either cannot be had.
// - CProgressCtrl has SetRange, SetRange32 and SetPos; CFileDialog shows
//   the open or save box with m_ofn and gives GetPathName only (no
//   multiple selection, no hooks).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

// The Windows headers turn this into a tick count; here it is CTime's.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

#ifndef _T
#define _T(x) TEXT(x)
#endif

#define afx_msg
#define AFXAPI

#ifndef AFX_IDS_APP_TITLE
#define AFX_IDS_APP_TITLE 0xE000
#endif
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// Help contexts: dialogs and prompts get their topic id from these bases.
#define HID_BASE_PROMPT 0x00030000UL
#define HID_BASE_RESOURCE 0x00020000UL

class CWnd;
class CDialog;
class CWinApp;
class CDataExchange;

/////////////////////////////////////////////////////////////////////////////
// CString

class CString {
 public:
  CString() = default;
  CString(const CString& other) = default;
  CString(CString&& other) noexcept = default;
  CString(LPCTSTR psz);  // a MAKEINTRESOURCE id loads that string
  CString(LPCTSTR pch, int nLength);

  CString& operator=(const CString& other) = default;
  CString& operator=(CString&& other) noexcept = default;
  CString& operator=(LPCTSTR psz);
  CString& operator=(TCHAR ch);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  BOOL IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  operator LPCTSTR() const { return m_str.c_str(); }
  LPCTSTR GetString() const { return m_str.c_str(); }

  TCHAR operator[](int nIndex) const { return m_str[static_cast<size_t>(nIndex)]; }

  CString& operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
  }
  CString& operator+=(LPCTSTR psz);
  CString& operator+=(TCHAR ch) {
    m_str += ch;
    return *this;
  }

  CString Left(int nCount) const;
  CString Mid(int nFirst) const;

  // Direct access to the characters: room for nMinBufLength characters and
  // a terminator. ReleaseBuffer(-1) takes the length up to the first null.
  LPTSTR GetBuffer(int nMinBufLength);
  LPTSTR GetBuffer() { return GetBuffer(0); }
  void ReleaseBuffer(int nNewLength = -1);

  BOOL LoadString(UINT nID);

  // printf-style, for "%d" (width and zero flag allowed), "%.Nf", "%s" (a
  // TCHAR string in every build) and "%%"; CString arguments may be passed
  // as they are.
  template <typename... Args>
  void Format(LPCTSTR pszFormat, const Args&... args) {
    FormatArgs(pszFormat, PassArg(args)...);
  }

 private:
  template <typename T>
  static const T& PassArg(const T& v) {
    return v;
  }
  static LPCTSTR PassArg(const CString& s) { return s; }
  void FormatArgs(LPCTSTR pszFormat, ...);

  std::basic_string<TCHAR> m_str;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCTSTR b);
CString operator+(LPCTSTR a, const CString& b);
// By content, so that comparisons never fall back to comparing pointers.
bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCTSTR b);
bool operator==(LPCTSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCTSTR b);
bool operator!=(LPCTSTR a, const CString& b);

/////////////////////////////////////////////////////////////////////////////
// CTime, CTimeSpan: whole seconds

class CTimeSpan {
 public:
  CTimeSpan() = default;
  CTimeSpan(LONGLONG seconds) : m_timeSpan(seconds) {}

  LONGLONG GetDays() const { return m_timeSpan / 86400; }
  LONGLONG GetTotalHours() const { return m_timeSpan / 3600; }
  LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
  LONGLONG GetTotalMinutes() const { return m_timeSpan / 60; }
  LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
  LONGLONG GetTotalSeconds() const { return m_timeSpan; }
  LONG GetSeconds() const { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }

  // "%H" hours within the day, "%M" minutes within the hour, "%S" seconds
  // within the minute, two digits each; anything else as it stands.
  CString Format(LPCTSTR pszFormat) const;

 private:
  LONGLONG m_timeSpan = 0;
};

class CTime {
 public:
  CTime() = default;
  CTime(LONGLONG time) : m_time(time) {}  // seconds since 1970-01-01 UTC

  static CTime GetCurrentTime();
  LONGLONG GetTime() const { return m_time; }

  CTimeSpan operator-(CTime o) const { return CTimeSpan(m_time - o.m_time); }

 private:
  LONGLONG m_time = 0;
};

/////////////////////////////////////////////////////////////////////////////
// CObject, exceptions (thrown as pointers, released with Delete())

class CObject {
 public:
  virtual ~CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

 protected:
  CObject() = default;
};

class CException : public CObject {
 public:
  void Delete() { delete this; }
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const;
  virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) const;
};

// Thrown by CDataExchange::Fail after the user has been told.
class CUserException : public CException {};
// An operation the framework cannot do (e.g. a control that is not there).
class CNotSupportedException : public CException {};

class CFileException : public CException {
 public:
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);

  static int OsErrorToException(LONG lOsError);
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
  int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) const override;
  // The text ReportError shows; empty for the cause "none".
  CString GetErrorText() const;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = NULL);
[[noreturn]] void AFXAPI AfxThrowUserException();
[[noreturn]] void AFXAPI AfxThrowNotSupportedException();

/////////////////////////////////////////////////////////////////////////////
// CFile

class CFile : public CObject {
 public:
  // Files are opened for reading only, as existing files.
  enum OpenFlags {
    modeRead = 0x0000,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080
  };
  static const HANDLE hFileNull;

  CFile();
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);  // throws CFileException*
  ~CFile() override;

  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = NULL);
  virtual ULONGLONG GetLength() const;
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Close();

  CString GetFilePath() const { return m_strFileName; }
  operator HANDLE() const { return m_hFile; }

  HANDLE m_hFile;

 protected:
  CString m_strFileName;
};

/////////////////////////////////////////////////////////////////////////////
// Message maps
//
// Each entry keeps a small typed thunk that calls the handler, so the
// handler's signature is checked where the map is written.

class CCmdTarget;
typedef LRESULT (*AFX_PMSGTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message
  UINT nCode;     // WM_COMMAND: notification code (0 for commands)
  UINT nID;       // WM_COMMAND: first control/command id
  UINT nLastID;   // WM_COMMAND: last id of the range
  AFX_PMSGTHUNK pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
                                                    \
 public:                                            \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr }                                                                       \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

#define AFX_THUNK_PARAMS CCmdTarget *pTarget_, [[maybe_unused]] WPARAM wParam_, [[maybe_unused]] LPARAM lParam_
#define AFX_THIS static_cast<ThisClass*>(pTarget_)

#define ON_WM_PAINT()                                   \
  {WM_PAINT, 0, 0, 0, [](AFX_THUNK_PARAMS) -> LRESULT { \
     AFX_THIS->OnPaint();                               \
     return 0;                                          \
   }},
#define ON_WM_QUERYDRAGICON()                                                             \
  {WM_QUERYDRAGICON, 0, 0, 0, [](AFX_THUNK_PARAMS) -> LRESULT {                           \
     return reinterpret_cast<LRESULT>(static_cast<HCURSOR>(AFX_THIS->OnQueryDragIcon())); \
   }},
#define ON_WM_SYSCOMMAND()                                        \
  {WM_SYSCOMMAND, 0, 0, 0, [](AFX_THUNK_PARAMS) -> LRESULT {      \
     AFX_THIS->OnSysCommand(static_cast<UINT>(wParam_), lParam_); \
     return 0;                                                    \
   }},
// Handlers are named as member pointers: ON_COMMAND(ID_HELP, &CWinApp::OnHelp).
#define ON_COMMAND(id, memberFxn)                                                                 \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), [](AFX_THUNK_PARAMS) -> LRESULT { \
     (AFX_THIS->*(memberFxn))();                                                                  \
     return 0;                                                                                    \
   }},
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                               \
  {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id), \
   [](AFX_THUNK_PARAMS) -> LRESULT {                                                         \
     (AFX_THIS->*(memberFxn))();                                                             \
     return 0;                                                                               \
   }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

/////////////////////////////////////////////////////////////////////////////
// CCmdTarget

class CCmdTarget : public CObject {
 public:
  // Looks the command up in this object's map chain; TRUE when handled.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // The first entry for a message in the map chain, derived maps first.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
};

/////////////////////////////////////////////////////////////////////////////
// CWnd

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }

  // Only a handle: nothing maps windows to objects. A dialog finds its
  // object through its own window (CDialog::DialogProc).
  BOOL Attach(HWND hWndNew);
  HWND Detach();

  // The control's object: the member DDX_Control attached to it, or one
  // made on the first call and kept until this window is destroyed.
  CWnd* GetDlgItem(int nID) const;
  int GetDlgCtrlID() const;
  void SetWindowText(LPCTSTR lpszString);
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL IsIconic() const;
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  void CenterWindow(CWnd* pAlternateOwner = NULL);

  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void DoDataExchange(CDataExchange* pDX);

  // Hands the message being handled to the default handling.
  LRESULT Default();

 protected:
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);

  // When this window is destroyed: the attached members let go of their
  // controls, and the objects GetDlgItem made are freed.
  void ReleaseChildren();

  DECLARE_MESSAGE_MAP()

 private:
  friend void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
  mutable std::vector<CWnd*> m_attachedChildren;              // not owned
  mutable std::vector<std::unique_ptr<CWnd>> m_madeChildren;  // owned
};

/////////////////////////////////////////////////////////////////////////////
// CRect, CDC, CPaintDC

class CRect : public RECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  CRect(const RECT& rc) {
    left = rc.left;
    top = rc.top;
    right = rc.right;
    bottom = rc.bottom;
  }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

class CDC : public CObject {
 public:
  HDC m_hDC = NULL;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon);
  BOOL DrawIcon(POINT point, HICON hIcon) { return DrawIcon(point.x, point.y, hIcon); }
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps;

 protected:
  HWND m_hWnd;
};

/////////////////////////////////////////////////////////////////////////////
// Dialogs and dialog data exchange

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);

  // Runs the dialog from the module's template; the EndDialog value, or -1
  // when the dialog could not be created.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  virtual BOOL OnInitDialog();
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  BOOL OnCmdMsg(UINT nID, int nCode) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  UINT GetTemplateID() const { return m_nIDTemplate; }

  // The dialog procedure behind DoModal (public so tests and modeless
  // hosts can route a dialog through it).
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 private:
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  void OnDestroyWindow();

  DECLARE_MESSAGE_MAP()
};

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  CWnd* m_pDlgWnd;

  // The control's window; throws CNotSupportedException* when the dialog
  // has no such control.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Puts the focus back on the last control and ends the exchange.
  [[noreturn]] void Fail();

 private:
  HWND m_hWndLastControl = NULL;
  BOOL m_bEditLastControl = FALSE;
};

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

/////////////////////////////////////////////////////////////////////////////
// Controls and common dialogs

class CProgressCtrl : public CWnd {
 public:
  CProgressCtrl() = default;
  void SetRange(short nLower, short nUpper);
  void SetRange32(int nLower, int nUpper);
  int SetPos(int nPos);  // the previous position
};

class CFileDialog : public CDialog {
 public:
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = NULL, LPCTSTR lpszFileName = NULL,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = NULL,
                       CWnd* pParentWnd = NULL);

  INT_PTR DoModal() override;
  CString GetPathName() const;

  OPENFILENAME m_ofn;

 protected:
  BOOL m_bOpenFileDialog;
  std::basic_string<TCHAR> m_strFilter;  // NUL-separated, double NUL at the end
  CString m_strDefExt;
  TCHAR m_szFileName[MAX_PATH];
};

/////////////////////////////////////////////////////////////////////////////
// Application object and entry point

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(LPCTSTR lpszAppName = NULL);
  ~CWinApp() override;

  LPCTSTR m_pszAppName;
  LPCTSTR m_pszHelpFilePath;
  HINSTANCE m_hInstance;
  LPTSTR m_lpCmdLine;
  int m_nCmdShow;
  CWnd* m_pMainWnd;
  // Help context of the message box being shown, 0 when none.
  DWORD m_dwPromptContext;

  virtual BOOL InitApplication();
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();

  afx_msg void OnHelp();
  virtual void WinHelp(DWORD_PTR dwData, UINT nCmd = 0x0001 /* HELP_CONTEXT */);

  // Records the instance's facts: title (string AFX_IDS_APP_TITLE when no
  // name was given), program name, help file path.
  void SetCurrentHandles();

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  TCHAR* m_pszOwnedAppName;
  TCHAR* m_pszOwnedHelpPath;
};

CWinApp* AFXAPI AfxGetApp();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();

// Records instance, command line and show state and loads the title; done
// by AfxWinMain, and by hosts that drive dialogs without it.
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

// The style a message box is shown with: the warning icon is added to an
// OK, OK-Cancel, Yes-No or Yes-No-Cancel box that names no icon.
UINT AFXAPI AfxMessageBoxStyle(UINT nType);
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
