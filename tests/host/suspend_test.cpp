// A run through which the PC is suspended (a laptop's lid closed and opened
// again) while the program waits for the unit: the unit answers during the
// suspension, the read's time-out passes by the clock, and the answer waits
// in the driver. A unit that waited gets its run finished, every record
// once; a unit that meanwhile went back to its start gets failure boxes,
// never a success, at most one record after the wake, and the next run works.
#include "Timeouts.h"
#include "row_name.h"
#include "run_support.h"

namespace q482test {
namespace {

using q482sim::Behaviour;
using q482sim::Dir;

const Micros kReadTotal = kReadTotalTimeout * kMs;
// Longer than the read's time-out and the unit's patience together.
const Micros kSuspension = 30000 * kMs;
// The patience of a unit that gives up: longer than any silence of the PC's
// in an undisturbed run (a handshake read, 10 s).
const Micros kUnitPatience = 15000 * kMs;

const UINT kReport = 0;  // the unit's success report, shown as it came
const UINT kConfirm = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
const UINT kRetryStyle = MB_RETRYCANCEL | MB_ICONQUESTION;

const std::string kCode(q482sim::kFlashEntryCode, 8);
const std::string kAccess = q482sim::kAccessCode;
const std::string kCommand = std::string(q482sim::kConfigCommand) + "\r";
// The fixture's images: 6 records of 45 bytes and the end record of 13.
const std::string kImage = HexImage(6);
const std::string kResetImage = HexImage(3);
const size_t kRecord = 45;

struct ExpBox {
  UINT id;
  UINT style;
  Micros afterWake = -1;  // when it comes up, from the wake; -1: not looked at
};

struct SuspendRow {
  const char* name;
  int button;
  // The suspension starts this long after the n-th byte that reached the
  // unit (counted from 1 over the run): after the program began its read,
  // before the unit's answer to that byte.
  size_t atByte;
  Micros delay;
  bool unitGivesUp;           // the unit goes back to its start during the suspension
  bool proceedFirst = false;  // the first attempt's report asks to proceed
  std::vector<int> answers = {};
  std::vector<ExpBox> boxes = {};
  std::string toUnit = "";  // everything that reached the unit, in order, each once
  bool finished = false;
};

// Byte positions in a run: the last byte of the entry code, the erase's
// "P", the line end (CR) of record k of the upgrade image, and of the
// reset image.
const size_t kCodeEnd = 8;
const size_t kEraseP = 9;
size_t RecordCr(int k) { return kEraseP + kRecord * (k - 1) + kRecord - 1; }
const size_t kEndRecordCr = kEraseP + kRecord * 6 + 12;
const size_t kAccessEnd = 7;
const size_t kResetEndRecordCr = kAccessEnd + 17 + kRecord * 3 + 12;

// The unit answers a code after 50 ms (the program reads it after the last
// code byte's 10-ms pause), a "P" after the 2-s erase, a record after 2 ms,
// and sends the report or "pass" 200 ms after the end record's ".".
const Micros kBeforeAnswer = 20 * kMs;
const Micros kBeforeAck = 1 * kMs;
const Micros kBeforeReport = 100 * kMs;

std::string Records(int n) {
  size_t end = 0;
  for (int r = 0; r < n; r++) end = kImage.find(':', end + 1);
  return kImage.substr(0, end);
}

const SuspendRow kRows[] = {
    // The unit waited through the suspension: the run goes on as if
    // nothing had happened.
    {"flash prompt, unit waits",
     IDC_UPGRADE,
     kCodeEnd,
     kBeforeAnswer,
     false,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}},
     kCode + "P" + kImage,
     true},
    {"file prompt, unit waits",
     IDC_UPGRADE,
     kEraseP,
     kBeforeAck,
     false,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}},
     kCode + "P" + kImage,
     true},
    {"acknowledgement, unit waits",
     IDC_UPGRADE,
     RecordCr(3),
     kBeforeAck,
     false,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}},
     kCode + "P" + kImage,
     true},
    {"report, unit waits",
     IDC_UPGRADE,
     kEndRecordCr,
     kBeforeReport,
     false,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}},
     kCode + "P" + kImage,
     true},
    {"report asking to proceed, unit waits, Retry",
     IDC_UPGRADE,
     kEndRecordCr,
     kBeforeReport,
     false,
     true,
     {IDYES, IDRETRY},
     {{IDS_CONFIRM, kConfirm}, {IDS_RETRY, kRetryStyle, 0}, {kReport, MB_ICONINFORMATION}},
     kCode + "P" + kImage + "P" + "P" + kImage,
     true},
    {"banner, unit waits",
     IDC_RESET_CONFIG,
     kAccessEnd,
     kBeforeAnswer,
     false,
     false,
     {},
     {{IDS_CONFIG_DONE, MB_ICONINFORMATION}},
     kAccess + kCommand + kResetImage,
     true},
    {"pass, unit waits",
     IDC_RESET_CONFIG,
     kResetEndRecordCr,
     kBeforeReport,
     false,
     false,
     {},
     {{IDS_CONFIG_DONE, MB_ICONINFORMATION, 0}},
     kAccess + kCommand + kResetImage,
     true},

    // The unit went back to its start during the suspension: what it said
    // before is read as it was, the next step finds it deaf and fails by
    // the same time-outs as ever.
    {"flash prompt, unit gave up",
     IDC_UPGRADE,
     kCodeEnd,
     kBeforeAnswer,
     true,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm}, {IDS_ERR_ERASE, MB_ICONERROR, kReadTotal}},
     kCode + "P"},
    {"file prompt, unit gave up",
     IDC_UPGRADE,
     kEraseP,
     kBeforeAck,
     true,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm},
      {IDS_ERR_TIMEOUT, MB_ICONERROR, kReadTotal},
      {IDS_UPGRADE_FAILED, MB_ICONWARNING, 2 * kReadTotal}},
     kCode + "P" + Records(1)},
    {"acknowledgement, unit gave up",
     IDC_UPGRADE,
     RecordCr(3),
     kBeforeAck,
     true,
     false,
     {IDYES},
     {{IDS_CONFIRM, kConfirm},
      {IDS_ERR_TIMEOUT, MB_ICONERROR, kReadTotal},
      {IDS_UPGRADE_FAILED, MB_ICONWARNING, 2 * kReadTotal}},
     kCode + "P" + Records(4)},
    {"report asking to proceed, unit gave up, Retry",
     IDC_UPGRADE,
     kEndRecordCr,
     kBeforeReport,
     true,
     true,
     {IDYES, IDRETRY},
     {{IDS_CONFIRM, kConfirm},
      {IDS_RETRY, kRetryStyle, 0},
      {IDS_ERR_ERASE, MB_ICONERROR, kRetryPause* kMs + kReadTotal}},
     kCode + "P" + kImage + "P" + "P"},
    {"banner, unit gave up",
     IDC_RESET_CONFIG,
     kAccessEnd,
     kBeforeAnswer,
     true,
     false,
     {},
     {{IDS_ERR_TIMEOUT, MB_ICONERROR, 2 * kCommandPause* kMs + kReadTotal}},
     kAccess + kCommand + kResetImage},
};

class Suspended : public RunTest, public ::testing::WithParamInterface<SuspendRow> {
 protected:
  // Boxes [from, to) of the test against want.
  void CheckBoxes(const std::vector<ExpBox>& want, size_t from, size_t to, Micros wakeAt) {
    auto boxes = Boxes();
    ASSERT_EQ(to - from, want.size()) << unit.GetTranscript().ToText();
    for (size_t i = 0; i < want.size(); i++) {
      SCOPED_TRACE(i);
      const w32host::MessageBoxSeen& b = boxes[from + i];
      EXPECT_EQ(b.text, want[i].id == kReport ? std::string(q482sim::kSuccessReport) : LoadText(want[i].id));
      EXPECT_EQ(b.style, want[i].style);
      if (want[i].afterWake >= 0) {
        EXPECT_EQ(b.at - wakeAt, want[i].afterWake);
      }
    }
  }
};

void PrintTo(const SuspendRow& row, std::ostream* os) { *os << row.name; }

TEST_P(Suspended, Run) {
  const SuspendRow& row = GetParam();
  Behaviour& b = unit.GetBehaviour();
  if (row.unitGivesUp) b.giveUpAfterUs = kUnitPatience;
  if (row.proceedFirst) b.failFirstAttempts = 1;
  op.answers.assign(row.answers.begin(), row.answers.end());

  size_t heard = 0;
  Micros wakeAt = -1;
  onByte = [&](uint8_t) {
    if (++heard != row.atByte) return;
    wakeAt = w32host::Now() + row.delay + kSuspension;
    w32host::DoAt(row.delay, [] { w32host::SuspendPc(1, kSuspension); });
  };
  const int mode = row.button == IDC_UPGRADE ? MODE_UPGRADE : MODE_RESET_CONFIG;
  Screen first, second;
  size_t secondFrom = 0;
  std::string toUnitFirst;
  WithDialog([&](CUpgradeDlg& dlg) {
    dlg.RunProcess(mode);
    first = Read(dlg);
    toUnitFirst = ToUnit();
    onByte = nullptr;
    // The next run, undisturbed, with the same unit.
    secondFrom = Boxes().size();
    b.failFirstAttempts = 0;
    if (mode == MODE_UPGRADE) op.answers.push_back(IDYES);
    dlg.RunProcess(mode);
    second = Read(dlg);
  });
  ASSERT_GE(wakeAt, 0) << "the run never reached the byte the suspension waits for";

  std::vector<w32host::MessageBoxSeen> all = Boxes();
  ASSERT_GE(all.size(), secondFrom);
  CheckBoxes(row.boxes, 0, secondFrom, wakeAt);
  EXPECT_TRUE(op.answers.empty()) << "answers left over";
  EXPECT_EQ(q482sim::Escape(toUnitFirst), q482sim::Escape(row.toUnit));
  EXPECT_EQ(first.result, row.finished ? "Process finished." : "Process did not finish.");
  if (row.unitGivesUp) {
    for (size_t i = 0; i < secondFrom; i++)
      EXPECT_NE(all[i].text, q482sim::kSuccessReport) << "a success the unit never reported";
  }
  if (mode == MODE_UPGRADE && row.unitGivesUp) {
    // Records the first run sent after the wake: at most one.
    int recordsAfterWake = 0;
    for (const auto& x : unit.GetTranscript().Bytes()) {
      if (x.dir == Dir::ToUnit && x.t >= wakeAt && x.t < all[secondFrom - 1].at && x.b == ':') recordsAfterWake++;
    }
    EXPECT_LE(recordsAfterWake, 1);
  }

  EXPECT_EQ(second.result, "Process finished.");
  const std::vector<ExpBox> good = mode == MODE_UPGRADE
                                       ? std::vector<ExpBox>{{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}}
                                       : std::vector<ExpBox>{{IDS_CONFIG_DONE, MB_ICONINFORMATION}};
  CheckBoxes(good, secondFrom, all.size(), wakeAt);
  EXPECT_EQ(w32host::LiveHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lid, Suspended, ::testing::ValuesIn(kRows), RowName<SuspendRow>);

}  // namespace
}  // namespace q482test
