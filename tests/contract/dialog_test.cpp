// The dialog manager and windows as the program's window relies on them,
// on its own template: where the focus goes when controls are disabled and
// enabled again, WM_NEXTDLGCTL, the dialog keys (Tab, Shift+Tab, arrows,
// Enter, Escape, access keys with and without Alt, with the focus on a
// control and with none), the close box, and what EnableWindow sends.
// Keys arrive as keyboard input and go through the dialog's own loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/contract.h"
// After <windows.h>, which contract.h brings.
#include <commctrl.h>
#include "resource.h"

namespace {

using contract::kAlt;
using contract::kNoMods;
using contract::kShift;

constexpr int kNone = 0;  // no control: no focus, no port checked
const int kPorts[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4};

std::vector<int> g_commands;  // BN_CLICKED ids, in the order they came

INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendMessage(GetDlgItem(dlg, IDC_COM1), BM_SETCHECK, BST_CHECKED, 0);
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    g_commands.push_back(LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

class DialogContract : public ::testing::Test {
 protected:
  void SetUp() override {
    contract::FreshPlatform();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    g_commands.clear();
    dlg_ = CreateDialogParam(GetModuleHandle(NULL), MAKEINTRESOURCE(IDD_UPGRADE_DIALOG), NULL, RecordingProc, 0);
    ASSERT_NE(dlg_, (HWND)NULL);
    contract::BringToFront(dlg_);
    contract::PumpDialog(dlg_);
    ASSERT_EQ(GetFocus(), Item(IDC_COM1)) << "WM_INITDIALOG returned TRUE";
    g_commands.clear();
  }
  void TearDown() override {
    if (dlg_) DestroyWindow(dlg_);
    contract::PumpDialog(NULL);
  }

  HWND Item(int id) const { return id == kNone ? NULL : GetDlgItem(dlg_, id); }
  int FocusId() const {
    HWND f = GetFocus();
    if (!f) return kNone;
    EXPECT_EQ(GetParent(f), dlg_) << "the focus left the dialog";
    return GetDlgCtrlID(f);
  }
  int CheckedPort() const {
    int checked = kNone;
    for (int id : kPorts) {
      if (SendMessage(Item(id), BM_GETCHECK, 0, 0) != BST_CHECKED) continue;
      EXPECT_EQ(checked, kNone) << "two ports checked";
      checked = id;
    }
    return checked;
  }
  // The port checked as the program's data exchange does it, and the focus
  // put on a control (or taken away) directly.
  void Arrange(int checked, int focus) {
    for (int id : kPorts) SendMessage(Item(id), BM_SETCHECK, id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
    SetFocus(Item(focus));
    contract::PumpDialog(dlg_);
    ASSERT_EQ(FocusId(), focus);
    g_commands.clear();
  }
  // What the program does around a run: every control but the labels off,
  // then on again.
  void EnableControls(BOOL enable) {
    for (HWND h = GetWindow(dlg_, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      TCHAR cls[16];
      GetClassName(h, cls, 16);
      if (contract::tstring(cls) != _T("Static")) EnableWindow(h, enable);
    }
  }

  // The end of a run: the controls on again, the focus still where the
  // time with them off left it (meanwhile), until WM_NEXTDLGCTL names the
  // checked port; from there the keys work as before the run.
  void EndTheRunOnCom3(int meanwhile) {
    EnableControls(TRUE);
    contract::PumpDialog(dlg_);
    EXPECT_EQ(FocusId(), meanwhile);
    SendMessage(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_COM3)), TRUE);
    contract::PumpDialog(dlg_);
    EXPECT_EQ(FocusId(), IDC_COM3);
    contract::TypeToDialog(dlg_, VK_TAB, kNoMods);
    EXPECT_EQ(FocusId(), IDC_UPGRADE);
    EXPECT_TRUE(g_commands.empty());
  }

  HWND dlg_ = NULL;
};

/////////////////////////////////////////////////////////////////////////////
// Keys

struct Key {
  UINT vk;
  int mods;
};

struct KeyCase {
  const char* name;
  int checked;  // the port checked beforehand
  int focus;    // the control with the focus beforehand, or kNone
  std::vector<Key> keys;
  int focusAfter;
  std::vector<int> commands;  // BN_CLICKED, in order
  int checkedAfter;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    // Tab follows the template's order of tab stops; the hidden file row is
    // never reached, and the port group is entered at its checked button.
    {"TabFromPortToFirstButton", IDC_COM1, IDC_COM1, {{VK_TAB, kNoMods}}, IDC_UPGRADE, {}, IDC_COM1},
    {"TabThroughTheButtons",
     IDC_COM1,
     IDC_UPGRADE,
     {{VK_TAB, kNoMods}, {VK_TAB, kNoMods}},
     IDC_RESET_CONFIG,
     {},
     IDC_COM1},
    {"TabWrapsToTheCheckedPort", IDC_COM1, IDC_RESET_CONFIG, {{VK_TAB, kNoMods}}, IDC_COM1, {}, IDC_COM1},
    {"TabEntersThePortGroupAtTheCheckedPort", IDC_COM3, IDC_RESET_CONFIG, {{VK_TAB, kNoMods}}, IDC_COM3, {}, IDC_COM3},
    {"TabFromAnUncheckedPortToTheCheckedOne", IDC_COM3, IDC_COM1, {{VK_TAB, kNoMods}}, IDC_COM3, {}, IDC_COM3},
    {"ShiftTabFromPortWrapsToLastButton", IDC_COM1, IDC_COM1, {{VK_TAB, kShift}}, IDC_RESET_CONFIG, {}, IDC_COM1},
    {"ShiftTabFromFirstButtonToTheCheckedPort", IDC_COM2, IDC_UPGRADE, {{VK_TAB, kShift}}, IDC_COM2, {}, IDC_COM2},
    // The arrows move round the port group and check the button they reach.
    {"RightChecksTheNextPort", IDC_COM1, IDC_COM1, {{VK_RIGHT, kNoMods}}, IDC_COM2, {IDC_COM2}, IDC_COM2},
    {"DownChecksTheNextPort", IDC_COM2, IDC_COM2, {{VK_DOWN, kNoMods}}, IDC_COM3, {IDC_COM3}, IDC_COM3},
    {"LeftFromTheFirstPortWrapsToTheLast", IDC_COM1, IDC_COM1, {{VK_LEFT, kNoMods}}, IDC_COM4, {IDC_COM4}, IDC_COM4},
    {"RightFromTheLastPortWrapsToTheFirst", IDC_COM4, IDC_COM4, {{VK_RIGHT, kNoMods}}, IDC_COM1, {IDC_COM1}, IDC_COM1},
    {"ArrowsThenTabLeaveFromTheNewPort",
     IDC_COM1,
     IDC_COM1,
     {{VK_RIGHT, kNoMods}, {VK_RIGHT, kNoMods}, {VK_TAB, kNoMods}, {VK_TAB, kShift}},
     IDC_COM3,
     {IDC_COM2, IDC_COM3},
     IDC_COM3},
    // Enter clicks the push button the dialog manager gave the focus to;
    // elsewhere, with no default push button in the template, it sends IDOK.
    {"EnterOnAButtonReachedByTabClicksIt",
     IDC_COM1,
     IDC_UPGRADE,
     {{VK_TAB, kNoMods}, {VK_RETURN, kNoMods}},
     IDCANCEL,
     {IDCANCEL},
     IDC_COM1},
    {"EnterOnAButtonGivenTheFocusDirectlySendsOk",
     IDC_COM1,
     IDCANCEL,
     {{VK_RETURN, kNoMods}},
     IDCANCEL,
     {IDOK},
     IDC_COM1},
    {"EnterOnAPortSendsOk", IDC_COM1, IDC_COM1, {{VK_RETURN, kNoMods}}, IDC_COM1, {IDOK}, IDC_COM1},
    {"EnterAfterTheButtonsHadTheFocusSendsOk",
     IDC_COM1,
     IDC_UPGRADE,
     {{VK_TAB, kNoMods}, {VK_TAB, kNoMods}, {VK_TAB, kNoMods}, {VK_RETURN, kNoMods}},
     IDC_COM1,
     {IDOK},
     IDC_COM1},
    {"EscapeSendsCancel", IDC_COM1, IDC_COM1, {{VK_ESCAPE, kNoMods}}, IDC_COM1, {IDCANCEL}, IDC_COM1},
    {"EscapeOnAButtonSendsCancel", IDC_COM1, IDC_UPGRADE, {{VK_ESCAPE, kNoMods}}, IDC_UPGRADE, {IDCANCEL}, IDC_COM1},
    // Access keys, with Alt and alone: the focus goes to the button, which
    // is clicked.
    {"AltAccessKeyClicksItsButton", IDC_COM1, IDC_COM1, {{'E', kAlt}}, IDCANCEL, {IDCANCEL}, IDC_COM1},
    {"AccessKeyAloneClicksItsButton",
     IDC_COM1,
     IDC_COM1,
     {{'R', kNoMods}},
     IDC_RESET_CONFIG,
     {IDC_RESET_CONFIG},
     IDC_COM1},
    {"AccessKeyAloneFromAButton", IDC_COM1, IDC_UPGRADE, {{'E', kNoMods}}, IDCANCEL, {IDCANCEL}, IDC_COM1},
    {"AltAccessKeyFromAButton", IDC_COM1, IDCANCEL, {{'U', kAlt}}, IDC_UPGRADE, {IDC_UPGRADE}, IDC_COM1},
    {"KeyWithoutAnAccessKeyDoesNothing", IDC_COM1, IDC_COM1, {{'Q', kNoMods}, {'Q', kAlt}}, IDC_COM1, {}, IDC_COM1},
    // With no focus (as after a run), keys go to the dialog itself as
    // system keys: access keys work, Enter, Escape and Tab do nothing.
    {"NoFocusAltAccessKey", IDC_COM1, kNone, {{'R', kAlt}}, IDC_RESET_CONFIG, {IDC_RESET_CONFIG}, IDC_COM1},
    {"NoFocusAccessKeyAlone", IDC_COM1, kNone, {{'E', kNoMods}}, IDCANCEL, {IDCANCEL}, IDC_COM1},
    {"NoFocusEscape", IDC_COM1, kNone, {{VK_ESCAPE, kNoMods}}, kNone, {}, IDC_COM1},
    {"NoFocusEnter", IDC_COM1, kNone, {{VK_RETURN, kNoMods}}, kNone, {}, IDC_COM1},
    {"NoFocusTab", IDC_COM1, kNone, {{VK_TAB, kNoMods}}, kNone, {}, IDC_COM1},
};

class DialogKeyContract : public DialogContract, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyContract, KeysMoveTheFocusAndSendCommands) {
  const KeyCase& c = GetParam();
  Arrange(c.checked, c.focus);
  for (const Key& k : c.keys) contract::TypeToDialog(dlg_, k.vk, k.mods);
  EXPECT_EQ(FocusId(), c.focusAfter);
  EXPECT_EQ(g_commands, c.commands);
  EXPECT_EQ(CheckedPort(), c.checkedAfter);
}

INSTANTIATE_TEST_SUITE_P(Template, DialogKeyContract, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return i.param.name; });

/////////////////////////////////////////////////////////////////////////////
// Closing: the close box, Alt+F4 and Escape all end in IDCANCEL

enum class Close { Box, AltF4, Escape };

struct CloseCase {
  const char* name;
  Close how;
  bool greyed;          // the close command of the system menu greyed
  bool cancelDisabled;  // the Exit button (IDCANCEL) disabled
  std::vector<int> commands;
  std::vector<int> underWine;  // where Wine differs from Windows
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

const std::vector<int> kCancel = {IDCANCEL};
const std::vector<int> kNothing = {};

const CloseCase kCloseCases[] = {
    {"BoxSendsCancel", Close::Box, false, false, kCancel, kCancel},
    {"BoxGreyedDoesNothing", Close::Box, true, false, kNothing, kNothing},
    // The dialog manager answers WM_CLOSE with a beep while its IDCANCEL
    // control is disabled; Wine posts the IDCANCEL click all the same.
    {"BoxWithCancelDisabledDoesNothing", Close::Box, false, true, kNothing, kCancel},
    {"AltF4SendsCancel", Close::AltF4, false, false, kCancel, kCancel},
    // The greyed menu item does not stop the key.
    {"AltF4GreyedSendsCancel", Close::AltF4, true, false, kCancel, kCancel},
    {"AltF4WithCancelDisabledDoesNothing", Close::AltF4, false, true, kNothing, kCancel},
    {"EscapeSendsCancel", Close::Escape, false, false, kCancel, kCancel},
    {"EscapeGreyedSendsCancel", Close::Escape, true, false, kCancel, kCancel},
    // Windows beeps at Escape while IDCANCEL is disabled; Wine clicks it.
    {"EscapeWithCancelDisabledDoesNothing", Close::Escape, false, true, kNothing, kCancel},
};

class CloseContract : public DialogContract, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseContract, EndsInCancel) {
  const CloseCase& c = GetParam();
  if (c.greyed) EnableMenuItem(GetSystemMenu(dlg_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (c.cancelDisabled) EnableWindow(Item(IDCANCEL), FALSE);
  switch (c.how) {
    case Close::Box: contract::ClickCloseBox(dlg_); break;
    case Close::AltF4: contract::TypeToDialog(dlg_, VK_F4, kAlt); break;
    case Close::Escape: contract::TypeToDialog(dlg_, VK_ESCAPE, kNoMods); break;
  }
  EXPECT_EQ(g_commands, contract::UnderWine() ? c.underWine : c.commands);
  EXPECT_TRUE(IsWindow(dlg_));
}

INSTANTIATE_TEST_SUITE_P(Template, CloseContract, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& i) { return i.param.name; });

/////////////////////////////////////////////////////////////////////////////
// WM_NEXTDLGCTL

struct NextCase {
  const char* name;
  int checked, focus;
  int toControl;  // wParam is this control's handle (lParam TRUE), or kNone:
  bool previous;  // wParam 1 (previous) or 0 (next), lParam FALSE
  int focusAfter;
};

void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

const NextCase kNextCases[] = {
    {"ToTheCheckedPort", IDC_COM3, IDC_UPGRADE, IDC_COM3, false, IDC_COM3},
    {"ToAPortWithNoFocus", IDC_COM2, kNone, IDC_COM2, false, IDC_COM2},
    {"ToAButton", IDC_COM1, IDC_COM1, IDC_RESET_CONFIG, false, IDC_RESET_CONFIG},
    {"Next", IDC_COM1, IDC_COM1, kNone, false, IDC_UPGRADE},
    {"Previous", IDC_COM1, IDC_COM1, kNone, true, IDC_RESET_CONFIG},
    {"NextFromTheLastButtonToTheCheckedPort", IDC_COM4, IDC_RESET_CONFIG, kNone, false, IDC_COM4},
    {"NextWithNoFocus", IDC_COM1, kNone, kNone, false, IDC_COM1},
    // Observed under Wine: with no focus, "previous" leaves it so.
    {"PreviousWithNoFocusLeavesItSo", IDC_COM1, kNone, kNone, true, kNone},
};

class NextControlContract : public DialogContract, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextControlContract, MovesTheFocus) {
  const NextCase& c = GetParam();
  Arrange(c.checked, c.focus);
  if (c.toControl != kNone)
    SendMessage(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(c.toControl)), TRUE);
  else
    SendMessage(dlg_, WM_NEXTDLGCTL, c.previous ? 1 : 0, FALSE);
  contract::PumpDialog(dlg_);
  EXPECT_EQ(FocusId(), c.focusAfter);
  EXPECT_TRUE(g_commands.empty()) << "moving the focus clicked something";
  EXPECT_EQ(CheckedPort(), c.checked);
}

INSTANTIATE_TEST_SUITE_P(Template, NextControlContract, ::testing::ValuesIn(kNextCases),
                         [](const ::testing::TestParamInfo<NextCase>& i) { return i.param.name; });

/////////////////////////////////////////////////////////////////////////////
// EnableWindow

// What a control is sent while EnableWindow runs on it.
struct Sent {
  UINT message;
  WPARAM wParam;     // WM_ENABLE's flag; 0 for the others
  bool enabledThen;  // IsWindowEnabled while it is handled
  bool operator==(const Sent& o) const {
    return message == o.message && wParam == o.wParam && enabledThen == o.enabledThen;
  }
};

void PrintTo(const Sent& s, std::ostream* os) {
  *os << "{0x" << std::hex << s.message << std::dec << ", " << s.wParam << ", "
      << (s.enabledThen ? "enabled" : "disabled") << "}";
}

std::vector<Sent> g_sent;
WNDPROC g_controlProc = NULL;

LRESULT CALLBACK RecordEnabling(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CANCELMODE || m == WM_KILLFOCUS || m == WM_ENABLE || m == WM_SETFOCUS)
    g_sent.push_back({m, m == WM_ENABLE ? w : 0, IsWindowEnabled(h) != FALSE});
  return CallWindowProc(g_controlProc, h, m, w, l);
}

struct EnableCase {
  const char* name;
  int focus;                  // beforehand
  std::vector<BOOL> calls;    // EnableWindow(COM1, each)
  std::vector<BOOL> results;  // what each returned: was it disabled before
  std::vector<Sent> sent;
  int focusAfter;
};

void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

const Sent kCancelMode = {WM_CANCELMODE, 0, true};
const Sent kKillFocus = {WM_KILLFOCUS, 0, false};
const Sent kDisabled = {WM_ENABLE, FALSE, false};
const Sent kEnabled = {WM_ENABLE, TRUE, true};

const EnableCase kEnableCases[] = {
    // The focus is lost once the control is already disabled.
    {"DisablingTheFocusTakesItAway", IDC_COM1, {FALSE}, {FALSE}, {kCancelMode, kKillFocus, kDisabled}, kNone},
    {"DisablingAnother", IDC_UPGRADE, {FALSE}, {FALSE}, {kCancelMode, kDisabled}, IDC_UPGRADE},
    {"DisablingTwice",
     IDC_UPGRADE,
     {FALSE, FALSE},
     {FALSE, TRUE},
     {kCancelMode, kDisabled, {WM_CANCELMODE, 0, false}},
     IDC_UPGRADE},
    // Enabled again, the control does not get the focus back.
    {"EnablingGivesNoFocus",
     IDC_COM1,
     {FALSE, TRUE},
     {FALSE, TRUE},
     {kCancelMode, kKillFocus, kDisabled, kEnabled},
     kNone},
    {"EnablingAnEnabledOneSendsNothing", IDC_COM1, {TRUE}, {FALSE}, {}, IDC_COM1},
};

class EnableWindowContract : public DialogContract, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableWindowContract, SendsAndMovesTheFocus) {
  const EnableCase& c = GetParam();
  Arrange(IDC_COM1, c.focus);
  HWND com1 = Item(IDC_COM1);
  g_sent.clear();
  g_controlProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(com1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordEnabling)));
  std::vector<BOOL> results;
  for (BOOL enable : c.calls) results.push_back(EnableWindow(com1, enable) ? TRUE : FALSE);
  contract::PumpDialog(dlg_);
  SetWindowLongPtr(com1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_controlProc));
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(g_sent, c.sent);
  EXPECT_EQ(FocusId(), c.focusAfter);
}

INSTANTIATE_TEST_SUITE_P(Com1, EnableWindowContract, ::testing::ValuesIn(kEnableCases),
                         [](const ::testing::TestParamInfo<EnableCase>& i) { return i.param.name; });

// Around a run: the focus is gone while the controls are off and stays
// gone when they come back, until the dialog is told where it goes.
TEST_F(DialogContract, AfterARunTheFocusGoesWhereTheDialogIsTold) {
  Arrange(IDC_COM3, IDC_UPGRADE);
  EnableControls(FALSE);
  contract::PumpDialog(dlg_);
  EXPECT_EQ(FocusId(), kNone);
  EndTheRunOnCom3(kNone);
}


// A message box shown by the dialog while its controls are off, as during
// a run: closing it activates the dialog again, which, with no control it
// can pass the focus to, gives it to the first control of the template,
// the "Port:" label. It keeps it when the controls come back, until the
// dialog is told where the focus goes.
struct BoxFocusCase {
  const char* name;
  int focus;  // beforehand; disabled with the others
  UINT type;  // the box's buttons
};

void PrintTo(const BoxFocusCase& c, std::ostream* os) { *os << c.name; }

constexpr int kPortLabel = IDC_STATIC;  // the template's first control

const BoxFocusCase kBoxFocusCases[] = {
    {"FocusOnADisabledButtonOneButtonBox", IDC_UPGRADE, MB_OK},
    {"FocusOnADisabledButtonTwoButtonBox", IDC_UPGRADE, MB_YESNO},
    {"NoFocusOneButtonBox", kNone, MB_OK},
    {"NoFocusTwoButtonBox", kNone, MB_YESNO},
};

class BoxFocusContract : public DialogContract, public ::testing::WithParamInterface<BoxFocusCase> {};

TEST_P(BoxFocusContract, TheFirstControlHasItUntilTheDialogIsTold) {
  const BoxFocusCase& c = GetParam();
  Arrange(IDC_COM3, c.focus);
  EnableControls(FALSE);
  contract::PumpDialog(dlg_);
  ASSERT_EQ(FocusId(), kNone);
  {
    std::unique_ptr<contract::BoxAnswerer> answerer = contract::MakeBoxAnswerer();
    answerer->Arm(contract::Press::Enter);
    MessageBox(dlg_, _T("Box"), _T("Box"), c.type | MB_ICONWARNING);
    ASSERT_TRUE(answerer->Last().shown);
  }
  contract::PumpDialog(dlg_);
  EXPECT_EQ(FocusId(), kPortLabel);
  EndTheRunOnCom3(kPortLabel);
}

INSTANTIATE_TEST_SUITE_P(Template, BoxFocusContract, ::testing::ValuesIn(kBoxFocusCases),
                         [](const ::testing::TestParamInfo<BoxFocusCase>& i) { return i.param.name; });

}  // namespace
