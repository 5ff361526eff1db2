// The USB-serial adapter's receive latency timer of q482sim: when the unit's
// bytes reach the PC. Each case feeds bytes in at given times and asks, at
// given times, what has reached the PC by then.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "q482sim/latency.h"

namespace {

using q482sim::LatencyTimer;
using q482sim::Micros;

constexpr Micros kMs = 1000;

struct Step {
  Micros t;
  int arrive;         // bytes off the line at t (numbered on from 0)
  std::string taken;  // what the PC has, newly, by t (after the arrivals)
  Micros next;        // NextDelivery() after that
};

struct Case {
  const char* name;
  Micros latency;
  std::vector<Step> steps;
};

// Byte k is 'a' + k % 26, so a test sees which bytes came and in what order.
std::string Bytes(int from, int n) {
  std::string s;
  for (int k = from; k < from + n; ++k) s += char('a' + k % 26);
  return s;
}

TEST(LatencyTimerTest, DeliversWhenAPacketFillsOrThePeriodEnds) {
  const std::string p62 = Bytes(0, 62);
  const std::vector<Case> cases = {
      {"no adapter: at once", 0, {{5 * kMs, 3, "abc", -1}}},
      {"a byte waits for the end of the running period",
       16 * kMs,
       {{5 * kMs, 1, "", 16 * kMs}, {16 * kMs - 1, 0, "", 16 * kMs}, {16 * kMs, 0, "a", -1}}},
      // Idle, the timer keeps ticking: a byte at 40 ms leaves at the 48 ms tick,
      // not 16 ms after its arrival. This is a stop-and-wait "." after a record.
      {"an idle adapter ticks every period",
       16 * kMs,
       {{40 * kMs, 1, "", 48 * kMs}, {47 * kMs, 0, "", 48 * kMs}, {48 * kMs, 0, "a", -1}}},
      {"2 ms: the same byte leaves at the 42 ms tick",
       2 * kMs,
       {{41 * kMs + 300, 1, "", 42 * kMs}, {42 * kMs, 0, "a", -1}}},
      {"bytes of one period leave together, in order",
       16 * kMs,
       {{3 * kMs, 2, "", 16 * kMs}, {9 * kMs, 3, "", 16 * kMs}, {17 * kMs, 0, "abcde", -1}}},
      {"62 bytes leave at once and start a new period",
       16 * kMs,
       {{3 * kMs, 62, p62, -1},
        {4 * kMs, 1, "", 19 * kMs},
        {18 * kMs, 0, "", 19 * kMs},
        {19 * kMs, 0, Bytes(62, 1), -1}}},
      {"the 63rd byte waits", 16 * kMs, {{3 * kMs, 63, p62, 19 * kMs}, {19 * kMs, 0, Bytes(62, 1), -1}}},
      {"asked late: what left at a tick is there, nothing is lost",
       16 * kMs,
       {{1 * kMs, 1, "", 16 * kMs}, {20 * kMs, 1, "a", 32 * kMs}, {100 * kMs, 0, "b", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyTimer timer(c.latency);
    int fed = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "at " << s.t << " us");
      for (int k = 0; k < s.arrive; ++k, ++fed) timer.Arrive(s.t, uint8_t(Bytes(fed, 1)[0]));
      EXPECT_EQ(timer.Take(s.t), s.taken);
      EXPECT_EQ(timer.NextDelivery(), s.next);
    }
  }
}

}  // namespace
