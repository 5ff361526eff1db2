// The progress display while the wall clock is set back or forward in the
// middle of a stream (a first time sync after a flat clock battery, the
// operator setting the clock): set back, the display goes on exactly as
// undisturbed, changing once a second; set forward, the elapsed time moves
// with the clock.
#include <cstdio>

#include "row_name.h"
#include "run_support.h"

namespace q482test {
namespace {

const Micros kSecond = 1000 * kMs;
const Micros kHour = 3600 * kSecond;

// What the three lines and the bar showed together, each combination once,
// in order.
struct Shown {
  std::string sent, elapsed, rate;
  int bar = -1;
  bool operator==(const Shown& o) const {
    return sent == o.sent && elapsed == o.elapsed && rate == o.rate && bar == o.bar;
  }
};

void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{" << s.sent << " | " << s.elapsed << " | " << s.rate << " | bar " << s.bar << "}";
}

// The image: 12 records of 45 bytes and the end record of 13, 553 bytes,
// 2 steps of the bar.
const int kRecords = 12;
const int kImageBytes = 45 * kRecords + 13;

struct ClockRow {
  const char* name;
  // The wall clock is stepped by these, each as the first byte of record k
  // (counted from 1) reaches the unit: {k, step}.
  std::vector<std::pair<int, Micros>> steps;
  // What the display must show: from the chunk of record aheadFrom on, the
  // elapsed time is this many seconds ahead of the stream's own (0: never).
  int aheadFrom;
  int aheadSeconds;
};

// The unit answers every record a second after its line end, so chunk k
// (the last one, the end record, always shows) is shown at k seconds, with
// the bytes so far, and a rate of the bytes before the chunk over the
// seconds shown; the bar stands at the bytes before the chunk in steps of
// 256 bytes.
std::vector<Shown> Expected(const ClockRow& row) {
  std::vector<Shown> out;
  for (int k = 1; k <= kRecords + 1; k++) {
    const int before = 45 * (k - 1);
    const int sent = k <= kRecords ? 45 * k : kImageBytes;
    const int elapsed = k + (row.aheadFrom > 0 && k >= row.aheadFrom ? row.aheadSeconds : 0);
    char text[128];
    Shown s;
    std::snprintf(text, sizeof text, "Bytes Sent: %d of %d", sent, kImageBytes);
    s.sent = text;
    std::snprintf(text, sizeof text, "Elapsed Time: %02d:%02d:%02d", elapsed / 3600 % 24, elapsed / 60 % 60,
                  elapsed % 60);
    s.elapsed = text;
    std::snprintf(text, sizeof text, "Overall Rate: %.1f bytes/second", double(before) / elapsed);
    s.rate = text;
    s.bar = before >> 8;
    out.push_back(s);
  }
  return out;
}

const int kHourS = 3600;

const ClockRow kRows[] = {
    {"undisturbed", {}, 0, 0},
    // Set back 2 s into the stream: nothing the operator sees differs.
    {"set back an hour", {{3, -kHour}}, 0, 0},
    {"set back two seconds", {{3, -2 * kSecond}}, 0, 0},
    {"set back a day, twice", {{2, -24 * kHour}, {5, -24 * kHour}}, 0, 0},
    // Set back and then corrected: the clock is right again, and so is the
    // elapsed time.
    {"set back an hour, then forward an hour", {{3, -kHour}, {5, kHour}}, 0, 0},
    // Forward: the elapsed time moves with the clock.
    {"set forward an hour", {{3, kHour}}, 3, kHourS},
    // Set forward and then back: the elapsed time never goes back.
    {"set forward an hour, then back an hour", {{3, kHour}, {5, -kHour}}, 3, kHourS},
};

class WallClockStep : public RunTest, public ::testing::WithParamInterface<ClockRow> {};

void PrintTo(const ClockRow& row, std::ostream* os) { *os << row.name; }

TEST_P(WallClockStep, DisplayGoesOn) {
  const ClockRow& row = GetParam();
  WriteFile(dir + "/Z0_303.hex", HexImage(kRecords));
  unit.GetBehaviour().turnaroundUs = kSecond;
  op.answers = {IDYES};
  int records = 0;
  bool streaming = false;
  onByte = [&](uint8_t b) {
    if (b == 'P') streaming = true;
    if (!streaming || b != ':') return;
    ++records;
    for (const auto& step : row.steps)
      if (step.first == records) w32host::StepWallClock(step.second);
  };
  Screen end = Click(IDC_UPGRADE);
  onByte = nullptr;
  ASSERT_EQ(end.result, "Process finished.");

  std::vector<Shown> shown;
  for (const Sample& x : samples) {
    if (x.screen.activity.rfind("Bytes Sent: ", 0) != 0) continue;
    Shown now{x.screen.activity, x.screen.elapsed, x.screen.rate, x.screen.progressPos};
    if (shown.empty() || !(shown.back() == now)) shown.push_back(now);
  }
  EXPECT_EQ(shown, Expected(row));
}

INSTANTIATE_TEST_SUITE_P(Statistics, WallClockStep, ::testing::ValuesIn(kRows), RowName<ClockRow>);

}  // namespace
}  // namespace q482test
