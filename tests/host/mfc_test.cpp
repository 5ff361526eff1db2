// The class-library layer on the host stand-in: formatting, message boxes,
// file errors, dialog data exchange, message maps and dialog routing.
#include <afxwin.h>
#include <afxcmn.h>
#include <afxdlgs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfcimpl.h"
#include "resource.h"
#include "w32host/clock.h"
#include "w32host/faults.h"
#include "w32host/operator.h"
#include "w32host/process.h"
#include "row_name.h"

namespace {

namespace fs = std::filesystem;

const char kTitle[] = "Q482 Upgrade Application";

template <typename... A>
std::string Fmt(LPCTSTR fmt, const A&... args) {
  CString s;
  s.Format(fmt, args...);
  return std::string(static_cast<LPCTSTR>(s));
}

// Presses `answer` when it is set, else the box's first button; keeps the
// file dialog's answer ready.
class BoxOperator : public w32host::Operator {
 public:
  int answer = 0;
  bool confirmFile = false;
  std::string chosenPath;
  int OnMessageBox(const w32host::MessageBoxSeen& box) override {
    if (answer != 0) return answer;
    switch (box.style & MB_TYPEMASK) {
      case MB_ABORTRETRYIGNORE: return IDABORT;
      case MB_YESNO:
      case MB_YESNOCANCEL: return IDYES;
      case MB_RETRYCANCEL: return IDRETRY;
      default: return IDOK;
    }
  }
  bool OnFileDialog(const w32host::FileDialogSeen&, std::string& path) override {
    if (confirmFile) path = chosenPath;
    return confirmFile;
  }
};

CWinApp* App() {
  // The test binary may already have its application object.
  if (AfxGetApp() == nullptr) {
    static CWinApp app;
  }
  return AfxGetApp();
}

class MfcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w32host::Reset();
    w32host::SetDeadlockHandler(
        [](const char* where) { throw std::runtime_error(std::string("would wait forever in ") + where); });
    w32host::SetOperator(&op);
    App()->m_pMainWnd = NULL;
    w32host::SetModuleName("Q482Upgrade.exe");
    AfxWinInit(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
  }
  void TearDown() override {
    App()->m_pMainWnd = NULL;
    w32host::SetOperator(nullptr);
  }
  const w32host::MessageBoxSeen& LastBox() {
    EXPECT_FALSE(w32host::MessageBoxes().empty());
    return w32host::MessageBoxes().back();
  }
  BoxOperator op;
};

/////////////////////////////////////////////////////////////////////////////
// Strings and times

// The status lines' own conversions are in the contract suite, which runs
// on both builds; these are the rest of what the formatter does.
TEST(CStringFormat, WidthsNullStringsAndWhatIsNotAConversion) {
  struct Row {
    std::string got, want;
  };
  CString port(_T("COM4"));
  const Row rows[] = {
      {Fmt(_T("%02d|%2d|%03d|%d"), 5, 7, -3, 1234567), "05| 7|-03|1234567"},
      {Fmt(_T("%.1f"), 1199.96), "1200.0"},
      {Fmt(_T("%s and %s"), _T("COM3"), port), "COM3 and COM4"},
      {Fmt(_T("%s"), static_cast<LPCTSTR>(nullptr)), "(null)"},
      {Fmt(_T("100%%")), "100%"},
      // Not ours: copied as written, and it takes no argument.
      {Fmt(_T("%x %d"), 5), "%x 5"},
      {Fmt(_T("trailing %")), "trailing %"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(CString, BuffersAndPieces) {
  CString s;
  LPTSTR p = s.GetBuffer(260);
  std::snprintf(p, 261, "%s", "C:\\Bench");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  s += _T("\\Z0_303.hex");
  EXPECT_STREQ(s, "C:\\Bench\\Z0_303.hex");

  p = s.GetBuffer(0);
  EXPECT_EQ(p[0], 'C');
  s.ReleaseBuffer(1);
  EXPECT_STREQ(s, "C");

  CString t(_T("Send file:\r\n"));
  EXPECT_STREQ(t.Left(4), "Send");
  EXPECT_STREQ(t.Left(100), t);
  EXPECT_STREQ(t.Mid(5), "file:\r\n");
  EXPECT_STREQ(t.Mid(100), "");
  EXPECT_STREQ(CString(_T("a")) + _T("b"), "ab");
  EXPECT_TRUE(CString(_T("ab")) == _T("ab"));
  EXPECT_TRUE(_T("ab") != CString(_T("ac")));
}

TEST(CString, LoadStringReadsTheEntryExactly) {
  // The text itself is pinned by the string table test; here only that
  // the class library hands it on unchanged.
  char raw[512];
  ASSERT_GT(::LoadString(GetModuleHandle(NULL), IDS_ERR_INIT, raw, sizeof raw), 0);
  CString s;
  ASSERT_TRUE(s.LoadString(IDS_ERR_INIT));
  EXPECT_STREQ(s, raw);
  EXPECT_FALSE(s.LoadString(4242));
  EXPECT_TRUE(s.IsEmpty());
}

// The elapsed-time format itself is in the contract suite.
TEST(CTimeSpan, FormatHoursWithinTheDayAndNothingElse) {
  struct Row {
    LONGLONG seconds;
    LPCTSTR format;
    const char* want;
  };
  const Row rows[] = {
      {90061, _T("%H:%M:%S"), "01:01:01"},
      {3725, _T("%D %Q %%"), "%D %Q %%"},
  };
  for (const Row& r : rows) EXPECT_STREQ(CTimeSpan(r.seconds).Format(r.format), r.want) << r.seconds;

  CTimeSpan span(90061);
  EXPECT_EQ(span.GetDays(), 1);
  EXPECT_EQ(span.GetTotalHours(), 25);
  EXPECT_EQ(span.GetHours(), 1);
  EXPECT_EQ(span.GetMinutes(), 1);
  EXPECT_EQ(span.GetSeconds(), 1);
  EXPECT_EQ(span.GetTotalSeconds(), 90061);
}

TEST_F(MfcTest, CTimeFollowsTheVirtualWallClock) {
  w32host::SetWallClock(1700000000);
  CTime start = CTime::GetCurrentTime();
  EXPECT_EQ(start.GetTime(), 1700000000);
  w32host::RunUntil(w32host::Now() + 3725LL * 1000000 + 999999);
  CTimeSpan elapsed = CTime::GetCurrentTime() - start;
  EXPECT_EQ(elapsed.GetTotalSeconds(), 3725);
}

/////////////////////////////////////////////////////////////////////////////
// Message boxes (their styles, caption and texts by id are in the contract
// suite)

TEST_F(MfcTest, MessageBoxIsOwnedByTheMainWindow) {
  HWND main = CreateWindowEx(0, _T("Static"), _T("main"), WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, NULL, NULL,
                             GetModuleHandle(NULL), NULL);
  ASSERT_NE(main, nullptr);
  CWnd wnd;
  wnd.Attach(main);
  App()->m_pMainWnd = &wnd;
  AfxMessageBox(_T("owned"), MB_ICONERROR);
  EXPECT_EQ(LastBox().owner, main);
  App()->m_pMainWnd = NULL;
  wnd.Detach();
  DestroyWindow(main);
}

/////////////////////////////////////////////////////////////////////////////
// Files and their error reports

class MfcFileTest : public MfcTest {
 protected:
  void SetUp() override {
    MfcTest::SetUp();
    dir = fs::temp_directory_path() /
          (std::string("q482_mfc_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    MfcTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir;
};

TEST_F(MfcFileTest, MissingFileFailsTheOpenWithItsPath) {
  std::string path = (dir / "Z0_303.hex").string();
  CFile file;
  CFileException e;
  EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(e.m_lOsError, 2);
  EXPECT_STREQ(e.m_strFileName, path.c_str());
  // (The report it makes is in the contract suite.)
  EXPECT_EQ(w32host::LiveHandles(), 0);
}

TEST_F(MfcFileTest, ThrowingConstructorAndWrongFolder) {
  std::string path = (dir / "no such folder" / "reset.hex").string();
  try {
    CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    ADD_FAILURE() << "opened a file in a missing folder";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::badPath);
    EXPECT_EQ(e->GetErrorText(), CString(path.c_str()) + _T(" contains an incorrect path."));
    e->Delete();
  }
}

TEST(CFileException, SystemErrorsMapToCauses) {
  struct Row {
    LONG error;
    int cause;
  };
  const Row rows[] = {
      {0, CFileException::none},
      {2, CFileException::fileNotFound},
      {3, CFileException::badPath},
      {123, CFileException::badPath},
      {4, CFileException::tooManyOpenFiles},
      {5, CFileException::accessDenied},
      {6, CFileException::invalidFile},
      {31, CFileException::hardIO},
      {32, CFileException::sharingViolation},
      {33, CFileException::lockViolation},
      {38, CFileException::endOfFile},
      {112, CFileException::diskFull},
      {9999, CFileException::genericException},
  };
  for (const Row& r : rows) EXPECT_EQ(CFileException::OsErrorToException(r.error), r.cause) << r.error;
}

TEST_F(MfcFileTest, ReadsWholeFilesAndEmptyOnes) {
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string path = Write("image.hex", bytes);
  {
    CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    ASSERT_EQ(file.GetLength(), 300u);
    std::string got(300, 'x');
    EXPECT_EQ(file.Read(&got[0], 300), 300u);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(w32host::LiveHandles(), 1);
  }
  EXPECT_EQ(w32host::LiveHandles(), 0);  // the destructor closed it

  std::string empty = Write("empty.hex", "");
  CFile file(empty.c_str(), CFile::modeRead | CFile::shareDenyNone);
  EXPECT_EQ(file.GetLength(), 0u);
  int64_t readsBefore = w32host::CallCount("ReadFile");
  char c;
  EXPECT_EQ(file.Read(&c, 0), 0u);
  EXPECT_EQ(w32host::CallCount("ReadFile"), readsBefore);
  file.Close();
  EXPECT_EQ(w32host::LiveHandles(), 0);
}

// While the class library holds a file open for reading, what another
// program may still do with it.
TEST_F(MfcFileTest, ShareModesLeaveOthersWhatTheyName) {
  struct Row {
    const char* name;
    UINT share;
    bool othersRead, othersWrite;
  };
  const Row rows[] = {
      {"shareDenyNone", CFile::shareDenyNone, true, true},
      {"shareDenyWrite", CFile::shareDenyWrite, true, false},
      {"shareDenyRead", CFile::shareDenyRead, false, true},
      {"shareExclusive", CFile::shareExclusive, false, false},
  };
  std::string path = Write("image.hex", ":00000001FF\r\n");
  auto othersMay = [&](DWORD access) {
    HANDLE h = CreateFile(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CFile file(path.c_str(), CFile::modeRead | r.share);
    EXPECT_EQ(othersMay(GENERIC_READ), r.othersRead);
    EXPECT_EQ(othersMay(GENERIC_WRITE), r.othersWrite);
    file.Close();  // and the destructor finds nothing left to close
  }
  EXPECT_EQ(w32host::LiveHandles(), 0);
  EXPECT_EQ(w32host::StaleHandleCloses(), 0);
}

TEST_F(MfcFileTest, SizeAndReadFailuresThrow) {
  std::string path = Write("image.hex", std::string(64, ':'));
  CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);

  w32host::InjectFault(w32host::Fault::GetFileSize, 31);
  try {
    file.GetLength();
    ADD_FAILURE() << "no exception";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::hardIO);
    EXPECT_EQ(e->m_lOsError, 31);
    EXPECT_STREQ(e->m_strFileName, path.c_str());
    e->Delete();
  }

  w32host::InjectFault(w32host::Fault::FileShortRead);
  char buf[64];
  EXPECT_LT(file.Read(buf, 64), 64u);
}

/////////////////////////////////////////////////////////////////////////////
// Message maps

class CMapBase : public CWnd {
 public:
  std::vector<std::string> calls;
  afx_msg void OnPaint() { calls.push_back("base paint"); }
  afx_msg void OnGo() { calls.push_back("base go"); }
  afx_msg void OnStop() { calls.push_back("base stop"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMapBase, CWnd)
  ON_WM_PAINT()
  ON_BN_CLICKED(100, &CMapBase::OnGo)
  ON_COMMAND(101, &CMapBase::OnStop)
END_MESSAGE_MAP()

class CMapDerived : public CMapBase {
 public:
  afx_msg void OnGo() { calls.push_back("derived go"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMapDerived, CMapBase)
  ON_BN_CLICKED(100, &CMapDerived::OnGo)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesWinAndTheChainReachesTheBase) {
  CMapDerived w;
  EXPECT_TRUE(w.OnCmdMsg(100, BN_CLICKED));
  EXPECT_TRUE(w.OnCmdMsg(101, 0));
  LRESULT r = 0;
  EXPECT_TRUE(w.OnWndMsg(WM_PAINT, 0, 0, &r));
  EXPECT_FALSE(w.OnCmdMsg(102, 0));
  EXPECT_FALSE(w.OnWndMsg(WM_CLOSE, 0, 0, &r));
  EXPECT_EQ(w.calls, (std::vector<std::string>{"derived go", "base stop", "base paint"}));

  // A notification other than a click is a different entry.
  EXPECT_FALSE(w.OnCmdMsg(100, 5));
  // WM_COMMAND from a control and from a menu or accelerator.
  EXPECT_TRUE(w.OnWndMsg(WM_COMMAND, MAKEWPARAM(101, 1), 0, &r));
  EXPECT_FALSE(w.OnWndMsg(WM_COMMAND, MAKEWPARAM(101, 1), 1234, &r));
  EXPECT_EQ(w.calls.back(), "base stop");
  EXPECT_EQ(w.calls.size(), 4u);
}

class COkDialog : public CDialog {
 public:
  COkDialog() : CDialog(IDD_UPGRADE_DIALOG) {}
  std::vector<std::string> calls;

 protected:
  void OnOK() override { calls.push_back("ok"); }
  void OnCancel() override { calls.push_back("cancel"); }
};

class CCancelHandlerDialog : public COkDialog {
 public:
  afx_msg void OnExit() { calls.push_back("exit handler"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCancelHandlerDialog, COkDialog)
  ON_BN_CLICKED(IDCANCEL, &CCancelHandlerDialog::OnExit)
END_MESSAGE_MAP()

TEST(MessageMap, DialogSendsOkAndCancelToTheVirtualsUnlessMapped) {
  COkDialog plain;
  EXPECT_TRUE(plain.OnCmdMsg(IDOK, BN_CLICKED));
  EXPECT_TRUE(plain.OnCmdMsg(IDCANCEL, BN_CLICKED));
  EXPECT_EQ(plain.calls, (std::vector<std::string>{"ok", "cancel"}));

  CCancelHandlerDialog mapped;
  EXPECT_TRUE(mapped.OnCmdMsg(IDCANCEL, BN_CLICKED));
  EXPECT_TRUE(mapped.OnCmdMsg(IDOK, BN_CLICKED));
  EXPECT_EQ(mapped.calls, (std::vector<std::string>{"exit handler", "ok"}));
}

/////////////////////////////////////////////////////////////////////////////
// Dialogs

// A dialog on the program's template that runs a test step once the modal
// loop is going.
class CTestDialog : public CDialog {
 public:
  explicit CTestDialog(UINT id = IDD_UPGRADE_DIALOG) : CDialog(id) {}
  CProgressCtrl m_progress;
  int m_nPort = 0;
  CString m_strFile;
  std::function<void(CTestDialog&)> step;
  RECT moveTo{};
  bool move = false;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (move) SetWindowPos(m_hWnd, NULL, moveTo.left, moveTo.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::PostMessage(m_hWnd, WM_COMMAND, kStepCommand, 0);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Radio(pDX, IDC_COM1, m_nPort);
    DDX_Text(pDX, IDC_UPGRADE_FILE, m_strFile);
  }
  static const UINT kStepCommand = 0x7F00;
  afx_msg void OnStep() {
    if (step) step(*this);
    EndDialog(77);
  }
  UINT Checked(int id) { return static_cast<UINT>(::SendMessage(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0)); }
  void Check(int id, UINT state) { ::SendMessage(::GetDlgItem(m_hWnd, id), BM_SETCHECK, state, 0); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
  ON_COMMAND(CTestDialog::kStepCommand, &CTestDialog::OnStep)
END_MESSAGE_MAP()

TEST_F(MfcTest, DataExchangeWithTheTemplatesControls) {
  CTestDialog dlg;
  dlg.m_nPort = 2;
  dlg.m_strFile = _T("C:\\Bench\\Z0_303.hex");
  bool ran = false;
  dlg.step = [&](CTestDialog& d) {
    ran = true;
    // Loaded: the button whose index is m_nPort, and only that one.
    EXPECT_EQ(d.Checked(IDC_COM1), 0u);
    EXPECT_EQ(d.Checked(IDC_COM2), 0u);
    EXPECT_EQ(d.Checked(IDC_COM3), 1u);
    EXPECT_EQ(d.Checked(IDC_COM4), 0u);
    CString text;
    d.GetDlgItem(IDC_UPGRADE_FILE)->GetWindowText(text);
    EXPECT_STREQ(text, "C:\\Bench\\Z0_303.hex");
    EXPECT_EQ(d.m_progress.m_hWnd, ::GetDlgItem(d.m_hWnd, IDC_PROGRESS));

    // Saved: the checked button's index, or -1; the edit's whole text.
    d.Check(IDC_COM3, BST_UNCHECKED);
    d.Check(IDC_COM4, BST_CHECKED);
    std::string longText(600, 'p');
    ::SetWindowText(::GetDlgItem(d.m_hWnd, IDC_UPGRADE_FILE), longText.c_str());
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.m_nPort, 3);
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(d.m_strFile)), longText);
    d.Check(IDC_COM4, BST_UNCHECKED);
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.m_nPort, -1);
  };
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_TRUE(ran);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
}

TEST_F(MfcTest, ProgressControlMessages) {
  CTestDialog dlg;
  dlg.step = [](CTestDialog& d) {
    d.m_progress.SetRange(0, 195);
    PBRANGE range{-1, -1};
    d.m_progress.SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 195);
    EXPECT_EQ(d.m_progress.SetPos(7), 0);
    EXPECT_EQ(d.m_progress.SetPos(9), 7);
    EXPECT_EQ(d.m_progress.SendMessage(PBM_GETPOS), 9);
    d.m_progress.SetRange32(0, 100000);
    d.m_progress.SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iHigh, 100000);
  };
  EXPECT_EQ(dlg.DoModal(), 77);
}

TEST_F(MfcTest, RadioGroupCountsOnlyRadioButtons) {
  HINSTANCE inst = GetModuleHandle(NULL);
  HWND parent = CreateWindowEx(0, _T("Static"), _T(""), WS_POPUP, 0, 0, 200, 200, NULL, NULL, inst, NULL);
  ASSERT_NE(parent, nullptr);
  struct Child {
    int id;
    DWORD style;
  };
  // A group of three radio buttons with a check box among them, then the
  // first button of the next group.
  const Child children[] = {
      {10, WS_GROUP | BS_AUTORADIOBUTTON}, {11, BS_AUTOCHECKBOX}, {12, BS_AUTORADIOBUTTON}, {13, BS_RADIOBUTTON},
      {14, WS_GROUP | BS_AUTORADIOBUTTON},
  };
  for (const Child& c : children) {
    ASSERT_NE(CreateWindowEx(0, _T("Button"), _T(""), WS_CHILD | WS_VISIBLE | c.style, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), inst, NULL),
              nullptr);
  }
  auto checked = [&](int id) { return ::SendMessage(::GetDlgItem(parent, id), BM_GETCHECK, 0, 0); };
  auto set = [&](int id, WPARAM state) { ::SendMessage(::GetDlgItem(parent, id), BM_SETCHECK, state, 0); };

  CWnd host;
  host.Attach(parent);
  set(11, BST_CHECKED);
  int value = 2;
  CDataExchange load(&host, FALSE);
  DDX_Radio(&load, 10, value);
  EXPECT_EQ(checked(10), BST_UNCHECKED);
  EXPECT_EQ(checked(11), BST_CHECKED);  // not a radio button: untouched
  EXPECT_EQ(checked(12), BST_UNCHECKED);
  EXPECT_EQ(checked(13), BST_CHECKED);
  EXPECT_EQ(checked(14), BST_UNCHECKED);

  set(13, BST_UNCHECKED);
  set(12, BST_CHECKED);
  set(14, BST_CHECKED);  // another group: not counted
  CDataExchange save(&host, TRUE);
  DDX_Radio(&save, 10, value);
  EXPECT_EQ(value, 1);
  set(12, BST_UNCHECKED);
  DDX_Radio(&save, 10, value);
  EXPECT_EQ(value, -1);
  // Two checked at once (only a BM_SETCHECK from outside does that): the
  // first in the group's order counts.
  set(12, BST_CHECKED);
  set(13, BST_CHECKED);
  DDX_Radio(&save, 10, value);
  EXPECT_EQ(value, 1);

  host.Detach();
  DestroyWindow(parent);
}

TEST_F(MfcTest, MissingControlFailsTheExchange) {
  class CNoSuchControl : public CTestDialog {
   public:
    void DoDataExchange(CDataExchange* pDX) override {
      CString s;
      DDX_Text(pDX, 4321, s);
    }
  } dlg;
  BOOL saved = TRUE;
  dlg.step = [&](CTestDialog& d) { saved = d.UpdateData(TRUE); };
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_FALSE(saved);
  // The load at start-up and the save each report it.
  ASSERT_EQ(w32host::MessageBoxes().size(), 2u);
  EXPECT_EQ(LastBox().caption, kTitle);
  EXPECT_EQ(LastBox().style, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(MfcTest, ModalDialogIsCentredInTheWorkAreaUnlessMoved) {
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    CTestDialog dlg;
    dlg.move = move;
    dlg.moveTo = RECT{5, 7, 0, 0};
    RECT rc{}, work{};
    dlg.step = [&](CTestDialog& d) {
      ::GetWindowRect(d.m_hWnd, &rc);
      MONITORINFO mi;
      mi.cbSize = sizeof(mi);
      GetMonitorInfo(MonitorFromWindow(d.m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
      work = mi.rcWork;
    };
    EXPECT_EQ(dlg.DoModal(), 77);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ASSERT_GT(w, 0);
    if (move) {
      EXPECT_EQ(rc.left, 5);
      EXPECT_EQ(rc.top, 7);
    } else {
      EXPECT_EQ(rc.left, work.left + (work.right - work.left - w) / 2);
      EXPECT_EQ(rc.top, work.top + (work.bottom - work.top - h) / 2);
    }
  }
}

TEST_F(MfcTest, MainWindowIsForgottenWhenTheDialogEnds) {
  CTestDialog dlg;
  App()->m_pMainWnd = &dlg;
  HWND window = NULL;
  dlg.step = [&](CTestDialog& d) {
    EXPECT_EQ(AfxGetMainWnd(), &d);
    window = d.m_hWnd;
    AfxMessageBox(IDS_ERR_TIMEOUT, MB_ICONERROR);
  };
  EXPECT_EQ(dlg.DoModal(), 77);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(LastBox().owner, window);
  EXPECT_EQ(App()->m_pMainWnd, nullptr);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));

  // No window at all: the pointer must not be left behind either.
  CTestDialog missing(4242);
  App()->m_pMainWnd = &missing;
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(App()->m_pMainWnd, nullptr);
}

TEST_F(MfcTest, ControlObjectsAreMadeOnceAndLetGoWithTheWindow) {
  const int lines[] = {IDC_STATUS_ACTIVITY, IDC_STATUS_ELAPSED, IDC_STATUS_RATE, IDC_STATUS_RESULT};
  auto check = [&lines](CTestDialog& d) {
    std::map<int, CWnd*> made;
    for (int id : lines) {
      CWnd* p = d.GetDlgItem(id);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->m_hWnd, ::GetDlgItem(d.m_hWnd, id));
      made[id] = p;
    }
    EXPECT_EQ(std::set<CWnd*>({made[lines[0]], made[lines[1]], made[lines[2]], made[lines[3]]}).size(), 4u);
    for (int i = 0; i < 1000; ++i)
      for (int id : lines) EXPECT_EQ(d.GetDlgItem(id), made[id]);
    // The attached control is the member itself.
    EXPECT_EQ(d.GetDlgItem(IDC_PROGRESS), &d.m_progress);
    EXPECT_EQ(d.GetDlgItem(9999), nullptr);
  };
  CTestDialog dlg;
  dlg.step = check;
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
  // A second window gets objects of its own, none left from the first.
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
}

// Routed straight through the dialog procedure, to see what it returns.
class CRoutedDialog : public CDialog {
 public:
  CRoutedDialog() : CDialog(IDD_UPGRADE_DIALOG) {}
  HICON m_hIcon = reinterpret_cast<HICON>(0x1234);
  int paints = 0;
  int sysCommands = 0;
  afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
  afx_msg void OnPaint() { ++paints; }
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
    ++sysCommands;
    CDialog::OnSysCommand(nID, lParam);  // and the default handling
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRoutedDialog, CDialog)
  ON_WM_QUERYDRAGICON()
  ON_WM_PAINT()
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

HWND CreateModeless(CDialog& dlg) {
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_PROGRESS_CLASS;
  InitCommonControlsEx(&icc);
  return CreateDialogParam(AfxGetResourceHandle(), MAKEINTRESOURCE(dlg.GetTemplateID()), NULL, &CDialog::DialogProc,
                           reinterpret_cast<LPARAM>(&dlg));
}

TEST_F(MfcTest, DialogProcedureReturnsWhatTheDialogManagerExpects) {
  CRoutedDialog dlg;
  HWND h = CreateModeless(dlg);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dlg.m_hWnd, h);
  EXPECT_EQ(GetWindowLongPtr(h, DWLP_USER), reinterpret_cast<LONG_PTR>(&dlg));

  // Handled, with a result of its own: returned directly.
  EXPECT_EQ(CDialog::DialogProc(h, WM_QUERYDRAGICON, 0, 0), 0x1234);
  // Handled: TRUE.
  EXPECT_EQ(CDialog::DialogProc(h, WM_PAINT, 0, 0), TRUE);
  EXPECT_EQ(dlg.paints, 1);
  // Not in the map, or handed to Default(): left to the dialog manager.
  EXPECT_EQ(CDialog::DialogProc(h, WM_TIMER, 1, 0), FALSE);
  EXPECT_EQ(CDialog::DialogProc(h, WM_SYSCOMMAND, SC_KEYMENU, 0), FALSE);
  EXPECT_EQ(dlg.sysCommands, 1);
  // Through the real window, WM_PAINT reaches our handler rather than the
  // default.
  ::SendMessage(h, WM_PAINT, 0, 0);
  EXPECT_EQ(dlg.paints, 2);

  DestroyWindow(h);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(GetWindowLongPtr(h, DWLP_USER), 0);
}

TEST_F(MfcTest, SetIconSendsWmSetIcon) {
  CRoutedDialog dlg;
  HWND h = CreateModeless(dlg);
  ASSERT_NE(h, nullptr);
  HICON icon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
  ASSERT_NE(icon, nullptr);
  dlg.SetIcon(icon, TRUE);
  dlg.SetIcon(icon, FALSE);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessage(h, WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessage(h, WM_GETICON, ICON_SMALL, 0)), icon);
  DestroyWindow(h);
}

class CHelpDialog : public CRoutedDialog {
 public:
  int helps = 0;
  afx_msg void OnHelpCommand() { ++helps; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHelpDialog, CRoutedDialog)
  ON_COMMAND(ID_HELP, &CHelpDialog::OnHelpCommand)
END_MESSAGE_MAP()

TEST_F(MfcTest, HelpKeyBecomesTheHelpCommandOfTheMainWindow) {
  CHelpDialog main;
  HWND hMain = CreateModeless(main);
  CRoutedDialog other;
  HWND hOther = CreateModeless(other);
  ASSERT_NE(hMain, nullptr);
  ASSERT_NE(hOther, nullptr);
  App()->m_pMainWnd = &main;
  HELPINFO info{};
  info.cbSize = sizeof(info);
  ::SendMessage(hOther, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(main.helps, 1);
  App()->m_pMainWnd = NULL;
  DestroyWindow(hOther);
  DestroyWindow(hMain);
}

/////////////////////////////////////////////////////////////////////////////
// File dialog and help

TEST_F(MfcTest, FileDialogPassesFilterNameAndFlags) {
  CFileDialog dlg(TRUE, NULL, _T("C:\\Bench\\Z0_303.hex"), OFN_HIDEREADONLY,
                  _T("HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||"), NULL);
  op.confirmFile = true;
  op.chosenPath = "C:\\Other\\new.hex";
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_STREQ(dlg.GetPathName(), "C:\\Other\\new.hex");
  ASSERT_EQ(w32host::FileDialogs().size(), 1u);
  const w32host::FileDialogSeen& seen = w32host::FileDialogs().back();
  EXPECT_EQ(seen.initialFile, "C:\\Bench\\Z0_303.hex");
  EXPECT_EQ(seen.filter, "HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||");
  EXPECT_EQ(seen.flags & (OFN_HIDEREADONLY | OFN_EXPLORER | OFN_OVERWRITEPROMPT),
            static_cast<DWORD>(OFN_HIDEREADONLY | OFN_EXPLORER));

  // The name is cut to the 260-character buffer; Cancel leaves it.
  std::string longName(300, 'n');
  CFileDialog cut(TRUE, NULL, longName.c_str(), OFN_HIDEREADONLY, NULL, NULL);
  op.confirmFile = false;
  EXPECT_EQ(cut.DoModal(), IDCANCEL);
  EXPECT_EQ(std::string(static_cast<LPCTSTR>(cut.GetPathName())), std::string(259, 'n'));
}

// The help file is named after the program file, in its folder, however
// deep that folder is.
struct HelpFolderRow {
  const char* name;
  std::string folder;  // the program's folder
  std::string helpFile;
};
void PrintTo(const HelpFolderRow& r, std::ostream* os) { *os << r.name; }

std::string DeepFolder() {
  std::string folder = "Z:\\Bench";
  for (char c = 'a'; folder.size() <= MAX_PATH; c++) folder += "\\" + std::string(60, c);
  return folder;
}

const HelpFolderRow kHelpFolderRows[] = {
    {"short", (fs::temp_directory_path() / "q482 bench").string(),
     (fs::temp_directory_path() / "q482 bench" / "Q482Upgrade.HLP").string()},
    {"deeper than MAX_PATH", DeepFolder(), DeepFolder() + "\\Q482Upgrade.HLP"},
};

class HelpFileTest : public MfcTest, public ::testing::WithParamInterface<HelpFolderRow> {};

TEST_P(HelpFileTest, HelpAsksForTheDialogsTopicInTheProgramsHelpFile) {
  const HelpFolderRow& row = GetParam();
  w32host::SetModuleDirectory(row.folder);
  AfxWinInit(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
  ASSERT_NE(App()->m_pszHelpFilePath, nullptr);
  EXPECT_EQ(std::string(App()->m_pszHelpFilePath), row.helpFile);

  CDialog dlg(IDD_UPGRADE_DIALOG);
  App()->m_pMainWnd = &dlg;
  App()->OnHelp();
  ASSERT_EQ(w32host::HelpCalls().size(), 1u);
  const w32host::HelpCall& call = w32host::HelpCalls().back();
  EXPECT_FALSE(call.html);
  EXPECT_EQ(call.file, row.helpFile);
  EXPECT_EQ(call.command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(call.data, 0x20000u + IDD_UPGRADE_DIALOG);
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, HelpFileTest, ::testing::ValuesIn(kHelpFolderRows),
                         q482test::RowName<HelpFolderRow>);

}  // namespace
