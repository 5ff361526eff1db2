// The application object: the program shows its dialog, ends with it (also
// when there is no dialog to show), and hands F1 to the help system. Each
// case runs the program's own entry in a child process, since the program's
// application object replaces the test binary's own; the child reports what
// went wrong on stderr and in its exit code.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "UpgradeApp.h"
#include "run_support.h"
#include "row_name.h"

namespace q482test {
namespace {

const char kCaption[] = "Q482 Upgrade Application v3.03";

// Failed checks of the child, told on stderr; the exit code is their count.
struct ChildChecks {
  int failures = 0;
  void operator()(bool ok, const std::string& what) {
    if (!ok) {
      failures++;
      std::fprintf(stderr, "failed: %s\n", what.c_str());
    }
  }
};

// Runs the program's entry point to its end. A program that would wait
// for a message that never comes counts as a failure, not as a hang.
void RunProgram(ChildChecks& check) {
  try {
    AfxWinMain(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
  } catch (const std::runtime_error& e) {
    check(false, std::string("the program did not end: ") + e.what());
  }
}

class AppTest : public RunTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RunTest::SetUp();
  }

  // The child of a death test made its own folder in SetUp and never
  // reaches TearDown, so it removes the folder itself before it exits.
  [[noreturn]] void ExitWith(const ChildChecks& check) {
    std::fflush(stderr);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::exit(check.failures + 1);
    std::exit(check.failures);
  }
};

struct CloseCase {
  const char* name;
  std::function<void(HWND)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

const CloseCase kCloseCases[] = {
    {"escape key", [](HWND) { w32host::KeyAt(0, VK_ESCAPE); }},
    {"enter key", [](HWND) { w32host::KeyAt(0, VK_RETURN); }},
    {"exit button", [](HWND h) { w32host::ClickAt(0, h, IDCANCEL); }},
    {"close box", [](HWND h) { w32host::CloseBoxAt(0, h); }},
};

class AppCloseTest : public AppTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AppCloseTest, ProgramEndsWithItsWindow) {
  EXPECT_EXIT(
      {
        ChildChecks check;
        CUpgradeApp app;
        w32host::DoAt(5 * kMs, [&] {
          HWND h = w32host::FindTopLevel(kCaption);
          check(h != NULL && IsWindowVisible(h), "the dialog is shown");
          check(h != NULL && IsDlgButtonChecked(h, IDC_COM1) == BST_CHECKED, "COM1 is selected");
          check(app.m_pMainWnd != NULL && app.m_pMainWnd->m_hWnd == h, "the dialog is the main window");
          GetParam().close(h);
        });
        RunProgram(check);
        check(std::string(app.m_pszAppName ? app.m_pszAppName : "") == "Q482 Upgrade Application",
              "the title comes from the string table");
        check(app.m_pMainWnd == NULL, "nothing points at the dead dialog");
        check(w32host::FindTopLevel(kCaption) == NULL, "no window is left");
        check(w32host::MessageBoxes().empty(), "no message box");
        ExitWith(check);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, AppCloseTest, ::testing::ValuesIn(kCloseCases), RowName<CloseCase>);

// A dialog that cannot be created (here: a program file without its
// resources) must still end the program; nothing else would ever end it.
TEST_F(AppTest, ProgramWithoutItsDialogEndsAtOnce) {
  EXPECT_EXIT(
      {
        ChildChecks check;
        w32host::RegisterModuleResources(nullptr, 0);
        CUpgradeApp app;
        RunProgram(check);
        check(app.m_pMainWnd == NULL, "nothing points at the dialog that never was");
        check(w32host::FindTopLevel(kCaption) == NULL, "no window");
        check(w32host::MessageBoxes().empty(), "no message box");
        ExitWith(check);
      },
      ::testing::ExitedWithCode(0), "");
}

// F1 asks the help system for the dialog's topic; while a message box is
// up, for the topic of that message; afterwards, for the dialog's again.
TEST_F(AppTest, F1AsksForTheTopicOfWhatIsShown) {
  EXPECT_EXIT(
      {
        ChildChecks check;
        CUpgradeApp app;
        HWND dlg = NULL;
        w32host::DoAt(5 * kMs, [&] {
          dlg = w32host::FindTopLevel(kCaption);
          w32host::KeyAt(0, VK_F1);
        });
        w32host::DoAt(10 * kMs, [&] {
          w32host::SetPortState(1, w32host::PortState::Absent);
          w32host::ClickAt(0, dlg, IDC_RESET_CONFIG);
        });
        op.onBox = {[&](const w32host::MessageBoxSeen& box) {
          // What the system's message box does on F1: it asks its owner.
          HELPINFO hi = {};
          hi.cbSize = sizeof hi;
          hi.iContextType = HELPINFO_WINDOW;
          SendMessage(box.owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
        }};
        // After the run no control has the focus until the operator clicks one.
        w32host::DoAt(3600 * 1000 * kMs, [&] { w32host::ClickAt(0, dlg, IDC_COM1); });
        w32host::DoAt(3601 * 1000 * kMs, [&] { w32host::KeyAt(0, VK_F1); });
        w32host::DoAt(3602 * 1000 * kMs, [&] { w32host::KeyAt(0, VK_ESCAPE); });
        RunProgram(check);

        const auto& boxes = w32host::MessageBoxes();
        check(boxes.size() == 1 && boxes[0].text == LoadText(IDS_ERR_OPEN_PORT), "the port error is the one box");
        const auto& calls = w32host::HelpCalls();
        const ULONG_PTR dialogTopic = 0x20000 + IDD_UPGRADE_DIALOG;
        const ULONG_PTR boxTopic = 0x30000 + IDS_ERR_OPEN_PORT;
        check(calls.size() == 3, "three help requests, " + std::to_string(calls.size()) + " seen");
        for (size_t i = 0; i < calls.size() && i < 3; i++) {
          const ULONG_PTR want = i == 1 ? boxTopic : dialogTopic;
          check(calls[i].data == want, "request " + std::to_string(i) + " asks for topic " + std::to_string(want) +
                                           ", not " + std::to_string(calls[i].data));
          check(!calls[i].html && calls[i].command == HELP_CONTEXT, "a help-file context request");
          check(calls[i].file == dir + "/Q482Upgrade.HLP", "in the program's help file, not " + calls[i].file);
          check(calls[i].window == dlg, "on behalf of the dialog");
        }
        ExitWith(check);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace q482test
