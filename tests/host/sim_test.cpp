// The simulated Q482 unit: the model through a scripted PC on a fake clock,
// and q482sim on a real pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Timeouts.h"
#include "q482sim/model.h"
#include "run_support.h"
#include "row_name.h"

namespace {

using q482sim::Behaviour;
using q482sim::Dir;
using q482sim::Micros;
using q482sim::State;

constexpr Micros kMs = 1000;
constexpr Micros kSec = 1000000;

// The unit's console texts.
const std::string kEntry(q482sim::kFlashEntryCode, 8);
const std::string kAccess = q482sim::kAccessCode;
const std::string kPrompt = q482sim::kLoaderPrompt;
const std::string kFile = q482sim::kFilePrompt;
const std::string kBanner = q482sim::kBanner;
const std::string kCommand = std::string(q482sim::kConfigCommand) + "\r";
const std::string kSuccess = q482sim::kSuccessReport;
const std::string kProceed = q482sim::kProceedReport;
// Two data records and the end record, as an image file holds them.
const std::vector<std::string> kImage = {":10010000214601360121470136007EFE09D2190140\r\n",
                                         ":100110002146017E17C20001FF5F16002148011928\r\n", ":00000001FF\r\n"};

class FakeEnv : public q482sim::Environment {
 public:
  Micros now = 0;
  std::string sent;
  bool pulled = false;

  Micros Now() override { return now; }
  void Send(const uint8_t* data, size_t n) override { sent.append(reinterpret_cast<const char*>(data), n); }
  void After(Micros delay, std::function<void()> fn) override { timers_.emplace(now + delay, std::move(fn)); }
  void PullCable() override { pulled = true; }

  void RunUntil(Micros t) {
    while (!timers_.empty() && timers_.begin()->first <= t) {
      auto it = timers_.begin();
      now = it->first;
      auto fn = std::move(it->second);
      timers_.erase(it);
      fn();
    }
    now = t;
  }

 private:
  std::multimap<Micros, std::function<void()>> timers_;
};

// A scripted PC in front of the model: writes land at the current time,
// reads collect what the unit sent within a window.
struct Bench {
  FakeEnv env;
  q482sim::Unit unit;
  explicit Bench(Behaviour b = {}) : unit(env, std::move(b)) {}

  void Write(const std::string& s) {
    for (char c : s) unit.Receive(uint8_t(c));
  }
  void WriteBytewise(const std::string& s) {  // one byte, then 10 ms
    for (char c : s) {
      Write(std::string(1, c));
      Wait(10 * kMs);
    }
  }
  void Wait(Micros d) { env.RunUntil(env.now + d); }
  std::string Read(Micros window = 10 * kSec) {
    Wait(window);
    std::string s;
    s.swap(env.sent);
    return s;
  }
  std::string EnterFlash() {
    WriteBytewise(kEntry);
    return Read();
  }
  std::string Erase() {
    Write("P");
    return Read();
  }
  // Streams the image stop-and-wait; returns the answers, one per record.
  std::vector<std::string> Stream(const std::vector<std::string>& image) {
    std::vector<std::string> acks;
    for (const std::string& rec : image) {
      Write(rec);
      acks.push_back(Read(100 * kMs));
    }
    return acks;
  }
  std::string EnterConfig() {
    WriteBytewise(kAccess);
    return Read(10 * kSec);
  }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x;
  return s;
}

TEST(SimModel, ImageRecordsAreWellFormed) {
  for (const std::string& rec : kImage) {
    int type = -1;
    EXPECT_TRUE(q482sim::ParseRecord(rec.substr(0, rec.size() - 2), &type)) << rec;
  }
  int type = -1;
  EXPECT_FALSE(q482sim::ParseRecord(":00000001FE", &type));  // checksum
  EXPECT_FALSE(q482sim::ParseRecord(":01000001FF", &type));  // length field
  EXPECT_FALSE(q482sim::ParseRecord(":0000000GFF", &type));  // not hex
  EXPECT_FALSE(q482sim::ParseRecord(":", &type));
}

TEST(SimModel, GoodFlashExchange) {
  Bench b;
  EXPECT_EQ(b.EnterFlash(), kPrompt);
  EXPECT_EQ(b.unit.GetState(), State::LoaderPrompt);
  EXPECT_EQ(b.Erase(), kFile);
  EXPECT_EQ(b.Stream(kImage), std::vector<std::string>({".", ".", "."}));
  EXPECT_EQ(b.Read(), kSuccess);
  EXPECT_EQ(b.unit.GetState(), State::Normal);
  EXPECT_EQ(b.unit.GetStats().flashImagesOk, 1);
  EXPECT_EQ(b.unit.Records(),
            std::vector<std::string>({kImage[0].substr(0, 43), kImage[1].substr(0, 43), ":00000001FF"}));

  // The transcript holds both directions in order; the entry code shows as
  // eight one-byte bursts 10 ms apart.
  const q482sim::Transcript& t = b.unit.GetTranscript();
  auto code = t.Bursts(Dir::ToUnit, 1 * kMs);
  ASSERT_GE(code.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(code[i].bytes, kEntry.substr(i, 1));
    EXPECT_EQ(code[i].start, i * 10 * kMs);
  }
  EXPECT_EQ(t.Text(Dir::ToUnit), kEntry + "P" + Joined(kImage));
  EXPECT_EQ(t.Text(Dir::ToPc), kPrompt + kFile + "..." + kSuccess);
  std::string text = t.ToText();
  EXPECT_NE(text.find("unit>pc    34 \"" + q482sim::Escape(kPrompt) + "\""), std::string::npos) << text;
}

TEST(SimModel, GoodConfigExchange) {
  Bench b;
  EXPECT_EQ(b.EnterConfig(), kBanner);
  b.Wait(1 * kSec);
  b.Write(kCommand);
  b.Wait(1 * kSec);
  EXPECT_EQ(b.unit.GetState(), State::ConfigImage);
  b.Write(Joined(kImage));  // back to back, nothing read in between
  EXPECT_EQ(b.Read(), "pass");
  EXPECT_EQ(b.unit.GetStats().configImagesOk, 1);
  EXPECT_EQ(b.unit.Records().size(), 3u);
  EXPECT_EQ(b.unit.GetTranscript().Text(Dir::ToPc), kBanner + "pass");
}

TEST(SimModel, WrongCommandIsIgnoredSilently) {
  Bench b;
  ASSERT_EQ(b.EnterConfig(), kBanner);
  b.Write("ppp -mcu -edlaod\r");
  b.Write(Joined(kImage));
  EXPECT_EQ(b.Read(), "");
  EXPECT_EQ(b.unit.GetState(), State::ConfigBanner);
}

struct AnswerCase {
  const char* name;
  std::function<void(Behaviour&)> knob;
  std::string answer;  // what a 10 s read after the code collects
};

TEST(SimModel, LoaderAnswerKnobs) {
  const std::vector<AnswerCase> cases = {
      {"silent", [](Behaviour& b) { b.silent = true; }, ""},
      {"wrong prompt", [](Behaviour& b) { b.wrongPrompt = true; }, "Press Y to Proceed, or N to Quit\n\r"},
      {"CR LF", [](Behaviour& b) { b.promptCrLf = true; }, kPrompt.substr(0, kPrompt.size() - 2) + "\r\n"},
      {"cut short", [](Behaviour& b) { b.promptCutShort = true; }, kPrompt.substr(0, kPrompt.size() - 1)},
      {"greeting", [](Behaviour& b) { b.greeting = "Q482 loader v2\r\n"; }, "Q482 loader v2\r\n" + kPrompt},
      {"trailing", [](Behaviour& b) { b.afterPrompt = " "; }, kPrompt + " "},
      {"late", [](Behaviour& b) { b.answerDelayUs = 11 * kSec; }, ""},
  };
  for (const auto& c : cases) {
    Behaviour beh;
    c.knob(beh);
    Bench b(beh);
    EXPECT_EQ(b.EnterFlash(), c.answer) << c.name;
  }
  Behaviour late;
  late.answerDelayUs = 11 * kSec;
  Bench b(late);
  b.EnterFlash();
  EXPECT_EQ(b.Read(2 * kSec), kPrompt) << "a late prompt still comes";
}

TEST(SimModel, BannerKnobs) {
  const std::vector<AnswerCase> cases = {
      {"echo", [](Behaviour& b) { b.echoAccessCode = true; }, kAccess + kBanner},
      {"lower case", [](Behaviour& b) { b.bannerLowerCase = true; }, " guru mode"},
      {"no space", [](Behaviour& b) { b.bannerNoSpace = true; }, kBanner.substr(1)},
      {"more text", [](Behaviour& b) { b.afterBanner = "\r\n# "; }, kBanner + "\r\n# "},
      {"silent", [](Behaviour& b) { b.silent = true; }, ""},
  };
  for (const auto& c : cases) {
    Behaviour beh;
    c.knob(beh);
    Bench b(beh);
    EXPECT_EQ(b.EnterConfig(), c.answer) << c.name;
  }
}

TEST(SimModel, SlowEraseAnswersAfterTheReadWindow) {
  Behaviour beh;
  beh.eraseUs = 11 * kSec;
  Bench b(beh);
  ASSERT_EQ(b.EnterFlash(), kPrompt);
  EXPECT_EQ(b.Erase(), "");
  EXPECT_EQ(b.Read(1 * kSec), kFile);
}

TEST(SimModel, AcknowledgementKnobs) {
  struct Case {
    const char* name;
    std::function<void(Behaviour&)> knob;
    std::vector<std::string> acks;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"bad at 2", [](Behaviour& b) { b.badAckAt = 2; }, {".", "!"}, kProceed},
      {"missing at 2", [](Behaviour& b) { b.missingAckAt = 2; }, {".", "", "."}, kSuccess},
      {"extra after 1", [](Behaviour& b) { b.extraAfterAckAt = 1; }, {".\n", ".", "."}, kSuccess},
      {"XOFF before the ack of 2", [](Behaviour& b) { b.xoffBeforeAckAt = 2; }, {".", "\x13.", "."}, kSuccess},
  };
  for (const auto& c : cases) {
    Behaviour beh;
    c.knob(beh);
    Bench b(beh);
    ASSERT_EQ(b.EnterFlash(), kPrompt);
    ASSERT_EQ(b.Erase(), kFile);
    std::vector<std::string> image(kImage.begin(), kImage.begin() + long(c.acks.size()));
    EXPECT_EQ(b.Stream(image), c.acks) << c.name;
    EXPECT_EQ(b.Read(), c.report) << c.name;
  }
}

// The XOFF goes out in one piece with the answer that the PC waits for
// before it writes again, ahead of it; the XON, when there is one, follows
// that long after the XOFF and leaves the exchange as it was.
TEST(SimModel, XoffAheadOfAnAcknowledgement) {
  for (Micros xon : {Micros(-1), 1500 * kMs}) {
    SCOPED_TRACE(xon);
    Behaviour beh;
    beh.xoffBeforeAckAt = 2;
    beh.xonAfterUs = xon;
    Bench b(beh);
    ASSERT_EQ(b.EnterFlash(), kPrompt);
    ASSERT_EQ(b.Erase(), "Send file:");
    EXPECT_EQ(b.Stream({kImage[0], kImage[1]}), std::vector<std::string>({".", "\x13."}));
    EXPECT_EQ(b.Read(5 * kSec), xon < 0 ? "" : "\x11");
    EXPECT_EQ(b.Stream({kImage[2]}), std::vector<std::string>{"."});
    EXPECT_EQ(b.Read(), kSuccess);

    auto toPc = b.unit.GetTranscript().Bursts(Dir::ToPc, 1 * kMs);
    ASSERT_GE(toPc.size(), 4u);
    EXPECT_EQ(toPc[3].bytes, "\x13.");
    if (xon >= 0) {
      ASSERT_GE(toPc.size(), 5u);
      EXPECT_EQ(toPc[4].bytes, "\x11");
      EXPECT_EQ(toPc[4].start - toPc[3].start, xon);
    }
  }
}

// A held acknowledgement goes only when released, a turnaround later, and
// only once: the next image is answered as usual.
TEST(SimModel, HeldAcknowledgementGoesWhenReleasedOnce) {
  class HoldEnv : public FakeEnv {
   public:
    int held = 0, released = 0;
    void Held() override { held++; }
    void Released() override { released++; }
  };
  Behaviour beh;
  beh.holdAckAt = 2;
  HoldEnv env;
  q482sim::Unit unit(env, beh);
  auto write = [&](const std::string& s) {
    for (char c : s) unit.Receive(uint8_t(c));
  };
  auto read = [&](Micros window) {
    env.RunUntil(env.now + window);
    std::string out;
    out.swap(env.sent);
    return out;
  };
  for (int image = 1; image <= 2; image++) {
    SCOPED_TRACE(image);
    for (char c : kEntry) {
      write(std::string(1, c));
      env.RunUntil(env.now + 10 * kMs);
    }
    ASSERT_EQ(read(10 * kSec), kPrompt);
    write("P");
    ASSERT_EQ(read(10 * kSec), kFile);
    write(kImage[0]);
    EXPECT_EQ(read(100 * kMs), ".");
    write(kImage[1]);
    if (image == 1) {
      EXPECT_EQ(read(60 * kSec), "") << "sent before it was released";
      EXPECT_EQ(env.held, 1);
      unit.Release();
      EXPECT_EQ(read(beh.turnaroundUs - 1), "");
      EXPECT_EQ(read(1), ".");
      EXPECT_EQ(env.released, 1);
    } else {
      EXPECT_EQ(read(100 * kMs), ".");
    }
    write(kImage[2]);
    EXPECT_EQ(read(100 * kMs), ".");
    EXPECT_EQ(read(10 * kSec), kSuccess);
  }
  EXPECT_EQ(env.held, 1);
  EXPECT_EQ(env.released, 1);
}

// A unit that gives up goes back to normal operation once the PC has said
// nothing for that long, in the middle of an image too; a silence just
// shorter changes nothing.
TEST(SimModel, GivesUpAfterTheSilenceItIsGiven) {
  for (Micros silence : {15 * kSec - 1, 15 * kSec}) {
    SCOPED_TRACE(silence);
    Behaviour beh;
    beh.giveUpAfterUs = 15 * kSec;
    Bench b(beh);
    ASSERT_EQ(b.EnterFlash(), kPrompt);
    ASSERT_EQ(b.Erase(), kFile);
    EXPECT_EQ(b.Stream({kImage[0]}), std::vector<std::string>{"."});
    b.Wait(silence - 100 * kMs);  // Stream already waited 100 ms
    const bool gaveUp = silence >= beh.giveUpAfterUs;
    EXPECT_EQ(b.unit.GetState(), gaveUp ? q482sim::State::Normal : q482sim::State::FlashImage);
    EXPECT_EQ(b.Stream({kImage[1]}), std::vector<std::string>{gaveUp ? "" : "."});
  }
}

TEST(SimModel, XoffAheadOfTheBanner) {
  for (Micros xon : {Micros(-1), 2000 * kMs}) {
    SCOPED_TRACE(xon);
    Behaviour beh;
    beh.xoffBeforeBanner = true;
    beh.xonAfterUs = xon;
    Bench b(beh);
    EXPECT_EQ(b.EnterConfig(), xon < 0 ? "\x13 Guru mode" : "\x13 Guru mode\x11");
    b.Write(kCommand);
    b.Wait(q482sim::kImageAfterCommandMs * kMs);
    b.Write(Joined(kImage));
    EXPECT_EQ(b.Read(), "pass");

    auto toPc = b.unit.GetTranscript().Bursts(Dir::ToPc, 1 * kMs);
    ASSERT_GE(toPc.size(), 1u);
    EXPECT_EQ(toPc[0].bytes, "\x13 Guru mode");
    EXPECT_EQ(toPc[0].start, 60 * kMs + 50 * kMs) << "the code's last byte, then the answer delay";
    if (xon >= 0) {
      ASSERT_GE(toPc.size(), 2u);
      EXPECT_EQ(toPc[1].bytes, "\x11");
      EXPECT_EQ(toPc[1].start - toPc[0].start, xon);
    }
  }
}

TEST(SimModel, ReportKinds) {
  struct Case {
    q482sim::Report kind;
    bool success, proceed;  // phrases within the text up to any zero byte
    long length;            // -1: any
  };
  const std::vector<Case> cases = {
      {q482sim::Report::Success, true, false, -1},     {q482sim::Report::Proceed, false, true, -1},
      {q482sim::Report::Both, true, true, -1},         {q482sim::Report::Neither, false, false, -1},
      {q482sim::Report::ZeroInside, false, false, -1}, {q482sim::Report::Long, false, false, 1100},
      {q482sim::Report::None, false, false, 0},
  };
  for (const auto& c : cases) {
    Behaviour beh;
    beh.report = c.kind;
    Bench b(beh);
    b.EnterFlash();
    b.Erase();
    b.Stream(kImage);
    std::string report = b.Read();
    if (c.length >= 0) {
      EXPECT_EQ(long(report.size()), c.length) << int(c.kind);
    }
    // What the PC sees: at most 1023 bytes, up to the first zero byte.
    std::string seen = report.substr(0, 1023).c_str();
    EXPECT_EQ(seen.find(q482sim::kSuccessPhrase) != std::string::npos, c.success) << int(c.kind);
    EXPECT_EQ(seen.find(q482sim::kProceedPhrase) != std::string::npos, c.proceed) << int(c.kind);
  }
  // A text of its own, which decides as its phrases do; a failed attempt
  // still asks to proceed.
  for (int failFirst : {0, 1}) {
    Behaviour own;
    own.reportText = "\r\nQ482 upgraded succesfully, r\xE9vision 3.03\r\n";
    own.failFirstAttempts = failFirst;
    Bench b(own);
    b.EnterFlash();
    b.Erase();
    b.Stream(kImage);
    EXPECT_EQ(b.Read(), failFirst ? q482sim::kProceedReport : own.reportText);
  }
  Behaviour exact;
  exact.report = q482sim::Report::Long;
  exact.longReportBytes = 1023;
  Bench b(exact);
  b.EnterFlash();
  b.Erase();
  b.Stream(kImage);
  std::string report = b.Read();
  EXPECT_EQ(report.size(), 1023u);
  EXPECT_EQ(report.substr(1023 - kSuccess.size()), kSuccess);
}

TEST(SimModel, FailedAttemptsThenRetrySucceeds) {
  Behaviour beh;
  beh.failFirstAttempts = 2;
  Bench b(beh);
  ASSERT_EQ(b.EnterFlash(), kPrompt);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(b.Erase(), kFile) << attempt;
    EXPECT_EQ(Joined(b.Stream(kImage)), "...");
    std::string report = b.Read();
    if (attempt < 3) {
      EXPECT_NE(report.find(q482sim::kProceedPhrase), std::string::npos);
      EXPECT_EQ(b.unit.GetState(), State::AwaitRetryP);
      // The PC answers with its own "P", pauses 3 s, then erases again.
      b.Write("P");
      EXPECT_EQ(b.Read(3 * kSec), "");
      EXPECT_EQ(b.unit.GetState(), State::LoaderPrompt);
    } else {
      EXPECT_EQ(report, kSuccess);
    }
  }
  EXPECT_EQ(b.unit.GetStats().erases, 3);
  EXPECT_EQ(b.unit.GetStats().attempts, 3);
  EXPECT_EQ(b.unit.GetStats().flashImagesOk, 1);
}

TEST(SimModel, AckFaultActsInItsAttemptOnly) {
  Behaviour beh;
  beh.badAckAt = 1;
  beh.faultAttempt = 1;
  Bench b(beh);
  b.EnterFlash();
  b.Erase();
  EXPECT_EQ(b.Stream({kImage[0]}), std::vector<std::string>{"!"});
  EXPECT_NE(b.Read().find(q482sim::kProceedPhrase), std::string::npos);
  b.Write("P");
  b.Wait(3 * kSec);
  ASSERT_EQ(b.Erase(), kFile);
  EXPECT_EQ(Joined(b.Stream(kImage)), "...");
  EXPECT_EQ(b.Read(), kSuccess);
}

TEST(SimModel, BadRecordFailsTheAttempt) {
  Bench b;
  b.EnterFlash();
  b.Erase();
  std::vector<std::string> image = kImage;
  image[1][5] = 'F';  // checksum no longer fits
  EXPECT_EQ(Joined(b.Stream(image)), "...");
  EXPECT_NE(b.Read().find(q482sim::kProceedPhrase), std::string::npos);
  EXPECT_EQ(b.unit.GetStats().badRecords, 1);
  EXPECT_EQ(b.unit.GetStats().flashImagesOk, 0);
}

TEST(SimModel, ChunksThatAreNotRecordsGetNoAnswer) {
  Bench b;
  b.EnterFlash();
  b.Erase();
  // A leading blank line, then a lone ":" (from "::"), then real records.
  EXPECT_EQ(b.Stream({"\r\n", ":"}), std::vector<std::string>({"", ""}));
  EXPECT_EQ(Joined(b.Stream(kImage)), "...");
  EXPECT_EQ(b.Read(), kSuccess);
  EXPECT_EQ(b.unit.GetStats().droppedRecords, 1);
  EXPECT_EQ(b.unit.GetStats().records, 3);
}

// The unit's timing (timing.h) as the unit judges it: the scripted PC keeps
// to the unit's number (taken), or falls 1 ms short of it (refused, noted,
// and what the unit does instead is what the PC sees). The held write: the
// PC kept a write that the XOFF held until an XON that came 1 ms within the
// limit (taken) or 1 ms past it (refused).
struct UnitTimingRow {
  const char* name;
  std::string (*exchange)(Bench& b, Micros shortBy);  // what the PC then reads
  std::string taken, refused;
};

std::string CodeBytes(Bench& b, const std::string& code, Micros shortBy) {
  for (char c : code) {
    b.Write(std::string(1, c));
    b.Wait(q482sim::kCodeByteGapMs * kMs - shortBy);
  }
  return b.Read();
}

std::string Configure(Bench& b, Micros commandShortBy, Micros imageShortBy) {
  b.WriteBytewise(kAccess.substr(0, kAccess.size() - 1));
  b.Write(kAccess.substr(kAccess.size() - 1));
  b.Wait(b.unit.GetBehaviour().answerDelayUs);  // the banner has just gone out
  std::string banner = b.Read(0);
  b.Wait(q482sim::kCommandAfterBannerMs * kMs - commandShortBy);
  b.Write(kCommand);
  b.Wait(q482sim::kImageAfterCommandMs * kMs - imageShortBy);
  b.Write(Joined(kImage));
  return banner + b.Read();
}

const UnitTimingRow kUnitTimingRows[] = {
    {"entry code byte gap", [](Bench& b, Micros s) { return CodeBytes(b, kEntry, s); }, kPrompt, ""},
    {"access code byte gap", [](Bench& b, Micros s) { return CodeBytes(b, kAccess, s); }, kBanner, ""},
    // Refused, the command leaves the shell as it was: the image is lines it
    // does not know.
    {"command after banner", [](Bench& b, Micros s) { return Configure(b, s, 0); }, kBanner + "pass", kBanner},
    {"image after command", [](Bench& b, Micros s) { return Configure(b, 0, s); }, kBanner + "pass", kBanner + "fail"},
    {"erase after retry",
     [](Bench& b, Micros s) {
       b.unit.GetBehaviour().failFirstAttempts = 1;
       b.EnterFlash();
       b.Erase();
       b.Stream(kImage);
       b.Read();
       b.Write("P");
       b.Wait(q482sim::kEraseAfterRetryMs * kMs - s);
       return b.Erase();
     },
     kFile, ""},
    {"held write ends",
     [](Bench& b, Micros s) {
       b.unit.GetBehaviour().xoffBeforeAckAt = 1;
       b.unit.GetBehaviour().xonAfterUs = q482sim::kHeldWriteEndsMs * kMs + 1 * kMs - s;
       b.EnterFlash();
       b.Erase();
       b.Write(kImage[0]);
       b.Wait(b.unit.GetBehaviour().xonAfterUs + b.unit.GetBehaviour().turnaroundUs);
       b.env.sent.clear();
       b.Write(kImage[1]);  // as the XON lets it go
       return b.Read(100 * kMs);
     },
     // 1 ms short of the row's XON is 1 ms within the limit.
     ".", "."},
};

void PrintTo(const UnitTimingRow& r, std::ostream* os) { *os << r.name; }

class SimUnitTiming : public ::testing::TestWithParam<UnitTimingRow> {};

TEST_P(SimUnitTiming, TakenAtTheUnitsNumberRefusedShortOfIt) {
  const UnitTimingRow& row = GetParam();
  for (Micros shortBy : {Micros(0), 1 * kMs}) {
    SCOPED_TRACE(shortBy);
    Bench b;
    std::string got = row.exchange(b, shortBy);
    // The held write is refused when the XON came late: with no shortfall.
    const bool refused = std::string(row.name) == "held write ends" ? shortBy == 0 : shortBy > 0;
    EXPECT_EQ(q482sim::Escape(got), q482sim::Escape(refused ? row.refused : row.taken));
    EXPECT_EQ(b.unit.GetStats().refusals, refused ? 1 : 0) << b.unit.GetTranscript().ToText();
    int noted = 0;
    for (const auto& n : b.unit.GetTranscript().Notes()) noted += n.text.rfind("refused: ", 0) == 0;
    EXPECT_EQ(noted, refused ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SimModel, SimUnitTiming, ::testing::ValuesIn(kUnitTimingRows),
                         q482test::RowName<UnitTimingRow>);

// Under Wine the unit's own process may take a byte in late, which shortens
// the gap after it: under a margin of 20 ms a pause 20 ms short is still
// taken, one more is not; and a code's gaps are judged together, refused
// only when most of them are short (by more than half the unit's gap).
TEST(SimModel, TimingMarginForgivesThatMuchOnly) {
  for (Micros shortBy : {20 * kMs, 21 * kMs}) {
    SCOPED_TRACE(shortBy);
    Behaviour beh;
    beh.timingMarginUs = 20 * kMs;
    Bench b(beh);
    EXPECT_EQ(Configure(b, shortBy, shortBy), shortBy <= 20 * kMs ? kBanner + "pass" : kBanner);
  }
  struct Code {
    std::vector<Micros> gaps;  // after each byte but the last
    bool heard;
  };
  const Micros g = q482sim::kCodeByteGapMs * kMs;
  const Code codes[] = {
      {{g, g, g, g, g, g}, true},
      {{g, g + 4 * kMs, g - 4 * kMs, g, g, g}, true},       // the third byte taken in 4 ms late
      {{g, 0, 2 * g, 0, 2 * g, g}, true},                   // two taken in together with the next
      {{g, 0, 2 * g, 0, 2 * g, 0}, true},                   // three
      {{0, 0, 0, 0, 0, 0}, false},                          // one write
      {{1 * kMs, 1 * kMs, 1 * kMs, g, g, g}, true},         // half of the gaps short
      {{1 * kMs, 1 * kMs, 1 * kMs, 1 * kMs, g, g}, false},  // most
      {{g / 2 - 1, g / 2 - 1, g / 2 - 1, g / 2 - 1, g, g}, false},
      {{g / 2, g / 2, g / 2, g / 2, g / 2, g / 2}, true},  // short by no more than half
  };
  for (const Code& c : codes) {
    SCOPED_TRACE(::testing::PrintToString(c.gaps));
    Behaviour beh;
    beh.timingMarginUs = 20 * kMs;
    Bench b(beh);
    for (size_t i = 0; i < kAccess.size(); i++) {
      b.Write(kAccess.substr(i, 1));
      if (i < c.gaps.size()) b.Wait(c.gaps[i]);
    }
    EXPECT_EQ(b.Read(), c.heard ? kBanner : "");
    EXPECT_EQ(b.unit.GetStats().refusals, c.heard ? 0 : 1);
  }
}

TEST(SimModel, PassKnobs) {
  const std::vector<std::pair<q482sim::PassReply, std::string>> cases = {{q482sim::PassReply::Pass, "pass"},
                                                                         {q482sim::PassReply::None, ""},
                                                                         {q482sim::PassReply::Wrong, "Pass"},
                                                                         {q482sim::PassReply::LastWrong, "pas?"}};
  for (const auto& [reply, text] : cases) {
    Behaviour beh;
    beh.pass = reply;
    Bench b(beh);
    b.EnterConfig();
    b.Write(kCommand);
    b.Wait(q482sim::kImageAfterCommandMs * kMs);
    b.Write(Joined(kImage));
    EXPECT_EQ(b.Read(), text);
  }
}

TEST(SimModel, CablePulled) {
  Behaviour beh;
  beh.pullAfterRecord = 2;
  Bench b(beh);
  b.EnterFlash();
  b.Erase();
  EXPECT_EQ(b.Stream(kImage), std::vector<std::string>({".", "", ""}));
  EXPECT_TRUE(b.env.pulled);
  EXPECT_EQ(b.unit.GetState(), State::Disconnected);
  EXPECT_EQ(b.EnterFlash(), "") << "deaf until the port is opened again";
  b.unit.Reset();
  EXPECT_EQ(b.EnterFlash(), kPrompt);

  Behaviour bytes;
  bytes.pullAfterBytes = 3;
  Bench c(bytes);
  c.WriteBytewise(kAccess);
  EXPECT_TRUE(c.env.pulled);
  EXPECT_EQ(c.Read(), "");
  // Bytes after the pull never reached the unit.
  EXPECT_EQ(c.unit.GetTranscript().Text(Dir::ToUnit), "_PI");
}

TEST(SimModel, StartsOverFromNormalOperation) {
  // A PC that starts a new handshake meets the unit as if it were idle.
  Bench b;
  ASSERT_EQ(b.EnterFlash(), kPrompt);
  EXPECT_EQ(b.EnterConfig(), kBanner);
  EXPECT_EQ(b.EnterFlash(), kPrompt);

  // Reset (the PC closed the port) drops pending output: no "Send file:".
  b.Write("P");
  b.Wait(500 * kMs);
  b.unit.Reset();
  EXPECT_EQ(b.Read(), "");
  EXPECT_EQ(b.unit.GetState(), State::Normal);
  b.Write("P");
  EXPECT_EQ(b.Read(), "") << "P means nothing in normal operation";

  // Q leaves the loader.
  ASSERT_EQ(b.EnterFlash(), kPrompt);
  b.Write("Q");
  EXPECT_EQ(b.unit.GetState(), State::Normal);
  EXPECT_EQ(b.Erase(), "");
}

TEST(SimModel, CodesAreConfigurable) {
  Behaviour beh;
  beh.flashEntryCode = "\x01"
                       "FLASH";
  beh.accessCode = "GURU";
  Bench b(beh);
  EXPECT_EQ(b.EnterFlash(), "") << "the usual code no longer works";
  b.WriteBytewise("\x01"
                  "FLASH");
  EXPECT_EQ(b.Read(), kPrompt);
  b.WriteBytewise("GURU");
  EXPECT_EQ(b.Read(), kBanner);
}

TEST(SimTranscript, BurstsSplitOnGapAndDirection) {
  q482sim::Transcript t;
  t.Add(0, Dir::ToUnit, 'a');
  t.Add(500, Dir::ToUnit, 'b');
  t.Add(2000, Dir::ToUnit, 'c');  // gap 1500 > 1000
  t.Add(2000, Dir::ToPc, '.');    // direction change
  t.Add(2100, Dir::ToUnit, 'd');
  auto bursts = t.Bursts(1000);
  ASSERT_EQ(bursts.size(), 4u);
  EXPECT_EQ(bursts[0].bytes, "ab");
  EXPECT_EQ(bursts[0].end, 500);
  EXPECT_EQ(bursts[1].bytes, "c");
  EXPECT_EQ(bursts[2].dir, Dir::ToPc);
  EXPECT_EQ(bursts[3].bytes, "d");
  EXPECT_EQ(t.Bursts(Dir::ToUnit, 5000).size(), 2u) << "the '.' still ends a run";
}

TEST(SimTranscript, EscapeRoundTrips) {
  const std::string raw("\xB5!Q\r\n\t\\\"\0x", 10);
  EXPECT_EQ(q482sim::Escape(raw), "\\xB5!Q\\r\\n\\t\\\\\\\"\\x00x");
  EXPECT_EQ(q482sim::Unescape(q482sim::Escape(raw)), raw);
  EXPECT_EQ(q482sim::Unescape("\\0\\x13"), std::string("\0\x13", 2));
}

// ---- q482sim on a real pseudo-terminal -------------------------------------

std::string ProgramPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string dir(self);
  dir.resize(dir.rfind('/'));
  return dir + "/../sim/q482sim";
}

// Reads until done(bytes) or the time is up.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done, int timeoutMs) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done(got)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) break;
    char buf[256];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}
std::string ReadCount(int fd, size_t n, int timeoutMs) {
  return ReadUntil(
      fd, [n](const std::string& s) { return s.size() >= n; }, timeoutMs);
}
std::string ReadTail(int fd, const std::string& tail, int timeoutMs) {
  return ReadUntil(
      fd,
      [&](const std::string& s) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
      },
      timeoutMs);
}
void Put(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }
void PutBytewise(int fd, const std::string& s) {
  for (char c : s) {
    Put(fd, std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
int OpenPort(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

TEST(SimProgram, RunsOnAPtyAcrossReopens) {
  const std::string exe = ProgramPath();
  ASSERT_EQ(access(exe.c_str(), X_OK), 0) << "q482sim not found at " << exe;
  char tmpl[] = "/tmp/q482sim_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, link = dir + "/com1", transcript = dir + "/transcript.txt";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--transcript", transcript.c_str(), "--erase-ms", "100",
          "--report-delay-ms", "50", "--timing-margin-ms", "20", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string banner = ReadTail(out[0], "\n", 5000);
  ASSERT_EQ(banner.rfind("PTY /dev/pts/", 0), 0u) << banner;
  std::string slave = banner.substr(4, banner.size() - 5);
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(slave, target);

  // A configuration reset as the PC makes it.
  int fd = OpenPort(link);
  ASSERT_GE(fd, 0);
  PutBytewise(fd, kAccess);
  EXPECT_EQ(ReadCount(fd, 10, 10000), kBanner);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Put(fd, kCommand);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const std::string& rec : kImage) Put(fd, rec);
  EXPECT_EQ(ReadCount(fd, 4, 10000), "pass");
  EXPECT_EQ(ReadCount(fd, 1, 300), "") << "nothing after pass";
  close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // Closing the port returns the unit to normal operation: the loader it was
  // left in does not take the next "P".
  fd = OpenPort(link);
  ASSERT_GE(fd, 0);
  PutBytewise(fd, kEntry);
  EXPECT_EQ(ReadTail(fd, kPrompt, 5000), kPrompt);
  close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fd = OpenPort(link);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Put(fd, "P");
  EXPECT_EQ(ReadCount(fd, 1, 400), "");

  // And a whole upgrade on the same process.
  PutBytewise(fd, kEntry);
  EXPECT_EQ(ReadTail(fd, kPrompt, 5000), kPrompt);
  Put(fd, "P");
  EXPECT_EQ(ReadTail(fd, kFile, 5000), kFile);
  for (const std::string& rec : kImage) {
    Put(fd, rec);
    EXPECT_EQ(ReadCount(fd, 1, 2000), ".");
  }
  EXPECT_EQ(ReadTail(fd, kSuccess, 5000), kSuccess);
  close(fd);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(out[0]);
  struct stat st;
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "link removed at exit";

  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  const std::string t = text.str();
  EXPECT_NE(t.find("unit>pc    10 \"" + kBanner + "\""), std::string::npos) << t;
  EXPECT_NE(t.find("unit>pc     4 \"pass\""), std::string::npos) << t;
  EXPECT_NE(t.find("note port closed"), std::string::npos) << t;
  EXPECT_NE(t.find("note port opened"), std::string::npos) << t;
  EXPECT_EQ(t.find("refused"), std::string::npos) << t;
  unlink(transcript.c_str());
  rmdir(dir.c_str());
}

}  // namespace

// The program against the unit's XOFF on the stand-in's line, as the fault
// matrix runs it under Wine: what the XOFF holds back, and for how long.
namespace q482test {
namespace {

using SimFlowControlRun = RunTest;

TEST_F(SimFlowControlRun, XoffAheadOfTheBannerHoldsEveryWriteOfAReset) {
  unit.GetBehaviour().xoffBeforeBanner = true;
  Screen s = Click(IDC_RESET_CONFIG);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, LoadText(IDS_ERR_TIMEOUT));
  EXPECT_EQ(s.result, "Process did not finish.");
  // Nothing after the code reached the unit: the command and the four
  // chunks each ended by the write time-out. Every chunk but the last (whose
  // "pass" check failed) still counted on the first line.
  EXPECT_EQ(ToUnit(), "_PIVOT!");
  EXPECT_EQ(s.activity, "Bytes Sent: 135 of 148");
  auto toPc = unit.GetTranscript().Bursts(q482sim::Dir::ToPc, 1 * kMs);
  ASSERT_EQ(toPc.size(), 1u);
  EXPECT_EQ(toPc[0].bytes, "\x13 Guru mode");
  // A pause, the command's write, a pause, four writes, the read for "pass".
  EXPECT_EQ(boxes[0].at - toPc[0].end,
            (kCommandPause + kWriteTotalTimeout + kCommandPause + 4 * kWriteTotalTimeout + kReadTotalTimeout) * kMs);
}

TEST_F(SimFlowControlRun, XonWithinTheWriteTimeOutLosesNothing) {
  unit.GetBehaviour().xoffBeforeAckAt = 2;
  unit.GetBehaviour().xonAfterUs = 1000 * kMs;
  op.answers = {IDYES};
  Screen s = Click(IDC_UPGRADE);
  EXPECT_EQ(s.result, "Process finished.");
  const std::string image = HexImage(6);
  EXPECT_EQ(ToUnit(), std::string("\xB5!QUIRK!", 8) + "P" + image) << "every byte once, in order";

  // Record 3, written as soon as record 2's "." was read, went out with the XON.
  const std::string record3 = image.substr(2 * 45, 45);
  Micros xoffAt = -1, xonAt = -1, record3At = -1;
  for (const q482sim::Burst& b : unit.GetTranscript().Bursts(1 * kMs)) {
    if (b.dir == q482sim::Dir::ToPc && b.bytes == "\x13.") xoffAt = b.start;
    if (b.dir == q482sim::Dir::ToPc && b.bytes == "\x11") xonAt = b.start;
    if (b.dir == q482sim::Dir::ToUnit && b.bytes == record3) record3At = b.start;
  }
  ASSERT_GE(xoffAt, 0);
  EXPECT_EQ(xonAt - xoffAt, 1000 * kMs);
  EXPECT_EQ(record3At, xonAt);
}

}  // namespace
}  // namespace q482test
