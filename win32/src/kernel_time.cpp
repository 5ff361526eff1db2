// Tick counts and the system time, all read off the virtual clock. The
// stand-in's time zone is UTC, so local time equals system time.
#include "kernel_private.h"

namespace w32host {
namespace {

// 2024-01-01 00:00:00 UTC: a fixed start so runs are repeatable.
const int64_t kDefaultWallBase = 1704067200;
int64_t g_wallBase = kDefaultWallBase;
// The base is taken at this virtual time, so jumping the wall clock later
// does not depend on how long the test has run.
Micros g_wallBaseAt = 0;
// Steps made since the base was set.
Micros g_wallStep = 0;

const int64_t kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970

// 100 ns ticks since 1601 for the current virtual instant.
uint64_t NowFileTicks() {
  const int64_t unixMicros = g_wallBase * 1000000 + (Now() - g_wallBaseAt) + g_wallStep;
  return static_cast<uint64_t>((unixMicros + kEpochDiff * 1000000) * 10);
}

}  // namespace

void SetWallClock(int64_t unixSeconds) {
  g_wallBase = unixSeconds;
  g_wallBaseAt = Now();
  g_wallStep = 0;
}

void StepWallClock(Micros by) { g_wallStep += by; }


namespace k {
void ResetTime() {
  g_wallBase = kDefaultWallBase;
  g_wallBaseAt = 0;
  g_wallStep = 0;
}
}  // namespace k

}  // namespace w32host

using namespace w32host;

DWORD WINAPI GetTickCount() {
  k::Count("GetTickCount");
  return static_cast<DWORD>(static_cast<uint64_t>(Now() / 1000));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  k::Count("GetSystemTimeAsFileTime");
  uint64_t t = NowFileTicks();
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(t);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
}
