// The main window: its controls as created, its state around a run, the
// keyboard, painting while minimised, and closing.
#include <sys/stat.h>

#include <cstring>

#include "run_support.h"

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

class DialogTest : public RunTest {};

TEST_F(DialogTest, ControlsAsCreatedFromTheTemplate) {
  struct Ctl {
    int id;
    const char* cls;
    const char* text;
    DWORD style;
    RECT du;  // left, top, width, height in dialog units
  };
  const DWORD C = WS_CHILD, V = WS_VISIBLE, G = WS_GROUP, T = WS_TABSTOP;
  const Ctl expected[] = {
      {-1, "Static", "Port:", C | V | G | SS_LEFT, {5, 5, 16, 8}},
      {IDC_COM1, "Button", "COM1", C | V | G | T | BS_AUTORADIOBUTTON, {10, 15, 36, 10}},
      {IDC_COM2, "Button", "COM2", C | V | BS_AUTORADIOBUTTON, {50, 15, 36, 10}},
      {IDC_COM3, "Button", "COM3", C | V | BS_AUTORADIOBUTTON, {90, 15, 36, 10}},
      {IDC_COM4, "Button", "COM4", C | V | BS_AUTORADIOBUTTON, {130, 15, 36, 10}},
      {-1, "Static", "Upgrade File:", C | G | SS_LEFT, {5, 30, 43, 8}},
      {IDC_UPGRADE_FILE, "Edit", nullptr, C | WS_BORDER | T | ES_LEFT | ES_AUTOHSCROLL, {10, 41, 100, 12}},
      {IDC_BROWSE, "Button", "Browse", C | T | BS_PUSHBUTTON, {115, 41, 50, 14}},
      {IDC_PROGRESS, "msctls_progress32", "Progress1", C | V | WS_BORDER, {5, 65, 162, 11}},
      {IDC_STATUS_ACTIVITY, "Static", "", C | V | G | SS_LEFT, {5, 81, 162, 8}},
      {IDC_STATUS_ELAPSED, "Static", "", C | V | G | SS_LEFT, {5, 90, 162, 8}},
      {IDC_STATUS_RATE, "Static", "", C | V | G | SS_LEFT, {5, 99, 162, 8}},
      {IDC_STATUS_RESULT, "Static", "", C | V | G | SS_LEFT, {5, 108, 162, 8}},
      {IDC_UPGRADE, "Button", "&Upgrade Q482 Software", C | V | T | BS_PUSHBUTTON, {5, 125, 105, 14}},
      {IDCANCEL, "Button", "&Exit", C | V | T | BS_PUSHBUTTON, {115, 125, 50, 14}},
      {IDC_RESET_CONFIG, "Button", "&Reset Q482 Configuration", C | V | T | BS_PUSHBUTTON, {5, 145, 105, 14}},
  };
  WithDialog([&](CUpgradeDlg& dlg) {
    HWND h = GetWindow(dlg.m_hWnd, GW_CHILD);
    for (const Ctl& c : expected) {
      SCOPED_TRACE(c.id);
      ASSERT_NE(h, (HWND)NULL);
      EXPECT_EQ(GetDlgCtrlID(h), c.id);
      EXPECT_EQ(ClassOf(h), c.cls);
      if (c.text) {
        EXPECT_EQ(TextOf(h), c.text);
      }
      DWORD style = DWORD(GetWindowLong(h, GWL_STYLE));
      EXPECT_EQ(style, c.style);
      EXPECT_EQ(!!IsWindowVisible(h), (c.style & WS_VISIBLE) != 0);
      // Position and size are each converted from dialog units, as the
      // dialog manager does when it creates the control.
      RECT want = c.du;
      MapDialogRect(dlg.m_hWnd, &want);
      want.right += want.left;
      want.bottom += want.top;
      RECT got;
      GetWindowRect(h, &got);
      POINT tl = {got.left, got.top}, br = {got.right, got.bottom};
      ScreenToClient(dlg.m_hWnd, &tl);
      ScreenToClient(dlg.m_hWnd, &br);
      EXPECT_EQ(tl.x, want.left);
      EXPECT_EQ(tl.y, want.top);
      EXPECT_EQ(br.x, want.right);
      EXPECT_EQ(br.y, want.bottom);
      h = GetWindow(h, GW_HWNDNEXT);
    }
    EXPECT_EQ(h, (HWND)NULL);

    // Exactly COM1 is checked, and the hidden edit box holds the upgrade path.
    for (int id = IDC_COM1; id <= IDC_COM4; id++)
      EXPECT_EQ(IsDlgButtonChecked(dlg.m_hWnd, id), UINT(id == IDC_COM1 ? BST_CHECKED : BST_UNCHECKED));
    EXPECT_EQ(TextOf(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE)), dir + "\\Z0_303.hex");
    EXPECT_EQ(std::string(dlg.m_strResetFile), dir + "\\reset.hex");
    EXPECT_EQ(TextOf(dlg.m_hWnd), "Q482 Upgrade Application v3.03");

    // The window's icons are the program's, at the standard size.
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
  w32host::DoAt(1 * kMs, [&] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_COM1); });
  AfxGetApp()->m_pMainWnd = &dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  AfxGetApp()->m_pMainWnd = NULL;
  const std::vector<int> cycle = {IDC_UPGRADE, IDCANCEL, IDC_RESET_CONFIG, IDC_COM1,
                                  IDC_UPGRADE, IDCANCEL, IDC_RESET_CONFIG, IDC_COM1};
  EXPECT_EQ(visited, cycle);
}

TEST_F(DialogTest, EnterAtOnceEndsTheProgramWithOk) {
  CUpgradeDlg dlg;
  w32host::KeyAt(1 * kMs, VK_RETURN);
  AfxGetApp()->m_pMainWnd = &dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  AfxGetApp()->m_pMainWnd = NULL;
  EXPECT_TRUE(w32host::MessageBoxes().empty());
}

TEST_F(DialogTest, AccessKeyEndsWithExit) {
  CUpgradeDlg dlg;
  w32host::KeyAt(1 * kMs, 'E', true);
  AfxGetApp()->m_pMainWnd = &dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  AfxGetApp()->m_pMainWnd = NULL;
}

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
    bool isStatic = s.id == -1 || (s.id >= IDC_STATUS_ACTIVITY && s.id <= IDC_STATUS_RESULT &&
                                   s.id != IDC_BROWSE);
    EXPECT_EQ(s.enabled, isStatic) << s.id;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Loading File...", "", "", ""}));
  EXPECT_FALSE(closeBoxDuring);
}

TEST_F(DialogTest, ChosenPortIsTheOneOpened) {
  q482sim::StandInUnit unit3(q482sim::Behaviour{}, 3);
  w32host::AttachDevice(3, &unit3);
  CUpgradeDlg dlg;
  Screen s;
  w32host::ClickAt(1 * kMs, nullptr, 0);  // nothing: no window there yet
  w32host::DoAt(2 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_COM3); });
  w32host::DoAt(3 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_RESET_CONFIG); });
  w32host::DoAt(3600 * 1000 * kMs, [&] {
    s = Read(dlg);
    EXPECT_EQ(dlg.m_nPort, 2);
    PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  AfxGetApp()->m_pMainWnd = &dlg;
  dlg.DoModal();
  AfxGetApp()->m_pMainWnd = NULL;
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

TEST_F(DialogTest, MinimisedWindowPaintsTheIconCentred) {
  struct Row {
    int w, h, x, y;
  };
  const Row rows[] = {{36, 36, 2, 2}, {33, 33, 1, 1}, {0, 0, -15, -15}};
  WithDialog([&](CUpgradeDlg& dlg) {
    for (const Row& r : rows) {
      w32host::SetIconic(dlg.m_hWnd, true, r.w, r.h);
      size_t before = w32host::DrawIconCalls().size();
      InvalidateRect(dlg.m_hWnd, NULL, TRUE);
      UpdateWindow(dlg.m_hWnd);
      ASSERT_EQ(w32host::DrawIconCalls().size(), before + 1);
      const auto& call = w32host::DrawIconCalls().back();
      EXPECT_EQ(call.x, r.x);
      EXPECT_EQ(call.y, r.y);
      EXPECT_EQ(call.icon, dlg.m_hIcon);
    }
    EXPECT_EQ((HICON)SendMessage(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0), dlg.m_hIcon);
    w32host::SetIconic(dlg.m_hWnd, false, 0, 0);
  });
}

// A current directory of any length gives both paths whole.
TEST_F(DialogTest, LongCurrentDirectoryKeepsWholePaths) {
  std::string deep = dir;
  while (deep.size() < 400) {
    deep += "/" + std::string(40, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  WriteFile(deep + "/reset.hex", HexImage(2));
  w32host::SetCurrentDirectoryOverride(deep);
  WithDialog([&](CUpgradeDlg& dlg) {
    EXPECT_EQ(std::string(dlg.m_strResetFile), deep + "\\reset.hex");
    EXPECT_EQ(std::string(dlg.m_strUpgradeFile), deep + "\\Z0_303.hex");
    dlg.RunProcess(MODE_RESET_CONFIG);
    EXPECT_EQ(Read(dlg).result, "Process finished.");
  });
}

// Closing is refused while a run is in progress, and works again after it.
TEST_F(DialogTest, CloseRequestsDuringARunAreRefused) {
  CUpgradeDlg dlg;
  std::string resultAtClose;
  w32host::DoAt(1 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_RESET_CONFIG); });
  // The run takes about 2.1 s; these all arrive while it waits on the unit.
  w32host::DoAt(50 * kMs, [&] {
    w32host::CloseBoxAt(0, dlg.m_hWnd);
    PostMessage(dlg.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(dlg.m_hWnd, WM_CLOSE, 0, 0);
    w32host::KeyAt(0, VK_ESCAPE);
    w32host::KeyAt(0, VK_RETURN);
    w32host::KeyAt(0, VK_F4, true);
  });
  w32host::DoAt(3600 * 1000 * kMs, [&] {
    resultAtClose = Read(dlg).result;
    w32host::CloseBoxAt(0, dlg.m_hWnd);
  });
  AfxGetApp()->m_pMainWnd = &dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  AfxGetApp()->m_pMainWnd = NULL;
  EXPECT_EQ(resultAtClose, "Process finished.");
  ASSERT_EQ(w32host::MessageBoxes().size(), 1u);
  EXPECT_EQ(w32host::MessageBoxes()[0].text, LoadText(IDS_CONFIG_DONE));
}

// The (hidden) Browse button: an Open dialog on the edit box's text; a
// chosen path goes into the edit box, the member follows at the next run.
TEST_F(DialogTest, BrowseOffersHexFilesAndFillsTheEditBox) {
  struct Chooser : ScriptedOperator {
    bool confirm = true;
    bool OnFileDialog(const w32host::FileDialogSeen&, std::string& path) override {
      path = "/tmp/elsewhere/Z0_304.hex";
      return confirm;
    }
  } chooser;
  w32host::SetOperator(&chooser);
  WithDialog([&](CUpgradeDlg& dlg) {
    for (bool confirm : {false, true}) {
      chooser.confirm = confirm;
      SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
                  (LPARAM)GetDlgItem(dlg.m_hWnd, IDC_BROWSE));
      EXPECT_EQ(TextOf(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE)),
                confirm ? "/tmp/elsewhere/Z0_304.hex" : dir + "\\Z0_303.hex");
      EXPECT_EQ(std::string(dlg.m_strUpgradeFile), dir + "\\Z0_303.hex");
    }
  });
  const auto& seen = w32host::FileDialogs();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].initialFile, dir + "\\Z0_303.hex");
  EXPECT_EQ(seen[0].filter, "HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||");
  EXPECT_EQ(seen[0].defExt, "");
  EXPECT_TRUE(seen[0].flags & OFN_HIDEREADONLY);
  EXPECT_FALSE(seen[0].flags & OFN_OVERWRITEPROMPT);
  w32host::SetOperator(&op);
}

}  // namespace
}  // namespace q482test
