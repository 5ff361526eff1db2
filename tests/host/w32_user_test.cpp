// The stand-in's user part: resources, controls, the queue, the dialog
// manager and the operator, as the program and the class library use them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource.h"
#include "w32host/clock.h"
#include "w32host/internal.h"
#include "w32host/operator.h"
#include "windows.h"

namespace {

using w32host::Micros;
constexpr Micros kMs = 1000;

// What the dialog procedure under test saw.
struct DlgLog {
  std::vector<int> commands;  // LOWORD(wParam) of WM_COMMAND
  std::vector<UINT> messages;
  INT_PTR initResult = TRUE;
  int endOn = 0;  // EndDialog(id + 100) when this command arrives
  void Clear() {
    commands.clear();
    messages.clear();
  }
} g_log;

INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  g_log.messages.push_back(msg);
  if (msg == WM_INITDIALOG) return g_log.initResult;
  if (msg == WM_COMMAND) {
    g_log.commands.push_back(LOWORD(wp));
    if (g_log.endOn && LOWORD(wp) == g_log.endOn) EndDialog(dlg, LOWORD(wp) + 100);
    return TRUE;
  }
  return FALSE;
}

void InitProgressClass() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
}

class FixedOperator : public w32host::Operator {
 public:
  int answer = IDOK;
  std::vector<w32host::MessageBoxSeen> seen;
  bool fileConfirm = false;
  std::string filePath;
  int OnMessageBox(const w32host::MessageBoxSeen& box) override {
    seen.push_back(box);
    return answer;
  }
  bool OnFileDialog(const w32host::FileDialogSeen&, std::string& path) override {
    path = filePath;
    return fileConfirm;
  }
};

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w32host::Reset();
    g_log = DlgLog{};
    w32host::SetOperator(&op);
  }
  void TearDown() override { w32host::Reset(); }

  HWND OpenMainDialog() {
    InitProgressClass();
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_UPGRADE_DIALOG), nullptr, RecordingProc, 0);
    EXPECT_NE(dlg, nullptr);
    Pump(dlg);
    g_log.Clear();
    return dlg;
  }
  // Lets virtual time pass, then handles what arrived, as a modeless
  // dialog's message loop would.
  void RunFor(Micros t, HWND dlg) {
    w32host::RunUntil(w32host::Now() + t);
    Pump(dlg);
  }
  static void Pump(HWND dlg) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessage(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
  }
  static std::string Text(HWND h) {
    char buf[256];
    GetWindowText(h, buf, sizeof buf);
    return buf;
  }
  static std::string ClassOf(HWND h) {
    char buf[64];
    GetClassName(h, buf, sizeof buf);
    return buf;
  }
  FixedOperator op;
};

// ---------------------------------------------------------------------------
// Resources

// The program's template, its controls and frame are the dialog tests'
// business; here only the stand-in's dialog units.
TEST_F(UserTest, DialogUnitsFollowTheDialogFont) {
  HWND dlg = OpenMainDialog();
  // Dialog units at 6 x 13 pixels: COM1 at (10, 15), 36 x 10.
  RECT r, client;
  GetWindowRect(GetDlgItem(dlg, IDC_COM1), &r);
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  EXPECT_EQ(r.left - origin.x, 15);
  EXPECT_EQ(r.top - origin.y, 24);
  EXPECT_EQ(r.right - r.left, 54);
  EXPECT_EQ(r.bottom - r.top, 16);
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.right, 258);   // 172 units
  EXPECT_EQ(client.bottom, 270);  // 166 units
}

TEST_F(UserTest, ProgressClassExistsOnlyAfterCommonControlsInit) {
  EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(IDD_UPGRADE_DIALOG), nullptr, RecordingProc, 0), -1);
  for (UINT m : g_log.messages)
    EXPECT_NE(m, static_cast<UINT>(WM_INITDIALOG)) << "a dialog that failed was initialised";
  EXPECT_EQ(w32host::FindTopLevel("Q482 Upgrade Application v3.03"), nullptr);
  InitProgressClass();
  EXPECT_NE(CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_UPGRADE_DIALOG), nullptr, RecordingProc, 0), nullptr);
}

TEST_F(UserTest, StringTableEntriesAsWritten) {
  char buf[512];
  EXPECT_EQ(LoadString(nullptr, AFX_IDS_APP_TITLE, buf, 256), 24);
  EXPECT_STREQ(buf, "Q482 Upgrade Application");

  // Truncated to the buffer, terminator included.
  EXPECT_EQ(LoadString(nullptr, AFX_IDS_APP_TITLE, buf, 5), 4);
  EXPECT_STREQ(buf, "Q482");
  // A zero size hands out a read-only pointer to the text.
  const char* direct = nullptr;
  EXPECT_EQ(LoadString(nullptr, AFX_IDS_APP_TITLE, reinterpret_cast<LPTSTR>(&direct), 0), 24);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::string(direct, 24), "Q482 Upgrade Application");
  // No such entry, in an existing block and in a missing one.
  EXPECT_EQ(LoadString(nullptr, 6, buf, sizeof buf), 0);
  EXPECT_EQ(LoadString(nullptr, 4000, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(UserTest, IconsRememberTheirResourceAndSize) {
  int id = 0, cx = 0, cy = 0;
  HICON big = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_MAINFRAME));
  ASSERT_TRUE(w32host::DescribeIcon(big, id, cx, cy));
  EXPECT_EQ(id, IDR_MAINFRAME);
  EXPECT_EQ(cx, 32);
  EXPECT_EQ(cy, 32);
  EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_MAINFRAME)), big);
  HANDLE small = LoadImage(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0);
  ASSERT_TRUE(w32host::DescribeIcon(static_cast<HICON>(small), id, cx, cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(999)), nullptr);
}

// ---------------------------------------------------------------------------
// Controls and input

TEST_F(UserTest, ClickOnRadioButtonChecksItAloneAndNotifies) {
  HWND dlg = OpenMainDialog();
  SendMessage(GetDlgItem(dlg, IDC_COM1), BM_SETCHECK, BST_CHECKED, 0);
  w32host::ClickAt(10 * kMs, dlg, IDC_COM3);
  EXPECT_FALSE(w32host::internal::QueueHasInput(QS_MOUSEBUTTON));
  w32host::RunUntil(w32host::Now() + 10 * kMs);
  EXPECT_TRUE(w32host::internal::QueueHasInput(QS_MOUSEBUTTON));
  EXPECT_FALSE(w32host::internal::QueueHasInput(QS_KEY | QS_POSTMESSAGE));
  Pump(dlg);
  for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4})
    EXPECT_EQ(IsDlgButtonChecked(dlg, id), id == IDC_COM3 ? 1u : 0u) << id;
  EXPECT_EQ(g_log.commands, std::vector<int>{IDC_COM3});
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_COM3));
  // The checked button is now the group's tab stop.
  EXPECT_TRUE(GetWindowLong(GetDlgItem(dlg, IDC_COM3), GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLong(GetDlgItem(dlg, IDC_COM1), GWL_STYLE) & WS_TABSTOP);
}

TEST_F(UserTest, DisabledOrHiddenControlIgnoresClicks) {
  HWND dlg = OpenMainDialog();
  EXPECT_FALSE(EnableWindow(GetDlgItem(dlg, IDC_UPGRADE), FALSE));
  EXPECT_TRUE(EnableWindow(GetDlgItem(dlg, IDC_UPGRADE), FALSE));  // was already disabled
  w32host::ClickAt(0, dlg, IDC_UPGRADE);
  w32host::ClickAt(0, dlg, IDC_BROWSE);  // hidden
  RunFor(kMs, dlg);
  // A click that was queued before its button got disabled is lost too.
  w32host::ClickAt(0, dlg, IDC_RESET_CONFIG);
  w32host::RunUntil(w32host::Now() + kMs);
  EnableWindow(GetDlgItem(dlg, IDC_RESET_CONFIG), FALSE);
  Pump(dlg);
  EXPECT_TRUE(g_log.commands.empty());
  // Once enabled again, the same click works.
  EnableWindow(GetDlgItem(dlg, IDC_UPGRADE), TRUE);
  w32host::ClickAt(0, dlg, IDC_UPGRADE);
  RunFor(kMs, dlg);
  EXPECT_EQ(g_log.commands, std::vector<int>{IDC_UPGRADE});
}

TEST_F(UserTest, ProgressBarRangeAndPosition) {
  HWND dlg = OpenMainDialog();
  HWND bar = GetDlgItem(dlg, IDC_PROGRESS);
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 40000)), MAKELONG(0, 100));
  EXPECT_EQ(SendMessage(bar, PBM_GETRANGE, FALSE, 0), 40000);  // the halves are unsigned
  struct Step {
    UINT msg;
    WPARAM wp;
    LRESULT ret;
    int posAfter;
  } steps[] = {
      {PBM_SETPOS, 30000, 0, 30000},
      {PBM_SETPOS, 50000, 30000, 40000},
      {PBM_DELTAPOS, static_cast<WPARAM>(-5), 40000, 39995},
      {PBM_SETSTEP, 10, 10, 39995},
      {PBM_STEPIT, 0, 39995, 5} /* past the end: starts over */,
      {PBM_SETPOS, static_cast<WPARAM>(-1), 5, 0},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(SendMessage(bar, s.msg, s.wp, 0), s.ret) << s.msg;
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), s.posAfter) << s.msg;
  }
  SendMessage(bar, PBM_SETPOS, 90, 0);
  SendMessage(bar, PBM_SETRANGE32, 0, 50);  // the position follows into the new range
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 50);
  PBRANGE r{};
  SendMessage(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.iHigh, 50);
}

TEST_F(UserTest, ClassNameIsTruncatedToTheBuffer) {
  HWND dlg = OpenMainDialog();
  char buf[10];
  EXPECT_EQ(GetClassName(GetDlgItem(dlg, IDC_PROGRESS), buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "msctls_pr");
  EXPECT_EQ(GetClassName(GetDlgItem(dlg, IDC_STATUS_RATE), buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "Static");
}

// ---------------------------------------------------------------------------
// The queue

int g_paints = 0;
LRESULT CALLBACK PaintingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

TEST_F(UserTest, PaintComesOnlyWhenNothingElseIsQueuedAndStaysUntilPainted) {
  g_paints = 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = PaintingProc;
  wc.lpszClassName = "PaintTest";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(0, "PaintTest", "p", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                          nullptr);
  ASSERT_NE(w, nullptr);
  MSG m;
  // A new visible window needs painting.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessage(&m);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(w32host::internal::QueueHasInput(QS_ALLEVENTS));

  InvalidateRect(w, nullptr, TRUE);
  PostMessage(w, WM_USER + 1, 7, 0);
  EXPECT_TRUE(w32host::internal::QueueHasInput(QS_PAINT));
  EXPECT_TRUE(w32host::internal::QueueHasInput(QS_POSTMESSAGE));
  EXPECT_FALSE(w32host::internal::QueueHasInput(QS_KEY | QS_MOUSE));
  // PM_NOREMOVE leaves the posted message; a range filter skips it.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(m.wParam, 7u);
  // Taking WM_PAINT out does not validate the window: only painting does.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessage(&m);
  EXPECT_EQ(g_paints, 2);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // A hidden window is never painted.
  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_FALSE(w32host::internal::QueueHasInput(QS_PAINT));
}

TEST_F(UserTest, DestroyWindowSendsDestroyParentFirstAndFinalChildrenFirst) {
  static std::vector<std::pair<UINT, std::string>> order;
  order.clear();
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DESTROY || m == WM_NCDESTROY) {
      char t[16];
      GetWindowText(h, t, sizeof t);
      order.emplace_back(m, t);
    }
    return DefWindowProc(h, m, wp, lp);
  };
  wc.lpszClassName = "Tree";
  RegisterClass(&wc);
  HWND top = CreateWindowEx(0, "Tree", "top", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND kid = CreateWindowEx(0, "Tree", "kid", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
  CreateWindowEx(0, "Tree", "grandkid", WS_CHILD, 0, 0, 5, 5, kid, nullptr, nullptr, nullptr);
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<UINT, std::string>> want = {{WM_DESTROY, "top"},      {WM_DESTROY, "kid"},
                                                    {WM_DESTROY, "grandkid"}, {WM_NCDESTROY, "grandkid"},
                                                    {WM_NCDESTROY, "kid"},    {WM_NCDESTROY, "top"}};
  EXPECT_EQ(order, want);
  EXPECT_FALSE(IsWindow(kid));
  EXPECT_FALSE(DestroyWindow(top));
}

// ---------------------------------------------------------------------------
// The dialog keyboard interface

TEST_F(UserTest, DialogKeysMoveFocusAndIssueCommands) {
  HWND dlg = OpenMainDialog();
  SendMessage(GetDlgItem(dlg, IDC_COM1), BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(GetDlgItem(dlg, IDC_COM2), BM_SETCHECK, BST_UNCHECKED, 0);
  ASSERT_EQ(GetFocus(), GetDlgItem(dlg, IDC_COM1));  // WM_INITDIALOG returned TRUE

  struct Key {
    UINT vk;
    bool shift, alt;
    int focusAfter;  // 0: unchanged check
    std::vector<int> commands;
  } keys[] = {
      {VK_TAB, false, false, IDC_UPGRADE, {}},  // the hidden edit box and Browse are skipped
      {VK_TAB, false, false, IDCANCEL, {}},
      {VK_TAB, false, false, IDC_RESET_CONFIG, {}},
      {VK_TAB, false, false, IDC_COM1, {}},  // wraps to the group's checked button
      {VK_TAB, true, false, IDC_RESET_CONFIG, {}},
      {VK_TAB, true, false, IDCANCEL, {}},
      {VK_RETURN, false, false, IDCANCEL, {IDCANCEL}},  // a focused push button is clicked
      {VK_TAB, true, false, IDC_UPGRADE, {}},
      {VK_TAB, true, false, IDC_COM1, {}},
      {VK_RIGHT, false, false, IDC_COM2, {IDC_COM2}},  // arrows check within the group
      {VK_LEFT, false, false, IDC_COM1, {IDC_COM1}},
      {VK_LEFT, false, false, IDC_COM4, {IDC_COM4}},  // and wrap inside it
      {VK_RETURN, false, false, IDC_COM4, {IDOK}},    // no default push button: IDOK
      {VK_ESCAPE, false, false, IDC_COM4, {IDCANCEL}},
      {'E', false, true, IDCANCEL, {IDCANCEL}},                   // Alt+E: "&Exit", which takes the focus
      {'R', false, false, IDC_RESET_CONFIG, {IDC_RESET_CONFIG}},  // a plain letter works as an access key too
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(testing::Message() << "key " << k.vk << (k.shift ? " shift" : "") << (k.alt ? " alt" : ""));
    g_log.commands.clear();
    w32host::KeyChordAt(0, k.vk, k.shift, k.alt);
    RunFor(kMs, dlg);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, k.focusAfter));
    EXPECT_EQ(g_log.commands, k.commands);
  }
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_COM4), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_COM1), 0u);

  // Disabled buttons are never reached by keys.
  EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
  EnableWindow(GetDlgItem(dlg, IDC_UPGRADE), FALSE);
  g_log.commands.clear();
  for (UINT vk : {static_cast<UINT>(VK_ESCAPE), static_cast<UINT>('E'), static_cast<UINT>('U')})
    w32host::KeyAt(0, vk, vk == 'E');
  RunFor(kMs, dlg);
  EXPECT_TRUE(g_log.commands.empty());
}

// ---------------------------------------------------------------------------
// The modal loop

TEST_F(UserTest, ModalLoopRunsUntilEndDialogAndDisablesTheOwner) {
  InitProgressClass();
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "Owner";
  RegisterClass(&wc);
  HWND owner = CreateWindowEx(0, "Owner", "owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                              nullptr, nullptr);
  g_log.endOn = IDCANCEL;
  bool ownerEnabledInside = true, dialogVisibleInside = false;
  HWND seenDialog = nullptr;
  w32host::DoAt(5 * kMs, [&] {
    seenDialog = w32host::FindTopLevel("Q482 Upgrade Application v3.03");
    ownerEnabledInside = IsWindowEnabled(owner);
    dialogVisibleInside = IsWindowVisible(seenDialog);
  });
  w32host::KeyAt(10 * kMs, VK_ESCAPE);
  INT_PTR r = DialogBoxParam(nullptr, MAKEINTRESOURCE(IDD_UPGRADE_DIALOG), owner, RecordingProc, 0);
  EXPECT_EQ(r, IDCANCEL + 100);
  EXPECT_EQ(w32host::Now(), 10 * kMs);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(dialogVisibleInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(seenDialog));
  EXPECT_EQ(g_log.messages.front(), static_cast<UINT>(WM_SETFONT));
  EXPECT_EQ(g_log.messages[1], static_cast<UINT>(WM_INITDIALOG));
}

TEST_F(UserTest, CloseBoxBecomesCancelUnlessCancelIsDisabledOrTheBoxIsGreyed) {
  HWND dlg = OpenMainDialog();
  w32host::CloseBoxAt(0, dlg);
  RunFor(kMs, dlg);
  EXPECT_EQ(g_log.commands, std::vector<int>{IDCANCEL});

  g_log.commands.clear();
  EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
  w32host::CloseBoxAt(0, dlg);
  RunFor(kMs, dlg);
  EXPECT_TRUE(g_log.commands.empty());
  EnableWindow(GetDlgItem(dlg, IDCANCEL), TRUE);

  EXPECT_TRUE(w32host::CloseBoxEnabled(dlg));
  EXPECT_EQ(EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_FALSE(w32host::CloseBoxEnabled(dlg));
  w32host::CloseBoxAt(0, dlg);
  RunFor(kMs, dlg);
  EXPECT_TRUE(g_log.commands.empty());
}

// ---------------------------------------------------------------------------
// The operator

TEST_F(UserTest, MessageBoxAsksTheOperatorWithTheOwnerDisabled) {
  HWND dlg = OpenMainDialog();
  HWND focus = GetFocus();
  op.answer = IDNO;
  w32host::RunUntil(250 * kMs);
  int r = MessageBox(dlg, "Sure?", "Title", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(r, IDNO);
  ASSERT_EQ(op.seen.size(), 1u);
  const auto& box = w32host::MessageBoxes().at(0);
  EXPECT_EQ(box.text, "Sure?");
  EXPECT_EQ(box.caption, "Title");
  EXPECT_EQ(box.style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(box.owner, dlg);
  EXPECT_FALSE(box.ownerEnabledWhileUp);
  EXPECT_EQ(box.at, 250 * kMs);
  EXPECT_EQ(box.answer, IDNO);
  EXPECT_TRUE(IsWindowEnabled(dlg));
  EXPECT_EQ(GetFocus(), focus);
  // Without an owner nothing is disabled.
  op.answer = IDOK;
  EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_OK), IDOK);
  EXPECT_TRUE(w32host::MessageBoxes().at(1).ownerEnabledWhileUp);
}

TEST_F(UserTest, MessageBoxAnswerMustBeOneOfItsButtons) {
  op.answer = IDYES;
  EXPECT_DEATH(MessageBox(nullptr, "x", "y", MB_OK), "no such button");
  w32host::SetOperator(nullptr);
  EXPECT_DEATH(MessageBox(nullptr, "x", "y", MB_OK), "no operator");
}

TEST_F(UserTest, OpenFileDialogCopiesThePathOrReportsASmallBuffer) {
  char file[16] = "start.hex";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = "HEX Files (*.hex)\0*.hex\0All Files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = OFN_HIDEREADONLY;
  op.fileConfirm = true;
  op.filePath = "C:\\a\\b.hex";
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, "C:\\a\\b.hex");
  EXPECT_EQ(ofn.nFileOffset, 5);
  const auto& seen = w32host::FileDialogs().at(0);
  EXPECT_EQ(seen.initialFile, "start.hex");
  EXPECT_EQ(seen.filter, "HEX Files (*.hex)|*.hex|All Files (*.*)|*.*||");
  EXPECT_EQ(seen.flags, static_cast<DWORD>(OFN_HIDEREADONLY));

  op.filePath = "C:\\a\\much-too-long.hex";
  EXPECT_FALSE(GetOpenFileName(&ofn));
  WORD need;
  std::memcpy(&need, file, sizeof need);
  EXPECT_EQ(need, op.filePath.size() + 1);

  op.fileConfirm = false;
  EXPECT_FALSE(GetOpenFileName(&ofn));
}

}  // namespace
