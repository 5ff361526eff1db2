// The application object: the program shows its dialog and ends with it.
// Each case runs in a child process, since the program's application object
// replaces the test binary's own.
#include <cstdlib>

#include "UpgradeApp.h"
#include "run_support.h"

namespace q482test {
namespace {

class AppTest : public RunTest {};

// Returns 0 when the whole start-up and shutdown went as it should.
int StartAndClose(UINT closeKey, bool alt, INT_PTR* pSeenCaptionOk) {
  CUpgradeApp app;
  bool shown = false, com1 = false, mainWndIsDialog = false;
  w32host::DoAt(5 * kMs, [&] {
    HWND h = w32host::FindTopLevel("Q482 Upgrade Application v3.03");
    shown = h != NULL && IsWindowVisible(h);
    com1 = h != NULL && IsDlgButtonChecked(h, IDC_COM1) == BST_CHECKED;
    mainWndIsDialog = app.m_pMainWnd != NULL && app.m_pMainWnd->m_hWnd == h;
    w32host::KeyAt(0, closeKey, alt);
  });
  int r = AfxWinMain(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
  *pSeenCaptionOk = std::string(app.m_pszAppName ? app.m_pszAppName : "") == "Q482 Upgrade Application";
  if (!shown || !com1 || !mainWndIsDialog) return 1;
  if (app.m_pMainWnd != NULL) return 2;  // nothing may point at the dead dialog
  if (w32host::FindTopLevel("Q482 Upgrade Application v3.03") != NULL) return 3;
  (void)r;
  return 0;
}

TEST_F(AppTest, ProgramEndsWithItsWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (UINT key : {UINT(VK_ESCAPE), UINT(VK_RETURN)}) {
    EXPECT_EXIT(
        {
          INT_PTR titleOk = 0;
          int r = StartAndClose(key, false, &titleOk);
          std::exit(r == 0 && titleOk ? 0 : 10 + r);
        },
        ::testing::ExitedWithCode(0), "")
        << "key " << key;
  }
}

}  // namespace
}  // namespace q482test
