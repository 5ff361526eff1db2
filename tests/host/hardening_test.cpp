// Faults off the ordinary road: paths of MAX_PATH characters or more,
// commands that another program posts during a run, and the access codes
// left behind in memory the program gave back.
#include "run_support.h"

namespace q482test {
namespace {

const Micros kHour = 3600 * 1000 * kMs;

class HardeningTest : public RunTest {};

std::string Texts(const std::vector<w32host::MessageBoxSeen>& boxes) {
  std::string all;
  for (const auto& b : boxes) all += "[" + b.text + "] ";
  return all;
}

// The disabled buttons stop clicks, not a command posted by another
// program: one that arrives during a run must start nothing, and leave the
// run, its port and the locked window as they were.
TEST_F(HardeningTest, CommandsPostedDuringARunAreIgnored) {
  struct Chooser : ScriptedOperator {
    bool OnFileDialog(const w32host::FileDialogSeen&, std::string& path) override {
      path = "/tmp/elsewhere.hex";
      return true;
    }
  };
  for (int id : {IDC_RESET_CONFIG, IDC_UPGRADE, IDC_BROWSE}) {
    SCOPED_TRACE(id);
    TearDown();
    SetUp();
    Chooser chooser;
    w32host::SetOperator(&chooser);
    const int imagesBefore = unit.Model().GetStats().configImagesOk;
    CUpgradeDlg dlg;
    Screen end;
    bool lockedLater = false;
    w32host::DoAt(1 * kMs, [&] { w32host::ClickAt(0, dlg.m_hWnd, IDC_RESET_CONFIG); });
    // The reset takes about 2.1 s; the command comes while it waits on the unit.
    w32host::DoAt(50 * kMs, [&] {
      PostMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg.m_hWnd, id));
    });
    w32host::DoAt(1500 * kMs, [&] {
      lockedLater = !IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE)) &&
                    !IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDCANCEL)) && !w32host::CloseBoxEnabled(dlg.m_hWnd);
    });
    w32host::DoAt(kHour, [&] {
      end = Read(dlg);
      PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    AfxGetApp()->m_pMainWnd = &dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    AfxGetApp()->m_pMainWnd = NULL;
    w32host::SetOperator(&op);

    EXPECT_TRUE(lockedLater);
    EXPECT_EQ(end.result, "Process finished.");
    EXPECT_EQ(Texts(Boxes()), "[" + LoadText(IDS_CONFIG_DONE) + "] ");
    EXPECT_TRUE(w32host::FileDialogs().empty());
    EXPECT_EQ(w32host::GetPortInfo(1).opens, 1);
    EXPECT_EQ(unit.Model().GetStats().configImagesOk, imagesBefore + 1);
    EXPECT_EQ(w32host::LiveHandles(), 0);
  }
}

}  // namespace
}  // namespace q482test
