// AfxMessageBox as the program relies on it: the application title as
// caption, the warning icon added to a box whose style names none (but not
// to Retry-Cancel or Abort-Retry-Ignore), the default button, and the
// button that Enter or Escape answers.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <algorithm>
#include <vector>

#include "contract/mfc/app_fixture.h"
#include "resource.h"

namespace {

using contract::BoxSeen;
using contract::Press;

const TCHAR kTitle[] = _T("Q482 Upgrade Application");

struct BoxCase {
  const char* name;
  UINT style;
  std::vector<int> buttons;
  UINT icon;
  int defaultButton;
  Press key;
  int answer;
};

const BoxCase kCases[] = {
    {"Ok", MB_OK, {IDOK}, MB_ICONEXCLAMATION, IDOK, Press::Enter, IDOK},
    {"OkCancel", MB_OKCANCEL, {IDOK, IDCANCEL}, MB_ICONEXCLAMATION, IDOK, Press::Escape, IDCANCEL},
    {"YesNo", MB_YESNO, {IDYES, IDNO}, MB_ICONEXCLAMATION, IDYES, Press::Enter, IDYES},
    {"YesNoCancel", MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, MB_ICONEXCLAMATION, IDYES, Press::Escape, IDCANCEL},
    {"RetryCancel", MB_RETRYCANCEL, {IDCANCEL, IDRETRY}, 0, IDRETRY, Press::Enter, IDRETRY},
    {"AbortRetryIgnore", MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, 0, IDABORT, Press::Enter, IDABORT},
    {"OkWithError", MB_ICONERROR, {IDOK}, MB_ICONHAND, IDOK, Press::Enter, IDOK},
    // Escape answers OK in a box with OK alone (Wine differs, see below).
    {"OkWithInformation", MB_ICONINFORMATION, {IDOK}, MB_ICONASTERISK, IDOK, Press::Escape, IDOK},
    {"ConfirmNoByDefault",
     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
     {IDYES, IDNO},
     MB_ICONQUESTION,
     IDNO,
     Press::Enter,
     IDNO},
    {"RetryQuestion",
     MB_RETRYCANCEL | MB_ICONQUESTION,
     {IDCANCEL, IDRETRY},
     MB_ICONQUESTION,
     IDRETRY,
     Press::Escape,
     IDCANCEL},
    // Without a Cancel button Escape does nothing; Enter then answers
    // (Wine differs, see below).
    {"YesNoIgnoresEscape",
     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
     {IDYES, IDNO},
     MB_ICONQUESTION,
     IDNO,
     Press::EscapeThenEnter,
     IDNO},
    {"AbortRetryIgnoreIgnoresEscape",
     MB_ABORTRETRYIGNORE,
     {IDABORT, IDRETRY, IDIGNORE},
     0,
     IDABORT,
     Press::EscapeThenEnter,
     IDABORT},
};

class MessageBoxContract : public contract::ClassLibraryContract, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxContract, ShowsTheBoxTheStyleAsksFor) {
  const BoxCase& c = GetParam();
  answerer_->Arm(c.key);
  const int answer = AfxMessageBox(_T("Box under test."), c.style);
  const BoxSeen seen = answerer_->Last();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.caption, kTitle);
  EXPECT_EQ(seen.text, _T("Box under test."));
  std::vector<int> buttons = c.buttons;
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(seen.buttons, buttons);
  EXPECT_EQ(seen.icon, c.icon);
  EXPECT_EQ(seen.defaultButton, c.defaultButton);
  const bool okAlone = c.buttons == std::vector<int>{IDOK};
  const bool escape = c.key == Press::Escape || c.key == Press::EscapeThenEnter;
  if (contract::UnderWine() && escape && (okAlone || c.key == Press::EscapeThenEnter)) {
    // Wine's message box answers Escape with IDCANCEL whatever its buttons:
    // with OK alone, where Windows answers IDOK, and with no Cancel button,
    // where Windows ignores the key.
    EXPECT_FALSE(seen.escapeIgnored);
    EXPECT_EQ(answer, IDCANCEL);
  } else {
    if (c.key == Press::EscapeThenEnter) {
      EXPECT_TRUE(seen.escapeIgnored) << "Escape closed the box";
    }
    EXPECT_EQ(answer, c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxContract, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoxCase>& i) { return i.param.name; });

// By string id the text is the table's entry, line breaks and all. (The
// entries' literal texts are pinned once, by the host's string table test.)
class MessageTextContract : public contract::ClassLibraryContract {
 protected:
  static contract::tstring TableText(UINT id) {
    TCHAR buf[512];
    int n = LoadString(GetModuleHandle(NULL), id, buf, 512);
    return contract::tstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
};

TEST_F(MessageTextContract, AMessageByIdShowsTheStringTableText) {
  answerer_->Arm(Press::Enter);
  EXPECT_EQ(AfxMessageBox(IDS_UPGRADE_FAILED, 0), IDOK);
  BoxSeen seen = answerer_->Last();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.caption, kTitle);
  EXPECT_EQ(seen.text, TableText(IDS_UPGRADE_FAILED));
  EXPECT_EQ(seen.icon, (UINT)MB_ICONEXCLAMATION);

  answerer_->Arm(Press::Enter);
  EXPECT_EQ(AfxMessageBox(IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
  seen = answerer_->Last();
  EXPECT_EQ(seen.text, TableText(IDS_CONFIRM));
  EXPECT_EQ(seen.defaultButton, IDNO);
}

}  // namespace
