// What a run holds: the running flag, the close item of the system menu,
// the controls and the request that keeps the system awake. All four are
// taken when the run locks the window and all four are given back on every
// way a run ends (the rows of dialog_test.cpp); a refused run (the controls
// cannot be read) takes none. Looked at where the operator looks: at each
// box, as each byte reaches the unit, and once the run is over.
#include <map>
#include <sstream>

#include "row_name.h"
#include "run_end_rows.h"

namespace q482test {

// The four, and each control's enabled state by its id.
struct Held {
  bool running = false;
  bool closeItem = false;  // the system menu's close item enabled
  DWORD power = 0;         // the execution state the program holds
  std::map<int, bool> enabled;
  bool operator==(const Held& o) const {
    return running == o.running && closeItem == o.closeItem && power == o.power && enabled == o.enabled;
  }
};

void PrintTo(const Held& h, std::ostream* os) {
  *os << "running " << h.running << ", close item " << (h.closeItem ? "enabled" : "greyed") << ", power 0x" << std::hex
      << h.power << std::dec << ", controls enabled:";
  for (const auto& [id, on] : h.enabled)
    if (on) *os << " " << id;
}

namespace {

Held Look(CUpgradeDlg& dlg) {
  Held h;
  h.running = dlg.IsRunning();
  h.closeItem = w32host::CloseBoxEnabled(dlg.m_hWnd);
  h.power = w32host::HeldExecutionState();
  for (HWND c = GetWindow(dlg.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassName(c, cls, sizeof cls);
    if (std::string(cls) != "Static") h.enabled[GetDlgCtrlID(c)] = IsWindowEnabled(c) != FALSE;
  }
  return h;
}

// A locked window, as a run holds it: every control that is not a static
// text disabled.
Held Locked(const Held& idle) {
  Held h = idle;
  h.running = true;
  h.closeItem = false;
  h.power = ES_SYSTEM_REQUIRED;
  for (auto& [id, on] : h.enabled) on = false;
  return h;
}

class RunLockTest : public DialogTest, public ::testing::WithParamInterface<RunEndRow> {};

TEST_P(RunLockTest, TakenTogetherAndGivenBackOnEveryWayOut) {
  const RunEndRow& row = GetParam();
  // A refused run (the controls cannot be read) writes no result line and
  // takes nothing.
  const bool refused = std::string(row.result).empty();
  op.answers.assign(row.answers.begin(), row.answers.end());
  CUpgradeDlg* pDlg = nullptr;
  std::vector<Held> atBoxes, atBytes;
  op.onBox.push_back([&](const w32host::MessageBoxSeen&) { atBoxes.push_back(Look(*pDlg)); });
  onByte = [&](uint8_t) { atBytes.push_back(Look(*pDlg)); };
  Held before, after;
  WithDialog([&](CUpgradeDlg& dlg) {
    pDlg = &dlg;
    row.setup(*this, dlg);
    for (int id = IDC_COM1; id <= IDC_COM4; id++)
      SendMessage(GetDlgItem(dlg.m_hWnd, id), BM_SETCHECK, id == row.port ? BST_CHECKED : BST_UNCHECKED, 0);
    before = Look(dlg);
    dlg.RunProcess(row.button == IDC_UPGRADE ? MODE_UPGRADE : MODE_RESET_CONFIG);
    after = Look(dlg);
  });

  ASSERT_EQ(atBoxes.size(), row.boxes.size()) << "the row did not run as its table says";
  EXPECT_FALSE(before.running);
  EXPECT_TRUE(before.closeItem);
  EXPECT_EQ(before.power, 0u);
  ASSERT_GE(before.enabled.size(), 8u) << "the window's controls were not found";
  const Held during = refused ? before : Locked(before);
  for (size_t i = 0; i < atBoxes.size(); i++) EXPECT_EQ(atBoxes[i], during) << "box " << i + 1;
  for (size_t i = 0; i < atBytes.size(); i++)
    if (!(atBytes[i] == during)) {
      ADD_FAILURE() << "byte " << i + 1 << " of " << atBytes.size() << " reached the unit with "
                    << ::testing::PrintToString(atBytes[i]) << ", not " << ::testing::PrintToString(during);
      break;
    }
  EXPECT_EQ(after, before) << "the run did not give back what it held";
}

INSTANTIATE_TEST_SUITE_P(RunEnds, RunLockTest, ::testing::ValuesIn(RunEndRows()), RowName<RunEndRow>);

}  // namespace
}  // namespace q482test
