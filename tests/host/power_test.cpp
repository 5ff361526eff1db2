// The system is kept awake through a run, and only through it: serial
// traffic is no input to the idle timer, and a PC that sleeps in the middle
// of an upgrade cuts the transfer after the erase. The display may sleep.
// Checked over every way a run ends (the rows of dialog_test.cpp), where the
// operator looks: at each box, and as each byte reaches the unit.
#include "run_end_rows.h"
#include "row_name.h"

namespace q482test {
namespace {

// What a run holds: the system, not the display.
const DWORD kAwake = ES_SYSTEM_REQUIRED;

class AwakeThroughRun : public DialogTest, public ::testing::WithParamInterface<RunEndRow> {};

TEST_P(AwakeThroughRun, HeldAtEveryBoxAndByteGivenBackAtTheEnd) {
  const RunEndRow& row = GetParam();
  // A refused run (the controls cannot be read) writes no result line.
  const bool refused = std::string(row.result).empty();
  op.answers.assign(row.answers.begin(), row.answers.end());
  std::vector<DWORD> atBoxes, atBytes;
  op.onBox.push_back([&](const w32host::MessageBoxSeen&) { atBoxes.push_back(w32host::HeldExecutionState()); });
  onByte = [&](uint8_t) { atBytes.push_back(w32host::HeldExecutionState()); };
  DWORD after = 0xFFFF;
  int64_t callsAfter = -1;
  WithDialog([&](CUpgradeDlg& dlg) {
    row.setup(*this, dlg);
    for (int id = IDC_COM1; id <= IDC_COM4; id++)
      SendMessage(GetDlgItem(dlg.m_hWnd, id), BM_SETCHECK, id == row.port ? BST_CHECKED : BST_UNCHECKED, 0);
    dlg.RunProcess(row.button == IDC_UPGRADE ? MODE_UPGRADE : MODE_RESET_CONFIG);
    after = w32host::HeldExecutionState();
    callsAfter = w32host::CallCount("SetThreadExecutionState");
  });

  ASSERT_EQ(atBoxes.size(), row.boxes.size()) << "the row did not run as its table says";
  const DWORD during = refused ? 0 : kAwake;
  for (size_t i = 0; i < atBoxes.size(); i++) EXPECT_EQ(atBoxes[i], during) << "box " << i + 1;
  for (size_t i = 0; i < atBytes.size(); i++)
    if (atBytes[i] != during) {
      ADD_FAILURE() << "byte " << i + 1 << " of " << atBytes.size() << " reached the unit with " << atBytes[i]
                    << " held, not " << during;
      break;
    }
  EXPECT_EQ(after, 0u) << "still held after the run";
  // One request and its release; a refused run asks nothing at all.
  EXPECT_EQ(callsAfter, refused ? 0 : 2);
  EXPECT_EQ(w32host::IdleTimerResets(), 0);
}

INSTANTIATE_TEST_SUITE_P(RunEnds, AwakeThroughRun, ::testing::ValuesIn(RunEndRows()), RowName<RunEndRow>);

// A command that reaches the dialog during a run is refused by the run's
// guard: it neither asks again nor gives back the request of the run that
// is in progress.
TEST_F(DialogTest, CommandDuringARunLeavesTheRequestAlone) {
  op.answers = {IDNO};
  CUpgradeDlg* pDlg = nullptr;
  int64_t callsBefore = -1, callsAfterNested = -1;
  DWORD heldAfterNested = 0;
  op.onBox = {[&](const w32host::MessageBoxSeen&) {
    callsBefore = w32host::CallCount("SetThreadExecutionState");
    pDlg->RunProcess(MODE_RESET_CONFIG);
    callsAfterNested = w32host::CallCount("SetThreadExecutionState");
    heldAfterNested = w32host::HeldExecutionState();
  }};
  WithDialog([&](CUpgradeDlg& dlg) {
    pDlg = &dlg;
    dlg.RunProcess(MODE_UPGRADE);
    EXPECT_EQ(w32host::HeldExecutionState(), 0u);
  });
  ASSERT_EQ(Boxes().size(), 1u);  // the confirmation, answered No
  EXPECT_EQ(callsBefore, 1);
  EXPECT_EQ(callsAfterNested, 1);
  EXPECT_EQ(heldAfterNested, kAwake);
}

// An upgrade long enough for a power plan's idle time-out (minutes of
// streaming at the line's rate): held from the first record to the last.
TEST_F(DialogTest, HeldThroughMinutesOfStreaming) {
  WriteFile(Dir() + "/Z0_303.hex", HexImage(2000));  // 90 kB: over a minute at the line rate
  w32host::SetLineRate(1, 11520, 10);
  op.answers = {IDYES};
  Micros firstRecord = -1, lastHeld = -1;
  bool dropped = false;
  onByte = [&](uint8_t b) {
    if (b == ':' && firstRecord < 0) firstRecord = w32host::Now();
    if (w32host::HeldExecutionState() == kAwake)
      lastHeld = w32host::Now();
    else
      dropped = true;
  };
  Screen s = Click(IDC_UPGRADE);
  ASSERT_EQ(s.result, "Process finished.");
  EXPECT_FALSE(dropped);
  EXPECT_GT(lastHeld - firstRecord, 60 * 1000 * kMs);
  EXPECT_EQ(w32host::HeldExecutionState(), 0u);
}

}  // namespace
}  // namespace q482test
