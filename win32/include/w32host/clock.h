// Virtual clock and scheduler of the host stand-in (test-facing).
// Single-threaded: whoever waits runs the due events itself.
#pragma once

#include <cstdint>
#include <functional>

namespace w32host {

using Micros = int64_t;  // virtual time in microseconds since Reset()

Micros Now();
inline int64_t NowMs() { return Now() / 1000; }

// Schedules fn at an absolute virtual time (clamped to Now()). Events due at
// the same time run in the order they were scheduled. Returns an id for Cancel.
uint64_t At(Micros when, std::function<void()> fn);
uint64_t After(Micros delay, std::function<void()> fn);
void Cancel(uint64_t id);

// Runs the earliest pending event, moving the clock to its time. False when
// no event is pending (the clock does not move).
bool RunNext();
// Runs every event due up to t, then leaves the clock at t.
void RunUntil(Micros t);
// Time of the earliest pending event, or -1.
Micros NextEventTime();

// Called when the program would wait forever (nothing pending, nothing
// signalled). The default prints a diagnostic and aborts; tests may install
// a handler that throws.
using DeadlockHandler = std::function<void(const char* where)>;
void SetDeadlockHandler(DeadlockHandler h);
[[noreturn]] void Deadlock(const char* where);

// Wall clock seen by GetSystemTime / GetSystemTimeAsFileTime / GetLocalTime:
// a base (seconds since 1970, UTC) plus virtual time. Tests may jump it.
void SetWallClock(int64_t unixSeconds);
// Steps the wall clock by this much from where it is now (negative: back),
// as a time sync or the operator setting the clock does; the tick count
// (GetTickCount) and virtual time do not move.
void StepWallClock(Micros by);

// A fresh platform for the next test: clock at 0, no events, every handle,
// window, port device, fault and operator forgotten.
void Reset();

}  // namespace w32host
