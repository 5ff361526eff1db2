// Whole runs against the simulated unit: what goes over the wire and when,
// which boxes the operator sees, and how the run ends.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "../../protocol/ReportText.h"
#include "Timeouts.h"
#include "row_name.h"
#include "run_support.h"

namespace q482test {
namespace {

using q482sim::Behaviour;
using q482sim::Burst;
using q482sim::Dir;
using q482sim::Report;

// How long the port lets a read and a write run (the contract suite holds
// the program to them), on the virtual clock.
const Micros kReadTotal = kReadTotalTimeout * kMs;
const Micros kWriteTotal = kWriteTotalTimeout * kMs;

const UINT kReport = 0;  // the unit's own report, shown as it came
const UINT kConfirm = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
const UINT kRetryStyle = MB_RETRYCANCEL | MB_ICONQUESTION;

// The program's status texts.
const std::string kLoading = "Loading File...";
const std::string kInitUpgrade = "Initializing Upgrade Process...";
const std::string kErasing = "Erasing Flash ROM...";
const std::string kInitConfig = "Initializing Configuration Process...";
const std::string kNoTime = "Elapsed Time: 00:00:00";
const std::string kNoRate = "Overall Rate: 0.0 bytes/second";

// The fixture's images: 6 records and the end record (283 bytes) for the
// upgrade, 3 and the end record (148 bytes) for the reset. On the virtual
// clock the streaming takes milliseconds, so the first chunk and the last
// one are the only statistics updates.
const std::string kUpgradeImage = HexImage(6);
const std::string kResetImage = HexImage(3);
const std::vector<std::string> kUpgradeStreamed = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283",
                                                   "Bytes Sent: 283 of 283"};
const std::vector<std::string> kResetStreamed = {kLoading, kInitConfig, "Bytes Sent: 45 of 148",
                                                 "Bytes Sent: 148 of 148"};

struct ExpBox {
  UINT id;
  UINT style;
};

const int kAllRecords = -1;

// One run from a click to its result line.
struct Row {
  const char* name;
  void (*unit)(Behaviour&) = nullptr;  // how the unit misbehaves; none: it does not
  bool threeWire = false;              // a cable without DSR and CTS
  std::string image = "";              // the image file; empty: the fixture's
  std::vector<int> answers = {};       // to the questions, in order
  std::vector<ExpBox> boxes = {};
  // The first status line and the bar through the run, each value once for
  // as long as it stood (see Sample for when they are looked at).
  std::vector<std::string> activity = {};
  std::vector<int> bar = {};
  std::string elapsed = "", rate = "";  // the second and third lines at the end
  int barTop = -1;                      // the bar's range at the end; -1: the image's 256-byte steps
  bool finished = false;
  // Another program has the image open through the run, reading and
  // writing it and sharing it both ways.
  bool imageOpenElsewhere = false;
  // What reached the unit, where it differs from what the end of the run
  // implies (see ToUnitAsTheRunEnds): the attempts of an upgrade (each one
  // after the first follows a Retry and sends the image again), and the
  // records of the last one (the image's first n, each once); kAllRecords:
  // the whole image.
  int attempts = 1;
  int records = kAllRecords;
  // A time per box, when given: how long after the unit's last byte before
  // it the box came up; -1: not looked at.
  std::vector<Micros> boxAfterUnit = {};
};

class ScenarioTest : public RunTest {
 public:
  using RunTest::dir;
  using RunTest::WriteIni;

 protected:
  // The report as the program can see it: what one read of 1023 bytes
  // takes, up to the first zero byte.
  std::string ReportAsRead() const {
    auto fromUnit = unit.GetTranscript().Bursts(Dir::ToPc, 100 * kMs);
    if (fromUnit.empty()) return "<no report>";
    return fromUnit.back().bytes.substr(0, 1023).c_str();
  }

  // What the unit must have received, in order, each byte once, nothing
  // after: the handshakes up to where the run stops, then the records. A
  // run stops in the handshake whose failure it shows (IDS_ERR_INIT: after
  // the access code; IDS_ERR_ERASE: after the erase's "P"), sends nothing
  // once the confirmation is declined, and otherwise streams the records
  // the row names.
  static std::string ToUnitAsTheRunEnds(const Row& row, bool upgrade, const std::string& image) {
    auto shows = [&](UINT id) {
      for (const ExpBox& b : row.boxes)
        if (b.id == id) return true;
      return false;
    };
    if (upgrade && !row.answers.empty() && row.answers[0] == IDNO) return "";
    const std::string code = upgrade ? std::string(q482sim::kFlashEntryCode, 8) : std::string(q482sim::kAccessCode);
    if (shows(IDS_ERR_INIT)) return code;
    if (upgrade && shows(IDS_ERR_ERASE)) return code + "P";
    size_t end = std::string::npos;
    if (row.records != kAllRecords) {
      end = 0;
      for (int r = 0; r < row.records; r++) end = image.find(':', end + 1);
    }
    if (!upgrade) return code + q482sim::kConfigCommand + "\r" + image.substr(0, end);
    std::string sent = code + "P";
    // A Retry answers the report with "P", then the erase sends its own.
    for (int a = 1; a < row.attempts; a++) sent += image + "P" + "P";
    return sent + image.substr(0, end);
  }

  // run: starts the run and returns the screen at its end; none: a click
  // on the button.
  void Check(const Row& row, int button, const std::function<Screen()>& run = nullptr) {
    const bool upgrade = button == IDC_UPGRADE;
    const std::string image = !row.image.empty() ? row.image : upgrade ? kUpgradeImage : kResetImage;
    WriteFile(dir + (upgrade ? "/Z0_303.hex" : "/reset.hex"), image);
    if (row.unit) row.unit(unit.GetBehaviour());
    if (row.threeWire) w32host::SetCableLines(1, false, false);
    op.answers.assign(row.answers.begin(), row.answers.end());
    HANDLE other = INVALID_HANDLE_VALUE;
    if (row.imageOpenElsewhere) {
      other = CreateFile((dir + (upgrade ? "/Z0_303.hex" : "/reset.hex")).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
      ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    Screen s = run ? run() : Click(button);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), row.boxes.size()) << unit.GetTranscript().ToText();
    for (size_t i = 0; i < boxes.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(boxes[i].text, row.boxes[i].id == kReport ? ReportAsRead() : LoadText(row.boxes[i].id));
      EXPECT_EQ(boxes[i].style, row.boxes[i].style);
      EXPECT_EQ(boxes[i].caption, "Q482 Upgrade Application");
      EXPECT_FALSE(boxes[i].ownerEnabledWhileUp);
    }
    EXPECT_TRUE(op.answers.empty()) << "answers left over";
    if (!row.boxAfterUnit.empty()) {
      ASSERT_EQ(row.boxAfterUnit.size(), boxes.size());
      auto fromUnit = unit.GetTranscript().Bursts(Dir::ToPc, 1);
      for (size_t i = 0; i < boxes.size(); i++) {
        if (row.boxAfterUnit[i] < 0) continue;
        SCOPED_TRACE(i);
        const q482sim::Burst* last = nullptr;
        for (const auto& b : fromUnit)
          if (b.end <= boxes[i].at) last = &b;
        ASSERT_NE(last, nullptr) << "the unit sent nothing before the box";
        EXPECT_EQ(boxes[i].at - last->end, row.boxAfterUnit[i]);
      }
    }
    EXPECT_EQ(q482sim::Escape(ToUnit()), q482sim::Escape(ToUnitAsTheRunEnds(row, upgrade, image)));

    EXPECT_EQ(ActivityTrail(), row.activity);
    EXPECT_EQ(s.elapsed, row.elapsed);
    EXPECT_EQ(s.rate, row.rate);
    EXPECT_EQ(s.result, row.finished ? "Process finished." : "Process did not finish.");
    EXPECT_EQ(BarTrail(), row.bar);
    EXPECT_EQ(s.progressLow, 0);
    EXPECT_EQ(s.progressHigh, row.barTop >= 0 ? row.barTop : int(image.size() >> 8));

    // Throughout the run the program's heap holds the image and nothing
    // else; and every byte that reached the unit after a Retry found XON
    // forced already.
    int retries = 0;
    size_t box = 0;
    for (size_t i = 0; i < samples.size(); i++) {
      const Sample& x = samples[i];
      if (x.kind == Sample::End) continue;
      if (x.heapBytes != int64_t(image.size())) {
        ADD_FAILURE() << "sample " << i << ": " << x.heapBytes << " heap bytes live, image of " << image.size();
        break;
      }
      if (x.kind == Sample::Byte && x.setXonCalls != retries) {
        ADD_FAILURE() << "sample " << i << ": byte " << x.byte << " sent after " << retries << " Retry answers with "
                      << x.setXonCalls << " SETXON calls";
        break;
      }
      if (x.kind == Sample::Box && box < boxes.size()) {
        if (boxes[box].style == kRetryStyle && boxes[box].answer == IDRETRY) retries++;
        box++;
      }
    }

    EXPECT_FALSE(w32host::GetPortInfo(1).open);
    EXPECT_EQ(w32host::LiveHandles(), 0);
    EXPECT_EQ(w32host::StaleHandleCloses(), 0) << "a handle closed twice";
    EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
  }
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class UpgradeScenario : public ScenarioTest, public ::testing::WithParamInterface<Row> {};
class ResetScenario : public ScenarioTest, public ::testing::WithParamInterface<Row> {};

TEST_P(UpgradeScenario, Run) { Check(GetParam(), IDC_UPGRADE); }
TEST_P(ResetScenario, Run) { Check(GetParam(), IDC_RESET_CONFIG); }

// Up to the erase, a run whose handshake fails shows these and stops.
const std::vector<std::string> kToEntry = {kLoading, kInitUpgrade};
const std::vector<std::string> kToErase = {kLoading, kInitUpgrade, kErasing};
const std::vector<std::string> kToFirstChunk = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283"};

// Text that fills a handshake answer up to n bytes, its expected text last.
std::string Filler(size_t n, const char* expected, char c) { return std::string(n - std::strlen(expected), c); }

// An upgrade the operator confirms: Yes to the question that comes first,
// before the row's own answers and boxes.
Row Confirmed(Row row) {
  row.answers.insert(row.answers.begin(), IDYES);
  row.boxes.insert(row.boxes.begin(), {IDS_CONFIRM, kConfirm});
  return row;
}

const Row kGoodUpgrade = Confirmed({.name = "good upgrade",
                                    .boxes = {{kReport, MB_ICONINFORMATION}},
                                    .activity = kUpgradeStreamed,
                                    .bar = {0, 1},
                                    .elapsed = kNoTime,
                                    .rate = kNoRate,
                                    .finished = true});

const Row kUpgradeRows[] = {
    kGoodUpgrade,
    Confirmed({.name = "image open in another program",
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true,
     .imageOpenElsewhere = true}),
    // The port starts with hardware handshake on, as another program may
    // leave it: with no DSR and CTS on the cable, nothing would cross.
    Confirmed({.name = "good upgrade on a cable without DSR and CTS",
     .threeWire = true,
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "greeting before the prompt",
     .unit = [](Behaviour& b) { b.greeting = "Q482 boot v2\r\n"; },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "answer of 1023 bytes ending in the prompt",
     .unit = [](Behaviour& b) { b.greeting = Filler(1023, q482sim::kLoaderPrompt, '#'); },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "prompt ending at byte 1024",  // the read stops one byte short of it
     .unit = [](Behaviour& b) { b.greeting = Filler(1024, q482sim::kLoaderPrompt, '#'); },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    {.name = "No to the confirmation",
     .answers = {IDNO},
     .boxes = {{IDS_CONFIRM, kConfirm}},
     .activity = {kLoading}, .bar = {0}, .barTop = 100 /* the bar's own range: never set up */},
    Confirmed({.name = "silent unit",
     .unit = [](Behaviour& b) { b.silent = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    Confirmed({.name = "prompt ending CR LF",
     .unit = [](Behaviour& b) { b.promptCrLf = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    Confirmed({.name = "prompt cut short",
     .unit = [](Behaviour& b) { b.promptCutShort = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    Confirmed({.name = "prompt followed by a byte",
     .unit = [](Behaviour& b) { b.afterPrompt = " "; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    Confirmed({.name = "prompt too late",
     .unit = [](Behaviour& b) { b.answerDelayUs = 11000 * kMs; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToEntry, .bar = {0}}),
    Confirmed({.name = "erase slower than the read",
     .unit = [](Behaviour& b) { b.eraseUs = 11000 * kMs; },
     .boxes = {{IDS_ERR_ERASE, MB_ICONERROR}},
     .activity = kToErase, .bar = {0}}),
    Confirmed({.name = "erase output of 1023 bytes ending in the file prompt",
     .unit = [](Behaviour& b) { b.eraseOutput = Filler(1023, q482sim::kFilePrompt, '.'); },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "file prompt ending at byte 1024",
     .unit = [](Behaviour& b) { b.eraseOutput = Filler(1024, q482sim::kFilePrompt, '.'); },
     .boxes = {{IDS_ERR_ERASE, MB_ICONERROR}},
     .activity = kToErase, .bar = {0}}),
    Confirmed({.name = "file prompt garbled",
     .unit = [](Behaviour& b) { b.filePromptGarbled = true; },
     .boxes = {{IDS_ERR_ERASE, MB_ICONERROR}},
     .activity = kToErase, .bar = {0}}),
    Confirmed({.name = "report asks to proceed, Cancel",
     .unit = [](Behaviour& b) { b.failFirstAttempts = 1; },
     .answers = {IDCANCEL},
     .boxes = {{IDS_RETRY, kRetryStyle}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate}),
    // The second attempt starts its statistics afresh: its first chunk
    // shows, with the bar back at 0, although the clock's second is the same.
    Confirmed({.name = "report asks to proceed, Retry, success",
     .unit = [](Behaviour& b) { b.failFirstAttempts = 1; },
     .answers = {IDRETRY},
     .boxes = {{IDS_RETRY, kRetryStyle}, {kReport, MB_ICONINFORMATION}},
     .activity = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283", kErasing,
                  "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283"},
     .bar = {0, 1, 0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true, .attempts = 2}),
    // The unit stopped the PC's transmitter before asking to proceed: the
    // Retry's "P" goes out only because XON is forced before it.
    Confirmed({.name = "XOFF before the report, Retry, success",
     .unit =
         [](Behaviour& b) {
           b.failFirstAttempts = 1;
           b.xoffBeforeAckAt = 7;  // the end record
         },
     .answers = {IDRETRY},
     .boxes = {{IDS_RETRY, kRetryStyle}, {kReport, MB_ICONINFORMATION}},
     .activity = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283", kErasing,
                  "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283"},
     .bar = {0, 1, 0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true, .attempts = 2}),
    Confirmed({.name = "bad acknowledgement, report decides",
     .unit = [](Behaviour& b) { b.badAckAt = 2; },
     .answers = {IDCANCEL},
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_RETRY, kRetryStyle}},
     .activity = kToFirstChunk, .bar = {0}, .elapsed = kNoTime, .rate = kNoRate, .records = 2}),
    Confirmed({.name = "missing acknowledgement, no report",
     .unit = [](Behaviour& b) { b.missingAckAt = 3; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kToFirstChunk, .bar = {0}, .elapsed = kNoTime, .rate = kNoRate, .records = 3}),
    // The XOFF comes ahead of record 3's ".": record 4's write stands until
    // the write time-out with nothing sent, its "." never comes, nor a
    // report.
    Confirmed({.name = "xoff after record 3, no xon",
     .unit = [](Behaviour& b) { b.xoffBeforeAckAt = 3; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kToFirstChunk, .bar = {0}, .elapsed = kNoTime, .rate = kNoRate,
     .records = 3, .boxAfterUnit = {-1, kWriteTotal + kReadTotal, kWriteTotal + 2 * kReadTotal}}),
    Confirmed({.name = "extra byte after an acknowledgement",
     .unit = [](Behaviour& b) { b.extraAfterAckAt = 1; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kToFirstChunk, .bar = {0}, .elapsed = kNoTime, .rate = kNoRate, .records = 2}),
    Confirmed({.name = "report with neither phrase",
     .unit = [](Behaviour& b) { b.report = Report::Neither; },
     .boxes = {{IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate}),
    // The report shown whole, as the unit sent it, as it goes to the box:
    // no byte above 0x7F cut, stopped at or changed on the way.
    Confirmed({.name = "report with the byte 0xE9",
     .unit = [](Behaviour& b) { b.reportText = "\r\nQ482 upgraded succesfully, r\xE9vision 3.03\r\n"; },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "report with both phrases",
     .unit = [](Behaviour& b) { b.report = Report::Both; },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "zero byte before the success phrase",
     .unit = [](Behaviour& b) { b.report = Report::ZeroInside; },
     .boxes = {{IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate}),
    // A report of 1025 bytes: the phrase ends at byte 1023, the read's last.
    Confirmed({.name = "success phrase ending at byte 1023",
     .unit =
         [](Behaviour& b) {
           b.report = Report::Long;
           b.longReportBytes = 1025;
         },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
    Confirmed({.name = "success phrase ending at byte 1024",
     .unit =
         [](Behaviour& b) {
           b.report = Report::Long;
           b.longReportBytes = 1026;
         },
     .boxes = {{IDS_UPGRADE_FAILED, MB_ICONWARNING}},
     .activity = kUpgradeStreamed, .bar = {0, 1}, .elapsed = kNoTime, .rate = kNoRate}),
    // Each "." a second after its record: every chunk starts a new second
    // and shows; the rate counts the bytes before the chunk (270 in 7 s).
    Confirmed({.name = "a second per acknowledgement",
     .unit = [](Behaviour& b) { b.turnaroundUs = 1000 * kMs; },
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283", "Bytes Sent: 90 of 283",
                  "Bytes Sent: 135 of 283", "Bytes Sent: 180 of 283", "Bytes Sent: 225 of 283",
                  "Bytes Sent: 270 of 283", "Bytes Sent: 283 of 283"},
     .bar = {0, 1}, .elapsed = "Elapsed Time: 00:00:07", .rate = "Overall Rate: 38.6 bytes/second", .finished = true}),
    // 778 bytes, last chunk 13: "Bytes Sent" counts the last chunk, the bar
    // does not and stops one step below its top.
    Confirmed({.name = "bar ending one step below the top",
     .image = HexImage(17),
     .boxes = {{kReport, MB_ICONINFORMATION}},
     .activity = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 778", "Bytes Sent: 778 of 778"},
     .bar = {0, 2}, .elapsed = kNoTime, .rate = kNoRate, .finished = true}),
};
INSTANTIATE_TEST_SUITE_P(Protocol, UpgradeScenario, ::testing::ValuesIn(kUpgradeRows), RowName<Row>);

const std::vector<std::string> kToConfigEntry = {kLoading, kInitConfig};
const std::vector<std::string> kResetToFirstChunk = {kLoading, kInitConfig, "Bytes Sent: 45 of 148"};

const Row kGoodReset = {.name = "good reset",
                        .boxes = {{IDS_CONFIG_DONE, MB_ICONINFORMATION}},
                        .activity = kResetStreamed,
                        .bar = {0},
                        .elapsed = kNoTime,
                        .rate = kNoRate,
                        .finished = true};

const Row kResetRows[] = {
    kGoodReset,
    {.name = "good reset on a cable without DSR and CTS",
     .threeWire = true,
     .boxes = {{IDS_CONFIG_DONE, MB_ICONINFORMATION}},
     .activity = kResetStreamed,
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate,
     .finished = true},
    {.name = "no pass",
     .unit = [](Behaviour& b) { b.pass = q482sim::PassReply::None; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}},
     .activity = kResetToFirstChunk,
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate},
    {.name = "wrong pass",
     .unit = [](Behaviour& b) { b.pass = q482sim::PassReply::Wrong; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}},
     .activity = kResetToFirstChunk,
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate},
    {.name = "pass with its last byte wrong",
     .unit = [](Behaviour& b) { b.pass = q482sim::PassReply::LastWrong; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}},
     .activity = kResetToFirstChunk,
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate},
    {.name = "echo before the banner",
     .unit = [](Behaviour& b) { b.echoAccessCode = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToConfigEntry,
     .bar = {0}},
    {.name = "lower-case banner",
     .unit = [](Behaviour& b) { b.bannerLowerCase = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToConfigEntry,
     .bar = {0}},
    {.name = "banner without its space",
     .unit = [](Behaviour& b) { b.bannerNoSpace = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToConfigEntry,
     .bar = {0}},
    {.name = "silent unit",
     .unit = [](Behaviour& b) { b.silent = true; },
     .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
     .activity = kToConfigEntry,
     .bar = {0}},
    {.name = "text after the banner comes before pass",
     .unit = [](Behaviour& b) { b.afterBanner = "\r\n#"; },
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}},
     .activity = kResetToFirstChunk,
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate},
    // An image that is one chunk is still confirmed by "pass".
    {.name = "single chunk confirmed",
     .image = ":00000001FF\r\n",
     .boxes = {{IDS_CONFIG_DONE, MB_ICONINFORMATION}},
     .activity = {kLoading, kInitConfig, "Bytes Sent: 13 of 13"},
     .bar = {0},
     .elapsed = kNoTime,
     .rate = kNoRate,
     .finished = true},
    {.name = "single chunk without pass",
     .unit = [](Behaviour& b) { b.pass = q482sim::PassReply::None; },
     .image = ":00000001FF\r\n",
     .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}},
     .activity = kToConfigEntry,
     .bar = {0}},
};
INSTANTIATE_TEST_SUITE_P(Protocol, ResetScenario, ::testing::ValuesIn(kResetRows), RowName<Row>);

// The unit's timing (q482sim/timing.h), in the unit's numbers: what it relies
// on in the PC's pauses and time-outs. The unit refuses a pause that falls
// short (every case's end checks that it refused nothing), and these rows
// put its answers at the edges of the PC's reads: an answer 100 ms within
// the read the unit relies on is taken, one 100 ms past it is not; an XON
// 100 ms past the time a held write may stand finds that write given up.
struct TimingRow {
  const char* name;
  int button;
  Row row;
};
void PrintTo(const TimingRow& row, std::ostream* os) { *os << row.name; }

class UnitTimingScenario : public ScenarioTest, public ::testing::WithParamInterface<TimingRow> {};

TEST_P(UnitTimingScenario, Run) { Check(GetParam().row, GetParam().button); }

const Micros kPromptRead = q482sim::kPromptReadMs * kMs;
const Micros kHeldWriteEnds = q482sim::kHeldWriteEndsMs * kMs;

const TimingRow kTimingRows[] = {
    // The codes byte by byte, the command and the image each after the
    // unit's pause, the retry's erase after its own.
    {"upgrade at the unit's pace", IDC_UPGRADE, kGoodUpgrade},
    {"reset at the unit's pace", IDC_RESET_CONFIG, kGoodReset},
    {"retry's erase at the unit's pace", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit = [](Behaviour& b) { b.failFirstAttempts = 1; },
                .answers = {IDRETRY},
                .boxes = {{IDS_RETRY, kRetryStyle}, {kReport, MB_ICONINFORMATION}},
                .activity = {kLoading, kInitUpgrade, kErasing, "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283",
                             kErasing, "Bytes Sent: 45 of 283", "Bytes Sent: 283 of 283"},
                .bar = {0, 1, 0, 1},
                .elapsed = kNoTime,
                .rate = kNoRate,
                .finished = true,
                .attempts = 2})},
    {"prompt 100 ms within the read", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit = [](Behaviour& b) { b.answerDelayUs = kPromptRead - 100 * kMs; },
                .boxes = {{kReport, MB_ICONINFORMATION}},
                .activity = kUpgradeStreamed,
                .bar = {0, 1},
                .elapsed = kNoTime,
                .rate = kNoRate,
                .finished = true})},
    {"prompt 100 ms past the read", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit = [](Behaviour& b) { b.answerDelayUs = kPromptRead + 100 * kMs; },
                .boxes = {{IDS_ERR_INIT, MB_ICONERROR}},
                .activity = kToEntry,
                .bar = {0}})},
    {"file prompt 100 ms within the read", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit = [](Behaviour& b) { b.eraseUs = kPromptRead - 100 * kMs; },
                .boxes = {{kReport, MB_ICONINFORMATION}},
                .activity = kUpgradeStreamed,
                .bar = {0, 1},
                .elapsed = kNoTime,
                .rate = kNoRate,
                .finished = true})},
    {"file prompt 100 ms past the read", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit = [](Behaviour& b) { b.eraseUs = kPromptRead + 100 * kMs; },
                .boxes = {{IDS_ERR_ERASE, MB_ICONERROR}},
                .activity = kToErase,
                .bar = {0}})},
    // Record 4 is held by the XOFF ahead of record 3's "."; the XON comes
    // after the write has ended, and record 4 never arrives.
    {"XON 100 ms past the held write's end", IDC_UPGRADE,
     Confirmed({.name = "",
                .unit =
                    [](Behaviour& b) {
                      b.xoffBeforeAckAt = 3;
                      b.xonAfterUs = kHeldWriteEnds + 100 * kMs;
                    },
                .boxes = {{IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}},
                .activity = kToFirstChunk,
                .bar = {0},
                .elapsed = kNoTime,
                .rate = kNoRate,
                .records = 3})},
};
INSTANTIATE_TEST_SUITE_P(Protocol, UnitTimingScenario, ::testing::ValuesIn(kTimingRows), RowName<TimingRow>);

// The disabled controls stop clicks, not a command that another program
// posts. Such a program, as a run starts or during it, checks another port
// button and puts another path in the (hidden) edit box, then posts a
// command: it starts nothing (no second open, no file dialog), the window
// stays locked, the run goes on as it began, on the port and with the image
// chosen when it started, and the focus stays where it was. Once the run is
// over the keyboard works at once: the focus is on the port button that is
// checked then, or on COM1 when the other program unchecked all four. A
// case is one row here.
struct PostedRow {
  const char* name;
  int start;   // the command that starts the run
  int posted;  // the command posted during it
  // When the program acts: 0, as the run starts (its messages queued behind
  // the command that starts it, so that they are handled while the run
  // begins); else this long after.
  Micros at = 0;
  bool unreadable = false;  // the controls cannot be read by then (the edit box is gone)
  bool noPort = false;      // the other program unchecks every port button, checking none
};
void PrintTo(const PostedRow& row, std::ostream* os) { *os << row.name; }

// The dialog, with hooks for messages of the test's own: the other
// program's steps, each taken in its place in the queue.
class CHookedDlg : public CUpgradeDlg {
 public:
  static const UINT kHook = WM_APP + 1;
  std::vector<std::function<void()>> hooks;  // one per kHook, in order
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kHook && wParam < hooks.size()) {
      hooks[wParam]();
      return 0;
    }
    return CUpgradeDlg::WindowProc(message, wParam, lParam);
  }
};

class PostedCommandScenario : public ScenarioTest, public ::testing::WithParamInterface<PostedRow> {};

TEST_P(PostedCommandScenario, RunGoesOnAsItBegan) {
  const PostedRow& row = GetParam();
  // A unit on the other port too, as ready as the first.
  q482sim::StandInUnit otherUnit;
  w32host::AttachDevice(2, &otherUnit);
  WriteFile(dir + "/other.hex", HexImage(2));
  const std::string otherPath = dir + "\\other.hex";
  CHookedDlg dlg;
  HWND focusBefore = NULL, focusAfter = NULL;
  bool lockedAfter = false;
  int hooksRun = 0;
  auto post = [&](int command) {
    PostMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), (LPARAM)GetDlgItem(dlg.m_hWnd, command));
  };
  dlg.hooks = {[&] {
                 // The other program's changes, through messages.
                 focusBefore = GetFocus();
                 for (int id = IDC_COM1; id <= IDC_COM4; id++)
                   SendMessage(GetDlgItem(dlg.m_hWnd, id), BM_SETCHECK,
                               id == IDC_COM2 && !row.noPort ? BST_CHECKED : BST_UNCHECKED, 0);
                 SetDlgItemText(dlg.m_hWnd, IDC_UPGRADE_FILE, otherPath.c_str());
                 if (row.unreadable) DestroyWindow(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE_FILE));
                 hooksRun++;
               },
               [&] {
                 focusAfter = GetFocus();
                 lockedAfter = !IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDC_UPGRADE)) &&
                               !IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDC_RESET_CONFIG)) &&
                               !IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDCANCEL)) &&
                               !w32host::CloseBoxEnabled(dlg.m_hWnd);
                 hooksRun++;
               }};
  auto act = [&] {
    PostMessage(dlg.m_hWnd, CHookedDlg::kHook, 0, 0);
    post(row.posted);
    PostMessage(dlg.m_hWnd, CHookedDlg::kHook, 1, 0);
  };
  const Row& expected = row.start == IDC_UPGRADE ? kGoodUpgrade : kGoodReset;
  HWND focusAtEnd = NULL, focusWanted = NULL;
  Check(expected, row.start, [&] {
    return Start(dlg, [&] {
      post(row.start);
      if (row.at == 0)
        act();
      else
        w32host::DoAt(row.at, act);
      // Long after the run, before the dialog is closed.
      w32host::DoAt(12LL * 3600 * 1000 * kMs, [&] {
        focusAtEnd = GetFocus();
        focusWanted = GetDlgItem(dlg.m_hWnd, row.noPort ? IDC_COM1 : IDC_COM2);
      });
    });
  });
  w32host::DetachDevice(2);

  EXPECT_EQ(hooksRun, 2);
  EXPECT_TRUE(lockedAfter) << "the window was not locked once the posted command had been handled";
  EXPECT_EQ(unit.Model().GetStats().flashImagesOk, row.start == IDC_UPGRADE ? 1 : 0);
  EXPECT_EQ(unit.Model().GetStats().configImagesOk, row.start == IDC_UPGRADE ? 0 : 1);
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 1);
  EXPECT_EQ(w32host::GetPortInfo(2).opens, 0) << "the run went to the port checked meanwhile";
  EXPECT_EQ(otherUnit.GetTranscript().Text(Dir::ToUnit), "");
  EXPECT_TRUE(w32host::FileDialogs().empty());
  EXPECT_EQ(focusAfter, focusBefore) << "the posted command moved the focus";
  EXPECT_NE(focusWanted, HWND(NULL));
  EXPECT_EQ(focusAtEnd, focusWanted) << "after the run the focus is not on the "
                                     << (row.noPort ? "fallback COM1" : "checked port button");
}

const PostedRow kPostedRows[] = {
    {"upgrade posted as an upgrade starts", IDC_UPGRADE, IDC_UPGRADE},
    {"reset posted as an upgrade starts", IDC_UPGRADE, IDC_RESET_CONFIG},
    {"browse posted as an upgrade starts", IDC_UPGRADE, IDC_BROWSE},
    {"upgrade posted as a reset starts", IDC_RESET_CONFIG, IDC_UPGRADE},
    {"reset posted as a reset starts", IDC_RESET_CONFIG, IDC_RESET_CONFIG},
    {"browse posted as a reset starts", IDC_RESET_CONFIG, IDC_BROWSE},
    {"upgrade posted as an upgrade starts, controls unreadable", IDC_UPGRADE, IDC_UPGRADE, 0, true},
    // Inside the 10 s read of the loader's prompt.
    {"upgrade posted while the upgrade waits on the unit", IDC_UPGRADE, IDC_UPGRADE, 5000 * kMs},
    // The reset's first 2.1 s are its code and the banner.
    {"upgrade posted while the reset waits on the unit", IDC_RESET_CONFIG, IDC_UPGRADE, 50 * kMs},
    {"reset posted while the reset waits on the unit", IDC_RESET_CONFIG, IDC_RESET_CONFIG, 50 * kMs},
    {"browse posted while the reset waits on the unit", IDC_RESET_CONFIG, IDC_BROWSE, 50 * kMs},
    {"upgrade posted while the reset waits on the unit, controls unreadable", IDC_RESET_CONFIG, IDC_UPGRADE, 500 * kMs,
     true},
    {"upgrade posted as an upgrade starts, no port button checked", IDC_UPGRADE, IDC_UPGRADE, 0, false, true},
    {"reset posted while the reset waits on the unit, no port button checked", IDC_RESET_CONFIG, IDC_RESET_CONFIG,
     50 * kMs, false, true},
};
INSTANTIATE_TEST_SUITE_P(Protocol, PostedCommandScenario, ::testing::ValuesIn(kPostedRows), RowName<PostedRow>);

// The wire, byte for byte and millisecond for millisecond.
TEST_F(ScenarioTest, UpgradeOnTheWire) {
  unit.GetBehaviour().failFirstAttempts = 1;
  op.answers = {IDYES, IDRETRY};
  Screen s = Click(IDC_UPGRADE);
  ASSERT_EQ(s.result, "Process finished.");

  auto w = WritesToUnit();
  // 8 code bytes, each its own write, a pause apart.
  ASSERT_GE(w.size(), 9u);
  const std::string code(q482sim::kFlashEntryCode, 8);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(w[i].bytes, code.substr(i, 1));
    if (i) {
      EXPECT_EQ(w[i].start - w[i - 1].start, kCodeBytePause * kMs);
    }
  }
  // "P" follows the whole read of the prompt at once.
  EXPECT_EQ(w[8].bytes, "P");
  EXPECT_EQ(w[8].start - w[7].start, kCodeBytePause * kMs + kReadTotal);

  // Records go one per write, each after the previous one's ".".
  const std::string& image = kUpgradeImage;
  size_t k = 9;
  size_t pos = 0;
  for (int r = 0; r < 7; r++, k++) {
    size_t next = image.find(':', pos + 1);
    std::string rec = image.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    ASSERT_LT(k, w.size());
    EXPECT_EQ(w[k].bytes, rec) << "record " << r;
    pos = next;
  }
  // The retry: "P" for the report, then a pause later the erase's "P", then the
  // whole image again from its first record.
  ASSERT_GE(w.size(), k + 3);
  EXPECT_EQ(w[k].bytes, "P");
  EXPECT_EQ(w[k + 1].bytes, "P");
  EXPECT_EQ(w[k + 1].start - w[k].start, kRetryPause * kMs);
  EXPECT_EQ(w[k + 2].bytes, image.substr(0, image.find(':', 1)));
  EXPECT_EQ(w32host::GetPortInfo(1).setXonCalls, 1);
  EXPECT_EQ(ToUnit().size(), 8 + 1 + image.size() + 1 + 1 + image.size());
  EXPECT_EQ(unit.Model().GetStats().erases, 2);
}

TEST_F(ScenarioTest, ConfigurationOnTheWire) {
  Screen s = Click(IDC_RESET_CONFIG);
  ASSERT_EQ(s.result, "Process finished.");
  auto w = WritesToUnit();
  const std::string code = q482sim::kAccessCode;
  ASSERT_GE(w.size(), 8u);
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(w[i].bytes, code.substr(i, 1));
    if (i) {
      EXPECT_EQ(w[i].start - w[i - 1].start, kCodeBytePause * kMs);
    }
  }
  // The banner arrives, then a pause, the command, a pause, the records
  // back to back.
  auto fromUnit = unit.GetTranscript().Bursts(Dir::ToPc, 100 * kMs);
  ASSERT_GE(fromUnit.size(), 2u);
  EXPECT_EQ(fromUnit[0].bytes, q482sim::kBanner);
  EXPECT_EQ(w[7].bytes, std::string(q482sim::kConfigCommand) + "\r");
  EXPECT_EQ(w[7].start - fromUnit[0].end, kCommandPause * kMs);
  ASSERT_GE(w.size(), 9u);
  EXPECT_EQ(w[8].start - w[7].start, kCommandPause * kMs);
  EXPECT_EQ(w[8].bytes, kResetImage);  // nothing read in between
  EXPECT_EQ(fromUnit.back().bytes, "pass");
  EXPECT_EQ(unit.Model().GetStats().configImagesOk, 1);
  // The read of "pass" asks for its four bytes and no more: it ends, and
  // the box comes up, as the fourth arrives.
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].at, fromUnit.back().end);
}

// The display of a second run in the same dialog: the bar keeps the first
// run's position only until the transfer starts, and the statistics start
// afresh.
TEST_F(ScenarioTest, SecondRunInTheSameDialog) {
  op.answers = {IDYES, IDYES};
  Screen afterFirst;
  size_t secondFrom = 0;
  WithDialog([&](CUpgradeDlg& dlg) {
    dlg.RunProcess(MODE_UPGRADE);
    afterFirst = Read(dlg);
    secondFrom = samples.size();
    dlg.RunProcess(MODE_UPGRADE);
  });
  ASSERT_EQ(afterFirst.result, "Process finished.");
  ASSERT_EQ(afterFirst.progressPos, 1);
  // At the confirmation the bar still stands where the first run left it;
  // from the first code byte on it is back at 0.
  EXPECT_EQ(BarTrail(secondFrom), std::vector<int>({1, 0, 1}));
  size_t firstByte = secondFrom;
  while (firstByte < samples.size() && samples[firstByte].kind != Sample::Byte) firstByte++;
  ASSERT_LT(firstByte, samples.size());
  EXPECT_EQ(samples[firstByte].screen.progressPos, 0);
  EXPECT_EQ(samples[firstByte].screen.activity, kInitUpgrade);
  EXPECT_EQ(ActivityTrail(secondFrom), kUpgradeStreamed);
  EXPECT_EQ(Boxes().size(), 4u);
}

// An acknowledgement read that cannot even start (its event cannot be
// created) reports no count: it is no answer, even right after a chunk of
// one byte written in full and a "." left in the reply buffer.
TEST_F(ScenarioTest, AcknowledgementReadThatCannotStartIsNoAnswer) {
  std::string image = HexImage(1);
  image.insert(image.find(':', 1), ":");  // a record, a lone ":", the end record
  WriteFile(dir + "/Z0_303.hex", image);
  const size_t loneColon = 8 + 1 + image.find(':', 1) + 1;  // code, "P", record 1, ":"
  size_t received = 0;
  Micros loneColonAt = -1;
  onByte = [&](uint8_t) {
    ++received;
    // Record 1 reaches the unit while its acknowledgement is awaited; the
    // next two events are those of the lone ":"'s write and of its read.
    if (received == loneColon - 1) w32host::InjectFault(w32host::Fault::CreateEvent, 31, 2);
    if (received == loneColon) loneColonAt = w32host::Now();
  };
  op.answers = {IDYES};
  Screen s = Click(IDC_UPGRADE);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 3u) << unit.GetTranscript().ToText();
  EXPECT_EQ(boxes[1].text, LoadText(IDS_ERR_TIMEOUT));
  EXPECT_EQ(boxes[1].at, loneColonAt);  // at once: no read was waited for
  EXPECT_EQ(boxes[2].text, LoadText(IDS_UPGRADE_FAILED));
  EXPECT_EQ(s.activity, "Bytes Sent: 45 of 59");
  EXPECT_EQ(s.result, "Process did not finish.");
}

// Everything that stops a run before the unit is touched.
struct RefusedRow {
  const char* name;
  void (*setup)(ScenarioTest&);
  int button;
  UINT id;                               // 0: the file-error report; kNoBox: nothing is shown
  DWORD osError = ERROR_FILE_NOT_FOUND;  // the cause of the file-error report
};
const UINT kNoBox = UINT(-1);

void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class RefusedScenario : public ScenarioTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedScenario, Run) {
  const RefusedRow& row = GetParam();
  row.setup(*this);
  Screen s = Click(row.button);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), row.id == kNoBox ? 0u : 1u);
  if (row.id == 0) {
    // The class library's own report (its text and box are the contract
    // suite's) for the path the program composed.
    CFileException error(CFileException::OsErrorToException(LONG(row.osError)), LONG(row.osError),
                         (dir + "\\Z0_303.hex").c_str());
    EXPECT_EQ(boxes[0].text, std::string(error.GetErrorText()));
    EXPECT_EQ(boxes[0].style, AfxMessageBoxStyle(MB_OK));
  } else if (row.id != kNoBox) {
    EXPECT_EQ(boxes[0].text, LoadText(row.id));
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONERROR));
  }
  for (const auto& box : boxes) EXPECT_EQ(box.caption, "Q482 Upgrade Application");
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 0);
  EXPECT_EQ(ToUnit(), "");
  EXPECT_EQ(s.activity, kLoading);
  EXPECT_EQ(s.elapsed, "");
  EXPECT_EQ(s.rate, "");
  EXPECT_EQ(s.result, "Process did not finish.");
  EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
}

const RefusedRow kRefusedRows[] = {
    {.name = "missing upgrade image, port absent too",
     .setup =
         [](ScenarioTest& t) {
           unlink((t.dir + "/Z0_303.hex").c_str());
           w32host::SetPortState(1, w32host::PortState::Absent);
         },
     .button = IDC_UPGRADE,
     .id = 0},
    {.name = "image read fails",
     .setup = [](ScenarioTest&) { w32host::InjectFault(w32host::Fault::ReadFileAtOnce, ERROR_READ_FAULT); },
     .button = IDC_UPGRADE,
     .id = 0,
     .osError = ERROR_READ_FAULT},
    // Its length does not fit the image's DWORD: refused like an image for
    // which there is no memory, not loaded as its first bytes.
    {.name = "image of 4 GiB and more",
     .setup =
         [](ScenarioTest& t) {
           ASSERT_EQ(truncate((t.dir + "/Z0_303.hex").c_str(), (off_t(1) << 32) + off_t(kUpgradeImage.size())), 0);
         },
     .button = IDC_UPGRADE,
     .id = kNoBox},
    {.name = "empty image",
     .setup = [](ScenarioTest& t) { WriteFile(t.dir + "/reset.hex", ""); },
     .button = IDC_RESET_CONFIG,
     .id = IDS_ERR_IMAGE},
    {.name = "record of 256 bytes",
     .setup =
         [](ScenarioTest& t) {
           WriteFile(t.dir + "/Z0_303.hex", ":00000001FF\r\n:" + std::string(253, 'A') + "\r\n:00000001FF\r\n");
         },
     .button = IDC_UPGRADE,
     .id = IDS_ERR_IMAGE},
    {.name = "no settings file",
     .setup = [](ScenarioTest& t) { t.WriteIni(""); },
     .button = IDC_UPGRADE,
     .id = IDS_ERR_ACCESS_CODES},
    {.name = "flash code one byte short",
     .setup =
         [](ScenarioTest& t) {
           t.WriteIni("[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B\nConfigModeCode=5F 50 49 56 4F 54 21\n");
         },
     .button = IDC_UPGRADE,
     .id = IDS_ERR_ACCESS_CODES},
    {.name = "configuration code not hex",
     .setup =
         [](ScenarioTest& t) {
           t.WriteIni("[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\nConfigModeCode=" +
                      std::string(q482sim::kAccessCode) + "\n");
         },
     .button = IDC_RESET_CONFIG,
     .id = IDS_ERR_ACCESS_CODES},
    // No confirmation is asked when the port cannot be had.
    {.name = "port absent",
     .setup = [](ScenarioTest&) { w32host::SetPortState(1, w32host::PortState::Absent); },
     .button = IDC_UPGRADE,
     .id = IDS_ERR_OPEN_PORT},
    {.name = "port held by another program",
     .setup = [](ScenarioTest&) { w32host::SetPortState(1, w32host::PortState::Held); },
     .button = IDC_UPGRADE,
     .id = IDS_ERR_OPEN_PORT},
};
INSTANTIATE_TEST_SUITE_P(Protocol, RefusedScenario, ::testing::ValuesIn(kRefusedRows), RowName<RefusedRow>);

TEST_F(ScenarioTest, NoToTheConfirmationWritesNothing) {
  op.answers = {IDNO};
  Click(IDC_UPGRADE);
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 1);
  EXPECT_FALSE(w32host::GetPortInfo(1).open);
  EXPECT_EQ(ToUnit(), "");
}

TEST_F(ScenarioTest, FileShorterWhenReadThanSizedIsSilent) {
  w32host::InjectFault(w32host::Fault::FileShortRead);
  Screen s = Click(IDC_UPGRADE);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(s.activity, "Loading File...");
  EXPECT_EQ(s.result, "Process did not finish.");
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 0);
  EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
}

// A run does not leave a port, an event, a file or an image behind, however
// many runs follow it.
TEST_F(ScenarioTest, ManyRunsLeaveNothingBehind) {
  WithDialog([&](CUpgradeDlg& dlg) {
    const int handles = w32host::LiveHandles();
    for (int i = 0; i < 25; i++) {
      if (i % 5 == 4)
        unit.GetBehaviour().pass = q482sim::PassReply::None;
      else
        unit.GetBehaviour().pass = q482sim::PassReply::Pass;
      dlg.RunProcess(MODE_RESET_CONFIG);
      ASSERT_EQ(w32host::LiveHandles(), handles) << "run " << i;
      ASSERT_EQ(w32host::LiveHeapBlocks(), 0) << "run " << i;
      // The access codes do not outlive the run.
      for (BYTE b : dlg.m_abConfigCode) ASSERT_EQ(b, 0) << "run " << i;
    }
    // Nor when the port could not be opened.
    w32host::SetPortState(1, w32host::PortState::Held);
    dlg.RunProcess(MODE_RESET_CONFIG);
    for (BYTE b : dlg.m_abConfigCode) EXPECT_EQ(b, 0);
    EXPECT_EQ(unit.Model().GetStats().configImagesOk, 20);
  });
}

struct CutRow {
  const char* name;
  std::string image;
  size_t length;               // the image's length; the bytes past it are not the image's
  std::vector<size_t> chunks;  // lengths; a trailing 0 means stopped at the cap
};

void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

class CutChunk : public ::testing::TestWithParam<CutRow> {};

TEST_P(CutChunk, Cuts) {
  const CutRow& row = GetParam();
  const BYTE* p = reinterpret_cast<const BYTE*>(row.image.data());
  const DWORD len = DWORD(row.length);
  std::vector<size_t> got;
  DWORD pos = 0;
  for (;;) {
    BOOL cont = FALSE, end = FALSE;
    DWORD n = CUpgradeDlg::CutChunk(p, len, pos, &cont, &end);
    got.push_back(n);
    if (n == 0) {
      EXPECT_FALSE(cont || end);
      break;
    }
    EXPECT_NE(cont, end);
    pos += n;
    if (end) {
      EXPECT_EQ(pos, len);
      break;
    }
    if (pos >= len) {
      ADD_FAILURE() << "a chunk reached past the image's end without ending it";
      break;
    }
  }
  EXPECT_EQ(got, row.chunks);
  bool whole = row.chunks.back() != 0;
  EXPECT_EQ(!!CUpgradeDlg::IsImageSendable(p, len), whole);
}

const CutRow kCutRows[] = {
    {"two records of three characters", ":ab\r\n:cd\r\n", 10, {5, 5}},
    {"leading blank line", "\r\n:ab\r\n", 7, {2, 5}},
    {"two colons in a row", "::ab\r\n", 6, {1, 5}},
    {"no final line end", ":ab\r\n:cd", 8, {5, 3}},
    {"255-byte record", ":" + std::string(252, 'A') + "\r\n:x", 257, {255, 2}},
    {"256-byte record", ":" + std::string(253, 'A') + "\r\n:x", 258, {0}},
    {"single byte", ":", 1, {1}},
    // The cut at the last byte comes before any look past it.
    {"a colon just past the end", ":ab\r\n:cd\r\n:", 10, {5, 5}},
    {"one byte, a colon past it", "::", 1, {1}},
};
INSTANTIATE_TEST_SUITE_P(Protocol, CutChunk, ::testing::ValuesIn(kCutRows), RowName<CutRow>);

TEST(CutChunkEmpty, NothingToSend) { EXPECT_FALSE(CUpgradeDlg::IsImageSendable(reinterpret_cast<const BYTE*>(""), 0)); }

// The report's bytes as characters, for the wide characters of the Windows
// build (16 bits there; the host's wchar_t is 32 and signed) as for the
// host's own narrow ones: the code of each is its byte's, never sign-extended.
TEST(ReportText, EachByteIsTheCharacterOfItsCode) {
  for (unsigned b : {0x00u, 0x41u, 0x7Fu, 0x80u, 0xE9u, 0xFFu}) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(static_cast<unsigned long>(CharFromReportByte<char16_t>(c)), b);
    EXPECT_EQ(static_cast<long>(CharFromReportByte<wchar_t>(c)), static_cast<long>(b));
    EXPECT_EQ(static_cast<unsigned char>(CharFromReportByte<char>(c)), b);
  }
}

// The statistics lines and the bar, step by step on a controlled clock.
TEST_F(ScenarioTest, StatisticsThrottleAndFormats) {
  WithDialog([&](CUpgradeDlg& dlg) {
    const int64_t t0 = 1700000000;
    int last = -1;
    // The wall clock set, the tick count standing: as a clock set forward,
    // the elapsed time follows it.
    auto at = [&](int64_t secs) { w32host::SetWallClock(t0 + secs); };

    dlg.SetupProgress(49930);
    Screen s = Read(dlg);
    EXPECT_EQ(s.progressLow, 0);
    EXPECT_EQ(s.progressHigh, 195);

    at(0);
    AttemptClock base;
    StartAttemptClock(&base);
    dlg.ShowStatistics(&base, &last, 0, 45, 49930, FALSE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 45 of 49930");
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:00");
    EXPECT_EQ(s.rate, "Overall Rate: 0.0 bytes/second");
    EXPECT_EQ(s.progressPos, 0);

    // Same second: nothing changes.
    dlg.ShowStatistics(&base, &last, 45, 45, 49930, FALSE);
    EXPECT_EQ(Read(dlg).activity, "Bytes Sent: 45 of 49930");

    at(10);
    dlg.ShowStatistics(&base, &last, 12000, 45, 49930, FALSE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 12045 of 49930");
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:10");
    EXPECT_EQ(s.rate, "Overall Rate: 1200.0 bytes/second");
    EXPECT_EQ(s.progressPos, 12000 >> 8);

    // The last chunk always shows, within the same second too.
    dlg.ShowStatistics(&base, &last, 49930 - 13, 13, 49930, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 49930 of 49930");
    EXPECT_EQ(s.progressPos, 194);

    // A wall clock set back takes nothing back: the elapsed time stays, and
    // the rate counts over it.
    at(-50);
    dlg.ShowStatistics(&base, &last, 5000, 45, 49930, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:10");
    EXPECT_EQ(s.rate, "Overall Rate: 500.0 bytes/second");

    dlg.SetupProgress(50000);
    last = -1;
    dlg.ShowStatistics(&base, &last, 50000 - 13, 13, 50000, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.progressHigh, 195);
    EXPECT_EQ(s.progressPos, 195);

    dlg.SetupProgress(200);
    EXPECT_EQ(Read(dlg).progressHigh, 0);

    // Past 8 MiB the bar keeps its proportions.
    const DWORD big = 16u << 20;
    dlg.SetupProgress(big);
    last = -1;
    dlg.ShowStatistics(&base, &last, big / 2, 45, big, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.progressHigh, int(big >> 8));
    EXPECT_EQ(s.progressPos, int(big >> 9));
  });
}

}  // namespace
}  // namespace q482test
