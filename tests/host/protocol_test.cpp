// Whole runs against the simulated unit: what goes over the wire and when,
// which boxes the operator sees, and how the run ends.
#include <cstring>

#include "run_support.h"

namespace q482test {
namespace {

using q482sim::Behaviour;
using q482sim::Burst;
using q482sim::Dir;

const UINT kReport = 0;  // the unit's own report, shown as it came

struct ExpBox {
  UINT id;
  UINT style;
};

struct Scenario {
  const char* name;
  int button;
  std::function<void(Behaviour&)> unit;
  std::vector<int> answers;
  std::vector<ExpBox> boxes;
  bool finished;
};

const UINT kConfirm = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
const UINT kRetryStyle = MB_RETRYCANCEL | MB_ICONQUESTION;

void Good(Behaviour&) {}

class ScenarioTest : public RunTest {
 public:
  using RunTest::dir;
  using RunTest::WriteIni;

 protected:
  void Check(const Scenario& sc) {
    SCOPED_TRACE(sc.name);
    sc.unit(unit.GetBehaviour());
    op.answers.assign(sc.answers.begin(), sc.answers.end());
    Screen s = Click(sc.button);

    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), sc.boxes.size()) << unit.GetTranscript().ToText();
    for (size_t i = 0; i < boxes.size(); i++) {
      SCOPED_TRACE(i);
      if (sc.boxes[i].id == kReport) {
        auto fromUnit = unit.GetTranscript().Bursts(Dir::ToPc, 100 * kMs);
        ASSERT_FALSE(fromUnit.empty());
        EXPECT_EQ(boxes[i].text, fromUnit.back().bytes);
        EXPECT_NE(boxes[i].text.find("upgraded succesfully"), std::string::npos);
      } else {
        EXPECT_EQ(boxes[i].text, LoadText(sc.boxes[i].id));
      }
      EXPECT_EQ(boxes[i].style, sc.boxes[i].style);
      EXPECT_EQ(boxes[i].caption, "Q482 Upgrade Application");
      EXPECT_FALSE(boxes[i].ownerEnabledWhileUp);
    }
    EXPECT_TRUE(op.answers.empty()) << "answers left over";
    EXPECT_EQ(s.result, sc.finished ? "Process finished." : "Process did not finish.");
    EXPECT_FALSE(w32host::GetPortInfo(1).open);
    EXPECT_EQ(w32host::LiveHandles(), 0);
  }
};

TEST_F(ScenarioTest, UpgradeOutcomes) {
  const Scenario table[] = {
      {"good upgrade", IDC_UPGRADE, Good, {IDYES}, {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}}, true},
      {"greeting before the prompt", IDC_UPGRADE, [](Behaviour& b) { b.greeting = "Q482 boot v2\r\n"; },
       {IDYES}, {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}}, true},
      {"No to the confirmation", IDC_UPGRADE, Good, {IDNO}, {{IDS_CONFIRM, kConfirm}}, false},
      {"silent unit", IDC_UPGRADE, [](Behaviour& b) { b.silent = true; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"prompt ending CR LF", IDC_UPGRADE, [](Behaviour& b) { b.promptCrLf = true; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"prompt cut short", IDC_UPGRADE, [](Behaviour& b) { b.promptCutShort = true; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"prompt followed by a byte", IDC_UPGRADE, [](Behaviour& b) { b.afterPrompt = " "; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"prompt too late", IDC_UPGRADE, [](Behaviour& b) { b.answerDelayUs = 11000 * kMs; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"erase slower than the read", IDC_UPGRADE, [](Behaviour& b) { b.eraseUs = 11000 * kMs; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_ERASE, MB_ICONERROR}}, false},
      {"report asks to proceed, Cancel", IDC_UPGRADE, [](Behaviour& b) { b.failFirstAttempts = 1; },
       {IDYES, IDCANCEL}, {{IDS_CONFIRM, kConfirm}, {IDS_RETRY, kRetryStyle}}, false},
      {"report asks to proceed, Retry, success", IDC_UPGRADE, [](Behaviour& b) { b.failFirstAttempts = 1; },
       {IDYES, IDRETRY},
       {{IDS_CONFIRM, kConfirm}, {IDS_RETRY, kRetryStyle}, {kReport, MB_ICONINFORMATION}}, true},
      {"bad acknowledgement, report decides", IDC_UPGRADE, [](Behaviour& b) { b.badAckAt = 2; },
       {IDYES, IDCANCEL},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_RETRY, kRetryStyle}}, false},
      {"missing acknowledgement, no report", IDC_UPGRADE, [](Behaviour& b) { b.missingAckAt = 3; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}}, false},
      {"extra byte after an acknowledgement", IDC_UPGRADE, [](Behaviour& b) { b.extraAfterAckAt = 1; },
       {IDYES}, {{IDS_CONFIRM, kConfirm}, {IDS_ERR_TIMEOUT, MB_ICONERROR}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}},
       false},
      {"report with neither phrase", IDC_UPGRADE, [](Behaviour& b) { b.report = q482sim::Report::Neither; },
       {IDYES}, {{IDS_CONFIRM, kConfirm}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}}, false},
      {"report with both phrases", IDC_UPGRADE, [](Behaviour& b) { b.report = q482sim::Report::Both; },
       {IDYES}, {{IDS_CONFIRM, kConfirm}, {kReport, MB_ICONINFORMATION}}, true},
      {"zero byte before the success phrase", IDC_UPGRADE,
       [](Behaviour& b) { b.report = q482sim::Report::ZeroInside; }, {IDYES},
       {{IDS_CONFIRM, kConfirm}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}}, false},
      {"success phrase beyond 1023 bytes", IDC_UPGRADE, [](Behaviour& b) { b.report = q482sim::Report::Long; },
       {IDYES}, {{IDS_CONFIRM, kConfirm}, {IDS_UPGRADE_FAILED, MB_ICONWARNING}}, false},
  };
  for (const Scenario& sc : table) {
    TearDown();
    SetUp();
    Check(sc);
  }
}

TEST_F(ScenarioTest, ConfigurationOutcomes) {
  const Scenario table[] = {
      {"good reset", IDC_RESET_CONFIG, Good, {}, {{IDS_CONFIG_DONE, MB_ICONINFORMATION}}, true},
      {"no pass", IDC_RESET_CONFIG, [](Behaviour& b) { b.pass = q482sim::PassReply::None; }, {},
       {{IDS_ERR_TIMEOUT, MB_ICONERROR}}, false},
      {"wrong pass", IDC_RESET_CONFIG, [](Behaviour& b) { b.pass = q482sim::PassReply::Wrong; }, {},
       {{IDS_ERR_TIMEOUT, MB_ICONERROR}}, false},
      {"echo before the banner", IDC_RESET_CONFIG, [](Behaviour& b) { b.echoAccessCode = true; }, {},
       {{IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"lower-case banner", IDC_RESET_CONFIG, [](Behaviour& b) { b.bannerLowerCase = true; }, {},
       {{IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"banner without its space", IDC_RESET_CONFIG, [](Behaviour& b) { b.bannerNoSpace = true; }, {},
       {{IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"silent unit", IDC_RESET_CONFIG, [](Behaviour& b) { b.silent = true; }, {},
       {{IDS_ERR_INIT, MB_ICONERROR}}, false},
      {"text after the banner comes before pass", IDC_RESET_CONFIG,
       [](Behaviour& b) { b.afterBanner = "\r\n#"; }, {}, {{IDS_ERR_TIMEOUT, MB_ICONERROR}}, false},
  };
  for (const Scenario& sc : table) {
    TearDown();
    SetUp();
    Check(sc);
  }
}

// The wire, byte for byte and millisecond for millisecond.
TEST_F(ScenarioTest, UpgradeOnTheWire) {
  unit.GetBehaviour().failFirstAttempts = 1;
  op.answers = {IDYES, IDRETRY};
  Screen s = Click(IDC_UPGRADE);
  ASSERT_EQ(s.result, "Process finished.");

  auto w = WritesToUnit();
  // 8 code bytes, each its own write, 10 ms apart.
  ASSERT_GE(w.size(), 9u);
  const std::string code = "\xB5!QUIRK!";
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(w[i].bytes, code.substr(i, 1));
    if (i) {
      EXPECT_EQ(w[i].start - w[i - 1].start, 10 * kMs);
    }
  }
  // "P" follows the 10 s read of the prompt at once.
  EXPECT_EQ(w[8].bytes, "P");
  EXPECT_EQ(w[8].start - w[7].start, 10 * kMs + 10000 * kMs);

  // Records go one per write, each after the previous one's ".".
  std::string image = HexImage(6);
  size_t k = 9;
  size_t pos = 0;
  for (int r = 0; r < 7; r++, k++) {
    size_t next = image.find(':', pos + 1);
    std::string rec = image.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    ASSERT_LT(k, w.size());
    EXPECT_EQ(w[k].bytes, rec) << "record " << r;
    pos = next;
  }
  // The retry: "P" for the report, then 3 s later the erase's "P", then the
  // whole image again from its first record.
  ASSERT_GE(w.size(), k + 3);
  EXPECT_EQ(w[k].bytes, "P");
  EXPECT_EQ(w[k + 1].bytes, "P");
  EXPECT_EQ(w[k + 1].start - w[k].start, 3000 * kMs);
  EXPECT_EQ(w[k + 2].bytes, image.substr(0, image.find(':', 1)));
  EXPECT_EQ(w32host::GetPortInfo(1).setXonCalls, 1);
  EXPECT_EQ(ToUnit().size(), 8 + 1 + image.size() + 1 + 1 + image.size());
  EXPECT_EQ(unit.Model().GetStats().erases, 2);
}

TEST_F(ScenarioTest, ConfigurationOnTheWire) {
  Screen s = Click(IDC_RESET_CONFIG);
  ASSERT_EQ(s.result, "Process finished.");
  auto w = WritesToUnit();
  const std::string code = "_PIVOT!";
  ASSERT_GE(w.size(), 8u);
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(w[i].bytes, code.substr(i, 1));
    if (i) {
      EXPECT_EQ(w[i].start - w[i - 1].start, 10 * kMs);
    }
  }
  // The banner arrives, then 1000 ms, the command, 1000 ms, the records
  // back to back.
  auto fromUnit = unit.GetTranscript().Bursts(Dir::ToPc, 100 * kMs);
  ASSERT_GE(fromUnit.size(), 2u);
  EXPECT_EQ(fromUnit[0].bytes, " Guru mode");
  EXPECT_EQ(w[7].bytes, "ppp -mcu -edload\r");
  EXPECT_EQ(w[7].start - fromUnit[0].end, 1000 * kMs);
  ASSERT_GE(w.size(), 9u);
  EXPECT_EQ(w[8].start - w[7].start, 1000 * kMs);
  EXPECT_EQ(w[8].bytes, HexImage(3));  // nothing read in between
  EXPECT_EQ(fromUnit.back().bytes, "pass");
  EXPECT_EQ(unit.Model().GetStats().configImagesOk, 1);
}

// An image that is one chunk is still confirmed by "pass".
TEST_F(ScenarioTest, SingleChunkConfigurationIsConfirmed) {
  for (auto reply : {q482sim::PassReply::Pass, q482sim::PassReply::None}) {
    TearDown();
    SetUp();
    WriteFile(dir + "/reset.hex", ":00000001FF\r\n");
    unit.GetBehaviour().pass = reply;
    Screen s = Click(IDC_RESET_CONFIG);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (reply == q482sim::PassReply::Pass) {
      EXPECT_EQ(boxes[0].text, LoadText(IDS_CONFIG_DONE));
      EXPECT_EQ(s.result, "Process finished.");
    } else {
      EXPECT_EQ(boxes[0].text, LoadText(IDS_ERR_TIMEOUT));
      EXPECT_EQ(s.result, "Process did not finish.");
    }
  }
}

// Everything that stops a run before the unit is touched.
TEST_F(ScenarioTest, RefusedBeforeThePortIsOpened) {
  struct Row {
    const char* name;
    std::function<void(ScenarioTest&)> setup;
    int button;
    UINT id;  // 0: the file-error report
  };
  const Row rows[] = {
      {"missing upgrade image, port absent too", [](ScenarioTest& t) {
         unlink((t.dir + "/Z0_303.hex").c_str());
         w32host::SetPortState(1, w32host::PortState::Absent);
       }, IDC_UPGRADE, 0},
      {"empty image", [](ScenarioTest& t) { WriteFile(t.dir + "/reset.hex", ""); }, IDC_RESET_CONFIG, IDS_ERR_IMAGE},
      {"record of 256 bytes", [](ScenarioTest& t) {
         WriteFile(t.dir + "/Z0_303.hex", ":00000001FF\r\n:" + std::string(253, 'A') + "\r\n:00000001FF\r\n");
       }, IDC_UPGRADE, IDS_ERR_IMAGE},
      {"no settings file", [](ScenarioTest& t) { t.WriteIni(""); }, IDC_UPGRADE, IDS_ERR_ACCESS_CODES},
      {"flash code one byte short", [](ScenarioTest& t) {
         t.WriteIni("[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B\nConfigModeCode=5F 50 49 56 4F 54 21\n");
       }, IDC_UPGRADE, IDS_ERR_ACCESS_CODES},
      {"configuration code not hex", [](ScenarioTest& t) {
         t.WriteIni("[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\nConfigModeCode=_PIVOT!\n");
       }, IDC_RESET_CONFIG, IDS_ERR_ACCESS_CODES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    row.setup(*this);
    Screen s = Click(row.button);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (row.id == 0) {
      EXPECT_EQ(boxes[0].text, dir + "\\Z0_303.hex was not found.");
      EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
      EXPECT_EQ(s.activity, "Loading File...");
    } else {
      EXPECT_EQ(boxes[0].text, LoadText(row.id));
      EXPECT_EQ(boxes[0].style, UINT(MB_ICONERROR));
    }
    EXPECT_EQ(boxes[0].caption, "Q482 Upgrade Application");
    EXPECT_EQ(w32host::GetPortInfo(1).opens, 0);
    EXPECT_EQ(s.result, "Process did not finish.");
    EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
  }
}

TEST_F(ScenarioTest, PortAbsentOrHeld) {
  for (auto state : {w32host::PortState::Absent, w32host::PortState::Held}) {
    TearDown();
    SetUp();
    w32host::SetPortState(1, state);
    Screen s = Click(IDC_UPGRADE);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);  // no confirmation asked
    EXPECT_EQ(boxes[0].text, LoadText(IDS_ERR_OPEN_PORT));
    EXPECT_EQ(s.result, "Process did not finish.");
    EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
  }
}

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
      if (i % 5 == 4) unit.GetBehaviour().pass = q482sim::PassReply::None;
      else unit.GetBehaviour().pass = q482sim::PassReply::Pass;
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

TEST(CutChunk, Table) {
  struct Row {
    const char* name;
    std::string image;
    std::vector<size_t> chunks;  // lengths; a trailing 0 means stopped at the cap
  };
  const Row rows[] = {
      {"two records of three characters", ":ab\r\n:cd\r\n", {5, 5}},
      {"leading blank line", "\r\n:ab\r\n", {2, 5}},
      {"two colons in a row", "::ab\r\n", {1, 5}},
      {"no final line end", ":ab\r\n:cd", {5, 3}},
      {"255-byte record", ":" + std::string(252, 'A') + "\r\n:x", {255, 2}},
      {"256-byte record", ":" + std::string(253, 'A') + "\r\n:x", {0}},
      {"single byte", ":", {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BYTE* p = reinterpret_cast<const BYTE*>(row.image.data());
    DWORD len = DWORD(row.image.size());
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
    }
    EXPECT_EQ(got, row.chunks);
    bool whole = row.chunks.back() != 0;
    EXPECT_EQ(!!CUpgradeDlg::IsImageSendable(p, len), whole);
  }
  EXPECT_FALSE(CUpgradeDlg::IsImageSendable(reinterpret_cast<const BYTE*>(""), 0));
}

// The statistics lines and the bar, step by step on a controlled clock.
TEST_F(ScenarioTest, StatisticsThrottleAndFormats) {
  WithDialog([&](CUpgradeDlg& dlg) {
    const int64_t t0 = 1700000000;
    CTime base(t0);
    int last = -1;
    auto at = [&](int64_t secs) { w32host::SetWallClock(t0 + secs); };

    dlg.SetupProgress(49930);
    Screen s = Read(dlg);
    EXPECT_EQ(s.progressLow, 0);
    EXPECT_EQ(s.progressHigh, 195);

    at(0);
    dlg.ShowStatistics(base, &last, 0, 45, 49930, FALSE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 45 of 49930");
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:00");
    EXPECT_EQ(s.rate, "Overall Rate: 0.0 bytes/second");
    EXPECT_EQ(s.progressPos, 0);

    // Same second: nothing changes.
    dlg.ShowStatistics(base, &last, 45, 45, 49930, FALSE);
    EXPECT_EQ(Read(dlg).activity, "Bytes Sent: 45 of 49930");

    at(10);
    dlg.ShowStatistics(base, &last, 12000, 45, 49930, FALSE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 12045 of 49930");
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:10");
    EXPECT_EQ(s.rate, "Overall Rate: 1200.0 bytes/second");
    EXPECT_EQ(s.progressPos, 12000 >> 8);

    // The last chunk always shows, within the same second too.
    dlg.ShowStatistics(base, &last, 49930 - 13, 13, 49930, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.activity, "Bytes Sent: 49930 of 49930");
    EXPECT_EQ(s.progressPos, 194);

    // A wall clock set back shows no negative time or rate.
    at(-50);
    dlg.ShowStatistics(base, &last, 5000, 45, 49930, FALSE);
    s = Read(dlg);
    EXPECT_EQ(s.elapsed, "Elapsed Time: 00:00:00");
    EXPECT_EQ(s.rate, "Overall Rate: 0.0 bytes/second");

    dlg.SetupProgress(50000);
    last = -1;
    dlg.ShowStatistics(base, &last, 50000 - 13, 13, 50000, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.progressHigh, 195);
    EXPECT_EQ(s.progressPos, 195);

    dlg.SetupProgress(200);
    EXPECT_EQ(Read(dlg).progressHigh, 0);

    // Past 8 MiB the bar keeps its proportions.
    const DWORD big = 16u << 20;
    dlg.SetupProgress(big);
    last = -1;
    dlg.ShowStatistics(base, &last, big / 2, 45, big, TRUE);
    s = Read(dlg);
    EXPECT_EQ(s.progressHigh, int(big >> 8));
    EXPECT_EQ(s.progressPos, int(big >> 9));
  });
}

}  // namespace
}  // namespace q482test
