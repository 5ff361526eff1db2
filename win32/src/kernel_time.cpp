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

const int64_t kEpochDiff = 11644473600LL;  // seconds from 1601 to 1970
const int64_t kTicksPerSecond = 10000000LL; // FILETIME: 100 ns ticks

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 100 ns ticks since 1601 for the current virtual instant.
uint64_t NowFileTicks() {
  const int64_t unixMicros = g_wallBase * 1000000 + (Now() - g_wallBaseAt);
  return static_cast<uint64_t>((unixMicros + kEpochDiff * 1000000) * 10);
}

void TicksToSystemTime(uint64_t ticks, SYSTEMTIME* st) {
  const uint64_t secs = ticks / kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(secs / 86400);
  const uint64_t rem = secs % 86400;
  // Day 0 of FILETIME is 1601-01-01, a Monday.
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kEpochDiff / 86400, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  st->wHour = static_cast<WORD>(rem / 3600);
  st->wMinute = static_cast<WORD>(rem % 3600 / 60);
  st->wSecond = static_cast<WORD>(rem % 60);
  st->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
}

}  // namespace

void SetWallClock(int64_t unixSeconds) {
  g_wallBase = unixSeconds;
  g_wallBaseAt = Now();
}

int64_t WallClockSeconds() { return g_wallBase + (Now() - g_wallBaseAt) / 1000000; }

namespace k {
void ResetTime() {
  g_wallBase = kDefaultWallBase;
  g_wallBaseAt = 0;
}
}  // namespace k

}  // namespace w32host

using namespace w32host;

DWORD WINAPI GetTickCount() {
  k::Count("GetTickCount");
  return static_cast<DWORD>(static_cast<uint64_t>(Now() / 1000));
}

ULONGLONG WINAPI GetTickCount64() {
  k::Count("GetTickCount64");
  return static_cast<ULONGLONG>(Now() / 1000);
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  k::Count("QueryPerformanceCounter");
  if (!lpPerformanceCount) {
    k::SetError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = Now() * 10;  // 10 MHz, as current Windows reports
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  k::Count("QueryPerformanceFrequency");
  if (!lpFrequency) {
    k::SetError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = 10000000;
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  k::Count("GetSystemTimeAsFileTime");
  uint64_t t = NowFileTicks();
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(t);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  k::Count("GetSystemTime");
  TicksToSystemTime(NowFileTicks(), lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  k::Count("GetLocalTime");
  TicksToSystemTime(NowFileTicks(), lpSystemTime);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  k::Count("FileTimeToSystemTime");
  uint64_t t = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
  if (t > 0x7FFFFFFFFFFFFFFFULL) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TicksToSystemTime(t, lpSystemTime);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME lpFileTime) {
  k::Count("SystemTimeToFileTime");
  // wDayOfWeek is ignored, as documented.
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochDiff / 86400;
  uint64_t secs = static_cast<uint64_t>(days) * 86400 + st->wHour * 3600u + st->wMinute * 60u + st->wSecond;
  uint64_t t = secs * kTicksPerSecond + st->wMilliseconds * 10000ull;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(t);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  k::Count("FileTimeToLocalFileTime");
  *lpLocalFileTime = *lpFileTime;
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  k::Count("LocalFileTimeToFileTime");
  *lpFileTime = *lpLocalFileTime;
  return TRUE;
}
