// The main window: its controls as created, its state around a run, the
// keyboard, painting, and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "Timeouts.h"
#include "run_end_rows.h"
#include "row_name.h"

namespace q482test {
namespace {

std::string ClassOf(HWND h) {
  TCHAR buf[64];
  GetClassName(h, buf, 64);
  return buf;
}
std::string TextOf(HWND h) {
  TCHAR buf[256];
  GetWindowText(h, buf, 256);
  return buf;
}

/////////////////////////////////////////////////////////////////////////////
// The controls as created from the template, one case per control

struct Control {
  const char* name;
  int id;
  const char* cls;
  const char* text;  // nullptr: set by the initialisation
  DWORD style;
  RECT du;  // left, top, width, height in dialog units
};

void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

const DWORD C = WS_CHILD, V = WS_VISIBLE, G = WS_GROUP, T = WS_TABSTOP;
const Control kControls[] = {
    {"port label", -1, "Static", "Port:", C | V | G | SS_LEFT, {5, 5, 16, 8}},
    {"COM1", IDC_COM1, "Button", "COM1", C | V | G | T | BS_AUTORADIOBUTTON, {10, 15, 36, 10}},
    {"COM2", IDC_COM2, "Button", "COM2", C | V | BS_AUTORADIOBUTTON, {50, 15, 36, 10}},
    {"COM3", IDC_COM3, "Button", "COM3", C | V | BS_AUTORADIOBUTTON, {90, 15, 36, 10}},
    {"COM4", IDC_COM4, "Button", "COM4", C | V | BS_AUTORADIOBUTTON, {130, 15, 36, 10}},
    {"file label", -1, "Static", "Upgrade File:", C | G | SS_LEFT, {5, 30, 43, 8}},
    {"file edit", IDC_UPGRADE_FILE, "Edit", nullptr, C | WS_BORDER | T | ES_LEFT | ES_AUTOHSCROLL, {10, 41, 100, 12}},
    {"browse", IDC_BROWSE, "Button", "Browse", C | T | BS_PUSHBUTTON, {115, 41, 50, 14}},
    {"progress", IDC_PROGRESS, "msctls_progress32", "Progress1", C | V | WS_BORDER, {5, 65, 162, 11}},
    {"activity", IDC_STATUS_ACTIVITY, "Static", "", C | V | G | SS_LEFT, {5, 81, 162, 8}},
    {"elapsed", IDC_STATUS_ELAPSED, "Static", "", C | V | G | SS_LEFT, {5, 90, 162, 8}},
    {"rate", IDC_STATUS_RATE, "Static", "", C | V | G | SS_LEFT, {5, 99, 162, 8}},
    {"result", IDC_STATUS_RESULT, "Static", "", C | V | G | SS_LEFT, {5, 108, 162, 8}},
    {"upgrade", IDC_UPGRADE, "Button", "&Upgrade Q482 Software", C | V | T | BS_PUSHBUTTON, {5, 125, 105, 14}},
    {"exit", IDCANCEL, "Button", "&Exit", C | V | T | BS_PUSHBUTTON, {115, 125, 50, 14}},
    {"reset config",
     IDC_RESET_CONFIG,
     "Button",
     "&Reset Q482 Configuration",
     C | V | T | BS_PUSHBUTTON,
     {5, 145, 105, 14}},
};

class DialogControlTest : public DialogTest, public ::testing::WithParamInterface<Control> {};

TEST_P(DialogControlTest, CreatedAsTheTemplateSays) {
  const Control& c = GetParam();
  size_t position = 0;  // in the template, and so among the dialog's children
  while (std::strcmp(kControls[position].name, c.name) != 0) position++;
  WithDialog([&](CUpgradeDlg& dlg) {
    HWND h = GetWindow(dlg.m_hWnd, GW_CHILD);
    for (size_t i = 0; i < position && h; i++) h = GetWindow(h, GW_HWNDNEXT);
    ASSERT_NE(h, (HWND)NULL) << "no control at position " << position;
    EXPECT_EQ(GetDlgCtrlID(h), c.id);
    EXPECT_EQ(ClassOf(h), c.cls);
    if (c.text) {
      EXPECT_EQ(TextOf(h), c.text);
    }
    EXPECT_EQ(DWORD(GetWindowLong(h, GWL_STYLE)), c.style);
    // The dialog manager adds this one to every control it creates.
    EXPECT_EQ(DWORD(GetWindowLong(h, GWL_EXSTYLE)) & ~DWORD(WS_EX_NOPARENTNOTIFY), 0u);
    EXPECT_EQ(!!IsWindowVisible(h), (c.style & WS_VISIBLE) != 0);
    // Position and size are each converted from dialog units, as the
    // dialog manager does when it creates the control.
    RECT want = c.du;
    MapDialogRect(dlg.m_hWnd, &want);
    RECT got;
    GetWindowRect(h, &got);
    POINT tl = {got.left, got.top}, br = {got.right, got.bottom};
    ScreenToClient(dlg.m_hWnd, &tl);
    ScreenToClient(dlg.m_hWnd, &br);
    EXPECT_EQ(tl.x, want.left);
    EXPECT_EQ(tl.y, want.top);
    EXPECT_EQ(br.x, want.left + want.right);
    EXPECT_EQ(br.y, want.top + want.bottom);
  });
}

INSTANTIATE_TEST_SUITE_P(Template, DialogControlTest, ::testing::ValuesIn(kControls), RowName<Control>);

TEST_F(DialogTest, FrameHoldsTheTemplatesControlsAndNoOthers) {
  WithDialog([&](CUpgradeDlg& dlg) {
    int n = 0;
    for (HWND h = GetWindow(dlg.m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) n++;
    EXPECT_EQ(n, int(sizeof kControls / sizeof kControls[0]));
    EXPECT_EQ(ClassOf(dlg.m_hWnd), "#32770");
    EXPECT_EQ(TextOf(dlg.m_hWnd), "Q482 Upgrade Application v3.03");
    const DWORD style = DWORD(GetWindowLong(dlg.m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & 0x90C800C0u, 0x90C800C0u);
    EXPECT_EQ(style & DWORD(WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_TRUE(GetWindowLong(dlg.m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    RECT client, du = {0, 0, 172, 166};
    GetClientRect(dlg.m_hWnd, &client);
    MapDialogRect(dlg.m_hWnd, &du);
    EXPECT_EQ(client.right, du.right);
    EXPECT_EQ(client.bottom, du.bottom);
  });
}

// Exactly COM1 is checked, the paths are composed from the current
// directory, and the window's icons are the program's at the standard size.
TEST_F(DialogTest, InitialisationSelectsCom1ComposesThePathsAndSetsTheIcon) {
  WithDialog([&](CUpgradeDlg& dlg) {
    for (int id = IDC_COM1; id <= IDC_COM4; id++)
      EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, id), UINT(id == IDC_COM1 ? BST_CHECKED : BST_UNCHECKED)) << id;
    EXPECT_EQ(TextOf(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE)), dir + "\\Z0_303.hex");
    EXPECT_EQ(std::string(dlg.m_strResetFile), dir + "\\reset.hex");

    HICON big = (HICON)SendMessage(dlg.m_hWnd, WM_GETICON, ICON_BIG, 0);
    EXPECT_EQ(big, dlg.m_hIcon);
    EXPECT_EQ((HICON)SendMessage(dlg.m_hWnd, WM_GETICON, ICON_SMALL, 0), dlg.m_hIcon);
    int rid = 0, cx = 0, cy = 0;
    ASSERT_TRUE(w32host::DescribeIcon(big, rid, cx, cy));
    EXPECT_EQ(rid, IDR_MAINFRAME);
    EXPECT_EQ(cx, 32);
    EXPECT_EQ(cy, 32);
  });
}

/////////////////////////////////////////////////////////////////////////////
// Keyboard

// Tab goes round the port group, the three buttons, and never into the
// hidden file row.
TEST_F(DialogTest, TabSkipsTheHiddenFileRow) {
  std::vector<int> visited;
  CUpgradeDlg dlg;
  for (int i = 1; i <= 8; i++) {
    w32host::KeyAt(i * 10 * kMs, VK_TAB);
    w32host::DoAt(i * 10 * kMs + 1, [&] { visited.push_back(GetDlgCtrlID(GetFocus())); });
  }
  w32host::DoAt(1000 * kMs, [&] { PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0); });
  int focusAtStart = 0;
  w32host::DoAt(1 * kMs, [&] { focusAtStart = GetDlgCtrlID(GetFocus()); });
  EXPECT_EQ(Modal(dlg), IDCANCEL);
  EXPECT_EQ(focusAtStart, IDC_COM1);
  const std::vector<int> cycle = {IDC_UPGRADE, IDCANCEL, IDC_RESET_CONFIG, IDC_COM1,
                                  IDC_UPGRADE, IDCANCEL, IDC_RESET_CONFIG, IDC_COM1};
  EXPECT_EQ(visited, cycle);
}

TEST_F(DialogTest, EnterAtOnceEndsTheProgramWithOk) {
  CUpgradeDlg dlg;
  w32host::KeyAt(1 * kMs, VK_RETURN);
  EXPECT_EQ(Modal(dlg), IDOK);
  EXPECT_TRUE(w32host::MessageBoxes().empty());
}

TEST_F(DialogTest, AccessKeyEndsWithExit) {
  CUpgradeDlg dlg;
  w32host::KeyAt(1 * kMs, 'E', true);
  EXPECT_EQ(Modal(dlg), IDCANCEL);
}

// The dialog, with the keyboard messages it is handed recorded.
// Records the keys that reach the dialog itself, and those that reach the
// one control it is told to watch.
class CKeyRecordingDlg : public CUpgradeDlg {
 public:
  struct Seen {
    UINT message;
    WPARAM wParam;
    Micros at;
    int to;  // the control's id, or 0 for the dialog itself
    bool operator==(const Seen& o) const {
      return message == o.message && wParam == o.wParam && at == o.at && to == o.to;
    }
  };
  static std::vector<Seen> keys;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) keys.push_back({message, wParam, w32host::Now(), 0});
    return CUpgradeDlg::WindowProc(message, wParam, lParam);
  }
  static void Watch(HWND control) {
    watchedProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordControl)));
  }

 private:
  static WNDPROC watchedProc;
  static LRESULT CALLBACK RecordControl(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
      keys.push_back({message, wParam, w32host::Now(), ::GetDlgCtrlID(h)});
    return CallWindowProc(watchedProc, h, message, wParam, lParam);
  }
};
std::vector<CKeyRecordingDlg::Seen> CKeyRecordingDlg::keys;
WNDPROC CKeyRecordingDlg::watchedProc = NULL;

void PrintTo(const CKeyRecordingDlg::Seen& s, std::ostream* os) {
  *os << "{message 0x" << std::hex << s.message << ", key 0x" << s.wParam << std::dec << ", at " << s.at << ", to "
      << s.to << "}";
}

// A key pressed while a run waits on the unit is dispatched by the wait at
// once, followed by the character it makes. The confirmation box, closed
// with every control but the labels disabled, left the focus on the
// template's first control, the "Port:" label, so the keys go there.
TEST_F(DialogTest, KeyDuringARunsWaitArrivesWithItsCharacter) {
  CKeyRecordingDlg dlg;
  CKeyRecordingDlg::keys.clear();
  op.answers = {IDYES};
  const Micros keyAt = kReadTotalTimeout / 2 * kMs;  // inside the read of the loader's prompt
  std::string activityAtKey = "not seen", resultAtKey = "not seen";
  int focusAtKey = 0;
  w32host::DoAt(1 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_UPGRADE); });
  w32host::DoAt(keyAt, [&] {
    activityAtKey = TextOf(GetDlgItem(dlg.m_hWnd, IDC_STATUS_ACTIVITY));
    resultAtKey = TextOf(GetDlgItem(dlg.m_hWnd, IDC_STATUS_RESULT));
    HWND focus = GetFocus();
    if (focus && GetParent(focus) == dlg.m_hWnd) {
      focusAtKey = GetDlgCtrlID(focus);
      CKeyRecordingDlg::Watch(focus);
    }
    w32host::KeyAt(0, 'A');
  });
  Screen s;
  w32host::DoAt(3600 * 1000 * kMs, [&] {
    s = Read(dlg);
    PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Modal(dlg), IDCANCEL);
  EXPECT_EQ(activityAtKey, "Initializing Upgrade Process...");  // the handshake's wait
  EXPECT_EQ(resultAtKey, "");
  EXPECT_EQ(s.result, "Process finished.");
  EXPECT_EQ(focusAtKey, IDC_STATIC);
  const std::vector<CKeyRecordingDlg::Seen> want = {
      {WM_KEYDOWN, 'A', keyAt, IDC_STATIC}, {WM_CHAR, 'a', keyAt, IDC_STATIC}, {WM_KEYUP, 'A', keyAt, IDC_STATIC}};
  EXPECT_EQ(CKeyRecordingDlg::keys, want);
}

/////////////////////////////////////////////////////////////////////////////
// Around a run

// During a run only the static texts are enabled, the status lines start
// empty and the result line stays empty until the end.
TEST_F(DialogTest, WindowIsLockedForTheRunAndUnlockedAfter) {
  struct Seen {
    int id;
    bool enabled;
  };
  std::vector<Seen> during;
  std::vector<std::string> lines;
  bool closeBoxDuring = true;
  CUpgradeDlg* pDlg = nullptr;
  op.answers = {IDNO};
  op.onBox = {[&](const w32host::MessageBoxSeen&) {
    for (HWND h = GetWindow(pDlg->m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
      during.push_back({GetDlgCtrlID(h), IsWindowEnabled(h) != FALSE});
    for (int id : {IDC_STATUS_ACTIVITY, IDC_STATUS_ELAPSED, IDC_STATUS_RATE, IDC_STATUS_RESULT})
      lines.push_back(TextOf(GetDlgItem(pDlg->m_hWnd, id)));
    closeBoxDuring = w32host::CloseBoxEnabled(pDlg->m_hWnd);
  }};
  WithDialog([&](CUpgradeDlg& dlg) {
    pDlg = &dlg;
    for (int id : {IDC_STATUS_ACTIVITY, IDC_STATUS_ELAPSED, IDC_STATUS_RATE, IDC_STATUS_RESULT})
      SetDlgItemText(dlg.m_hWnd, id, _T("left from before"));
    dlg.RunProcess(MODE_UPGRADE);
    for (HWND h = GetWindow(dlg.m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
      EXPECT_TRUE(IsWindowEnabled(h)) << GetDlgCtrlID(h);
    EXPECT_EQ(TextOf(GetDlgItem(dlg.m_hWnd, IDC_STATUS_RESULT)), "Process did not finish.");
    EXPECT_TRUE(w32host::CloseBoxEnabled(dlg.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg.m_hWnd, IDC_BROWSE)));
  });
  ASSERT_EQ(during.size(), 16u);
  for (const Seen& s : during) {
    bool isStatic = s.id == -1 || (s.id >= IDC_STATUS_ACTIVITY && s.id <= IDC_STATUS_RESULT && s.id != IDC_BROWSE);
    EXPECT_EQ(s.enabled, isStatic) << s.id;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Loading File...", "", "", ""}));
  EXPECT_FALSE(closeBoxDuring);
}

// However a run ends, the keyboard works as at start-up: the focus is on the
// checked port button (never on the button that started the run, where a
// held Enter or Space would start it again), Tab goes on to the next control
// and Escape ends the dialog. Each run is started by a mouse click, which
// gives its button the focus first. (RunEndRow: run_end_rows.h.)
const int kUp = IDC_UPGRADE, kReset = IDC_RESET_CONFIG;
const char kFinished[] = "Process finished.", kNotFinished[] = "Process did not finish.";
using Setup = std::function<void(DialogTest&, CUpgradeDlg&)>;
Setup Unit(void (*knob)(q482sim::Behaviour&)) {
  return [knob](DialogTest& t, CUpgradeDlg&) { knob(t.UnitBehaviour()); };
}
const Setup kAsItIs = [](DialogTest&, CUpgradeDlg&) {};

const RunEndRow kRunEndRows[] = {
    {"upgrade finished", IDC_COM1, kUp, kAsItIs, {IDYES}, {IDS_CONFIRM, 0}, kFinished},
    {"upgrade finished after a retry",
     IDC_COM1,
     kUp,
     Unit([](q482sim::Behaviour& b) { b.failFirstAttempts = 1; }),
     {IDYES, IDRETRY},
     {IDS_CONFIRM, IDS_RETRY, 0},
     kFinished},
    {"reset finished", IDC_COM1, kReset, kAsItIs, {}, {IDS_CONFIG_DONE}, kFinished},
    {"confirmation declined", IDC_COM1, kUp, kAsItIs, {IDNO}, {IDS_CONFIRM}, kNotFinished},
    {"retry cancelled",
     IDC_COM1,
     kUp,
     Unit([](q482sim::Behaviour& b) { b.failFirstAttempts = 1; }),
     {IDYES, IDCANCEL},
     {IDS_CONFIRM, IDS_RETRY},
     kNotFinished},
    {"image missing",
     IDC_COM3,
     kUp,
     [](DialogTest& t, CUpgradeDlg&) { unlink((t.Dir() + "/Z0_303.hex").c_str()); },
     {},
     {0},
     kNotFinished},
    {"image not sendable",
     IDC_COM4,
     kReset,
     [](DialogTest& t, CUpgradeDlg&) { WriteFile(t.Dir() + "/reset.hex", ""); },
     {},
     {IDS_ERR_IMAGE},
     kNotFinished},
    {"access codes missing",
     IDC_COM2,
     kUp,
     [](DialogTest& t, CUpgradeDlg&) { t.NoIni(); },
     {},
     {IDS_ERR_ACCESS_CODES},
     kNotFinished},
    {"port absent",
     IDC_COM2,
     kReset,
     [](DialogTest&, CUpgradeDlg&) { w32host::SetPortState(2, w32host::PortState::Absent); },
     {},
     {IDS_ERR_OPEN_PORT},
     kNotFinished},
    {"port not configured",
     IDC_COM1,
     kUp,
     [](DialogTest&, CUpgradeDlg&) { w32host::InjectFault(w32host::Fault::SetCommState); },
     {},
     {IDS_ERR_CONFIG_PORT},
     kNotFinished},
    {"unit silent to the flash loader entry",
     IDC_COM1,
     kUp,
     Unit([](q482sim::Behaviour& b) { b.silent = true; }),
     {IDYES},
     {IDS_CONFIRM, IDS_ERR_INIT},
     kNotFinished},
    {"unit silent to the configuration entry",
     IDC_COM1,
     kReset,
     Unit([](q482sim::Behaviour& b) { b.silent = true; }),
     {},
     {IDS_ERR_INIT},
     kNotFinished},
    // The read stops one byte short of the file prompt.
    {"erase not confirmed",
     IDC_COM1,
     kUp,
     Unit([](q482sim::Behaviour& b) { b.eraseOutput = std::string(1024 - std::strlen(q482sim::kFilePrompt), '.'); }),
     {IDYES},
     {IDS_CONFIRM, IDS_ERR_ERASE},
     kNotFinished},
    {"acknowledgement missing",
     IDC_COM1,
     kUp,
     Unit([](q482sim::Behaviour& b) { b.missingAckAt = 3; }),
     {IDYES},
     {IDS_CONFIRM, IDS_ERR_TIMEOUT, IDS_UPGRADE_FAILED},
     kNotFinished},
    {"no pass",
     IDC_COM1,
     kReset,
     Unit([](q482sim::Behaviour& b) { b.pass = q482sim::PassReply::None; }),
     {},
     {IDS_ERR_TIMEOUT},
     kNotFinished},
    {"no file name",
     IDC_COM3,
     kUp,
     [](DialogTest&, CUpgradeDlg& dlg) { SetDlgItemText(dlg.m_hWnd, IDC_UPGRADE_FILE, _T("")); },
     {},
     {IDS_NO_FILENAME},
     kNotFinished},
    // The controls cannot be read, so the run is refused before anything is
    // disabled; the class library reports it, and the result line keeps
    // what it held (nothing, after start-up).
    {"refused before anything was disabled",
     IDC_COM4,
     kUp,
     [](DialogTest&, CUpgradeDlg& dlg) { DestroyWindow(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE)); },
     {},
     {0},
     ""},
};

}  // namespace

std::vector<RunEndRow> RunEndRows() { return {std::begin(kRunEndRows), std::end(kRunEndRows)}; }

namespace {

// The dialog, with a hook called when the command that started a run has
// returned (the run is over then, however long it took), and the requests
// to move the focus it was sent through the dialog manager.
class CRunEndDlg : public CUpgradeDlg {
 public:
  std::function<void()> afterRun;
  std::vector<std::pair<int, LPARAM>> nextCtl;  // the id of the window named, and lParam
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NEXTDLGCTL) nextCtl.emplace_back(::GetDlgCtrlID(reinterpret_cast<HWND>(wParam)), lParam);
    LRESULT r = CUpgradeDlg::WindowProc(message, wParam, lParam);
    if (message == WM_COMMAND && (LOWORD(wParam) == IDC_UPGRADE || LOWORD(wParam) == IDC_RESET_CONFIG) && afterRun) {
      auto hook = afterRun;
      afterRun = nullptr;
      hook();
    }
    return r;
  }
};

class RunEndKeyboardTest : public DialogTest, public ::testing::WithParamInterface<RunEndRow> {};

TEST_P(RunEndKeyboardTest, FocusOnTheCheckedPortTabGoesOnEscapeEnds) {
  const RunEndRow& row = GetParam();
  CRunEndDlg dlg;
  op.answers.assign(row.answers.begin(), row.answers.end());
  int focusAfter = 0, focusAfterTab = 0, checkedAfter = 0;
  std::string result;
  HANDLE commAfter = NULL;
  w32host::DoAt(1 * kMs, [&] {
    row.setup(*this, dlg);
    w32host::ClickAt(0, dlg.m_hWnd, row.port);
  });
  w32host::DoAt(2 * kMs, [&] {
    dlg.afterRun = [&] {
      focusAfter = GetDlgCtrlID(GetFocus());
      for (int id = IDC_COM1; id <= IDC_COM4; id++)
        if (IsDlgButtonChecked(dlg.m_hWnd, id) == BST_CHECKED) checkedAfter = id;
      result = Read(dlg).result;
      commAfter = dlg.m_hComm;
      w32host::KeyAt(0, VK_TAB);
      w32host::DoAt(1 * kMs, [&] {
        focusAfterTab = GetDlgCtrlID(GetFocus());
        w32host::KeyAt(0, VK_ESCAPE);
        // Only if Escape did nothing: IDOK tells the two apart.
        w32host::DoAt(1 * kMs, [&] { PostMessage(dlg.m_hWnd, WM_COMMAND, IDOK, 0); });
      });
    };
    w32host::ClickAt(0, dlg.m_hWnd, row.button);
  });
  EXPECT_EQ(Modal(dlg), IDCANCEL) << "Escape did not end the dialog";

  std::vector<UINT> boxes;
  for (const auto& b : Boxes()) {
    UINT id = 0;
    for (UINT s : row.boxes)
      if (s != 0 && b.text == LoadText(s)) id = s;
    boxes.push_back(id);
  }
  EXPECT_EQ(boxes, row.boxes);
  EXPECT_TRUE(op.answers.empty()) << "answers left over";
  EXPECT_EQ(result, row.result);
  // No run holds the port now: no handle to it is left to be used.
  EXPECT_EQ(commAfter, INVALID_HANDLE_VALUE);
  EXPECT_EQ(checkedAfter, row.port);
  EXPECT_EQ(focusAfter, row.port);
  // Named by its handle, so that the dialog manager keeps its own note of
  // the focus and of the default button.
  ASSERT_EQ(dlg.nextCtl.size(), 1u);
  EXPECT_EQ(dlg.nextCtl[0].first, row.port);
  EXPECT_EQ(LOWORD(dlg.nextCtl[0].second), TRUE);
  EXPECT_EQ(focusAfterTab, IDC_UPGRADE);
}

INSTANTIATE_TEST_SUITE_P(RunEnds, RunEndKeyboardTest, ::testing::ValuesIn(kRunEndRows), RowName<RunEndRow>);

// What the controls are drawn with, and when their text is set.
struct DrawEvent {
  int id;
  bool paint;  // else a text was set
  std::string text;
  bool enabled;
};
std::vector<DrawEvent> g_draws;
std::map<HWND, WNDPROC> g_drawProcs;

LRESULT CALLBACK DrawRecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) g_draws.push_back({GetDlgCtrlID(h), true, TextOf(h), IsWindowEnabled(h) != FALSE});
  if (m == WM_SETTEXT)
    g_draws.push_back({GetDlgCtrlID(h), false, reinterpret_cast<LPCTSTR>(l), IsWindowEnabled(h) != FALSE});
  return CallWindowProc(g_drawProcs[h], h, m, w, l);
}

// The image is loaded without dispatching anything, so the cleared status
// lines and the disabled controls must be drawn before "Loading File...".
TEST_F(DialogTest, ClearedLinesAndDisabledControlsAreDrawnBeforeTheLoad) {
  const int lines[] = {IDC_STATUS_ACTIVITY, IDC_STATUS_ELAPSED, IDC_STATUS_RATE, IDC_STATUS_RESULT};
  const int controls[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_UPGRADE, IDCANCEL, IDC_RESET_CONFIG};
  g_draws.clear();
  g_drawProcs.clear();
  CUpgradeDlg dlg;
  op.answers = {IDNO};
  w32host::DoAt(1 * kMs, [&] {
    for (int id : lines) SetDlgItemText(dlg.m_hWnd, id, _T("left from before"));
    for (int id : lines) {
      HWND h = GetDlgItem(dlg.m_hWnd, id);
      g_drawProcs[h] = (WNDPROC)SetWindowLongPtr(h, GWLP_WNDPROC, (LONG_PTR)DrawRecordingProc);
    }
    for (int id : controls) {
      HWND h = GetDlgItem(dlg.m_hWnd, id);
      g_drawProcs[h] = (WNDPROC)SetWindowLongPtr(h, GWLP_WNDPROC, (LONG_PTR)DrawRecordingProc);
    }
  });
  w32host::DoAt(2 * kMs, [&] {
    g_draws.clear();  // the paints before the run are not the point
    w32host::ClickAt(0, dlg.m_hWnd, IDC_UPGRADE);
  });
  w32host::DoAt(3600 * 1000 * kMs, [&] { PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(Modal(dlg), IDCANCEL);

  size_t load = 0;
  while (load < g_draws.size() &&
         !(g_draws[load].id == IDC_STATUS_ACTIVITY && !g_draws[load].paint && g_draws[load].text == "Loading File..."))
    load++;
  ASSERT_LT(load, g_draws.size()) << "\"Loading File...\" was never set";
  auto paintedBeforeLoad = [&](int id, const std::function<bool(const DrawEvent&)>& how) {
    for (size_t i = 0; i < load; i++)
      if (g_draws[i].id == id && g_draws[i].paint && how(g_draws[i])) return true;
    return false;
  };
  for (int id : lines)
    EXPECT_TRUE(paintedBeforeLoad(id, [](const DrawEvent& e) { return e.text.empty(); }))
        << "status line " << id << " not drawn empty before the load";
  for (int id : controls)
    EXPECT_TRUE(paintedBeforeLoad(id, [](const DrawEvent& e) { return !e.enabled; }))
        << "control " << id << " not drawn disabled before the load";
}

TEST_F(DialogTest, ChosenPortIsTheOneOpened) {
  q482sim::StandInUnit unit3(q482sim::Behaviour{}, 3);
  w32host::AttachDevice(3, &unit3);
  CUpgradeDlg dlg;
  Screen s;
  int portIndex = -1;
  w32host::DoAt(2 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_COM3); });
  w32host::DoAt(3 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_RESET_CONFIG); });
  w32host::DoAt(3600 * 1000 * kMs, [&] {
    s = Read(dlg);
    portIndex = dlg.m_nPort;
    PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(Modal(dlg), IDCANCEL);
  EXPECT_EQ(portIndex, 2);
  EXPECT_EQ(w32host::GetPortInfo(3).lastName, "COM3");
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 0);
  EXPECT_EQ(s.result, "Process finished.");
  w32host::DetachDevice(3);
}

TEST_F(DialogTest, EmptyUpgradePathIsRefused) {
  WithDialog([&](CUpgradeDlg& dlg) {
    SetDlgItemText(dlg.m_hWnd, IDC_UPGRADE_FILE, _T(""));
    dlg.RunProcess(MODE_UPGRADE);
    ASSERT_EQ(w32host::MessageBoxes().size(), 1u);
    EXPECT_EQ(w32host::MessageBoxes()[0].text, LoadText(IDS_NO_FILENAME));
    EXPECT_EQ(w32host::MessageBoxes()[0].style, UINT(MB_ICONWARNING));
    EXPECT_EQ(Read(dlg).result, "Process did not finish.");
    EXPECT_EQ(Read(dlg).activity, "");
    EXPECT_EQ(w32host::GetPortInfo(1).opens, 0);
  });
}

/////////////////////////////////////////////////////////////////////////////
// Painting while minimised

struct IconicCase {
  const char* name;
  int w, h, x, y;  // client size; where the 32 x 32 icon goes
};

void PrintTo(const IconicCase& c, std::ostream* os) { *os << c.name; }

const IconicCase kIconicCases[] = {
    {"even", 36, 36, 2, 2},
    {"odd", 33, 33, 1, 1},
    {"no client area", 0, 0, -15, -15},  // the division truncates toward zero
};

class MinimisedPaintTest : public DialogTest, public ::testing::WithParamInterface<IconicCase> {};

TEST_P(MinimisedPaintTest, IconIsDrawnCentred) {
  const IconicCase& c = GetParam();
  WithDialog([&](CUpgradeDlg& dlg) {
    w32host::SetIconic(dlg.m_hWnd, true, c.w, c.h);
    size_t before = w32host::DrawIconCalls().size();
    UpdateWindow(dlg.m_hWnd);
    ASSERT_EQ(w32host::DrawIconCalls().size(), before + 1);
    const auto& call = w32host::DrawIconCalls().back();
    EXPECT_EQ(call.x, c.x);
    EXPECT_EQ(call.y, c.y);
    EXPECT_EQ(call.icon, dlg.m_hIcon);
    EXPECT_EQ((HICON)SendMessage(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0), dlg.m_hIcon);
    w32host::SetIconic(dlg.m_hWnd, false, 0, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(ClientSizes, MinimisedPaintTest, ::testing::ValuesIn(kIconicCases), RowName<IconicCase>);

/////////////////////////////////////////////////////////////////////////////
// Paths and closing

// A current directory of any length gives both paths whole.
TEST_F(DialogTest, LongCurrentDirectoryKeepsWholePaths) {
  std::string deep = dir;
  while (deep.size() < 400) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  WriteFile(deep + "/reset.hex", HexImage(2));
  // In the Windows form (Z: is the host's root), which the long form needs.
  std::string win = "Z:" + deep;
  for (char& c : win) c = c == '/' ? '\\' : c;
  w32host::SetCurrentDirectoryOverride(win);
  WithDialog([&](CUpgradeDlg& dlg) {
    EXPECT_EQ(std::string(dlg.m_strResetFile), win + "\\reset.hex");
    EXPECT_EQ(std::string(dlg.m_strUpgradeFile), win + "\\Z0_303.hex");
    dlg.RunProcess(MODE_RESET_CONFIG);
    EXPECT_EQ(Read(dlg).result, "Process finished.");
  });
}

// Closing is refused while a run is in progress, and works again after it.
// Besides what the operator can do, another program may post the dialog's
// own commands; a posted IDOK or IDCANCEL must not end it either.
TEST_F(DialogTest, CloseRequestsDuringARunAreRefused) {
  CUpgradeDlg dlg;
  std::string resultAtClose;
  bool upAfterTheRun = false;
  w32host::DoAt(1 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_RESET_CONFIG); });
  // The run takes about 2.1 s; these all arrive while it waits on the unit.
  w32host::DoAt(50 * kMs, [&] {
    w32host::CloseBoxAt(0, dlg.m_hWnd);
    PostMessage(dlg.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(dlg.m_hWnd, WM_CLOSE, 0, 0);
    PostMessage(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    PostMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg.m_hWnd, IDCANCEL));
    w32host::KeyAt(0, VK_ESCAPE);
    w32host::KeyAt(0, VK_RETURN);
    w32host::KeyAt(0, VK_F4, true);
  });
  const Micros hour = 3600 * 1000 * kMs;
  w32host::DoAt(hour, [&] {
    resultAtClose = Read(dlg).result;
    upAfterTheRun = IsWindowVisible(dlg.m_hWnd) != FALSE;
    w32host::CloseBoxAt(0, dlg.m_hWnd);
  });
  AfxGetApp()->m_pMainWnd = &dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  AfxGetApp()->m_pMainWnd = NULL;
  EXPECT_GE(w32host::Now(), hour);  // ended by the close box after the run, not before
  EXPECT_TRUE(upAfterTheRun);
  EXPECT_EQ(resultAtClose, "Process finished.");
  ASSERT_EQ(w32host::MessageBoxes().size(), 1u);
  EXPECT_EQ(w32host::MessageBoxes()[0].text, LoadText(IDS_CONFIG_DONE));
}

/////////////////////////////////////////////////////////////////////////////
// The (hidden) Browse button: an Open dialog on the edit box's text; a
// chosen path goes into the edit box, the member follows at the next run.

struct BrowseRow {
  const char* name;
  bool confirm;  // the operator's answer to the Open dialog
};
void PrintTo(const BrowseRow& r, std::ostream* os) { *os << r.name; }

class BrowseTest : public DialogTest, public ::testing::WithParamInterface<BrowseRow> {};

TEST_P(BrowseTest, OffersHexFilesAndFillsTheEditBoxOnlyWhenConfirmed) {
  const bool confirm = GetParam().confirm;
  // Longer than the path the dialog composed, so the member's text has to
  // grow to take it; no such file, so the run stops at loading it.
  const std::string chosen = dir + "/Z0_303 as chosen in the Open dialog.hex";
  const std::string composed = dir + "\\Z0_303.hex";
  struct Chooser : ScriptedOperator {
    bool confirm = true;
    std::string path;
    bool OnFileDialog(const w32host::FileDialogSeen&, std::string& chosenPath) override {
      chosenPath = path;
      return confirm;
    }
  } chooser;
  chooser.confirm = confirm;
  chooser.path = chosen;
  chooser.answers = {IDNO};  // to the confirmation of a run on the composed path
  w32host::SetOperator(&chooser);
  WithDialog([&](CUpgradeDlg& dlg) {
    SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED), (LPARAM)GetDlgItem(dlg.m_hWnd, IDC_BROWSE));
    EXPECT_EQ(TextOf(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE)), confirm ? chosen : composed);
    EXPECT_EQ(std::string(dlg.m_strUpgradeFile), composed);
    dlg.RunProcess(MODE_UPGRADE);
    // Read with the length the member reports, not up to its terminator.
    EXPECT_EQ(std::string(dlg.m_strUpgradeFile, size_t(dlg.m_strUpgradeFile.GetLength())), confirm ? chosen : composed);
  });
  w32host::SetOperator(&op);
  const auto& seen = w32host::FileDialogs();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].initialFile, composed);
  EXPECT_EQ(seen[0].filter, "HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||");
  EXPECT_EQ(seen[0].defExt, "");
  EXPECT_TRUE(seen[0].flags & OFN_HIDEREADONLY);
  EXPECT_FALSE(seen[0].flags & OFN_OVERWRITEPROMPT);
  // The run looked for the file the edit box named, whole.
  ASSERT_EQ(Boxes().size(), 1u);
  CFileException missing(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, chosen.c_str());
  EXPECT_EQ(Boxes()[0].text, confirm ? std::string(missing.GetErrorText()) : LoadText(IDS_CONFIRM));
  EXPECT_EQ(chooser.answers.empty(), !confirm);
}

const BrowseRow kBrowseRows[] = {{"cancelled", false}, {"confirmed", true}};
INSTANTIATE_TEST_SUITE_P(Answers, BrowseTest, ::testing::ValuesIn(kBrowseRows), RowName<BrowseRow>);

}  // namespace
}  // namespace q482test
