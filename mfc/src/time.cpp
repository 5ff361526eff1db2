// CTime and CTimeSpan: whole seconds, read from the system clock.
#include "mfccore.h"

CString CTimeSpan::Format(LPCTSTR pszFormat) const {
  CString out;
  if (pszFormat == NULL) return out;
  for (LPCTSTR p = pszFormat; *p; ++p) {
    if (*p != _T('%') || p[1] == 0) {
      out += *p;
      continue;
    }
    CString part;
    switch (*++p) {
      case _T('H'): part.Format(_T("%02d"), static_cast<int>(GetHours())); break;
      case _T('M'): part.Format(_T("%02d"), static_cast<int>(GetMinutes())); break;
      case _T('S'): part.Format(_T("%02d"), static_cast<int>(GetSeconds())); break;
      default:  // not ours: keep it as written
        part = _T("%");
        part += *p;
        break;
    }
    out += part;
  }
  return out;
}

CTime CTime::GetCurrentTime() {
  // FILETIME counts 100 ns since 1601; 11644473600 s separate 1601 and 1970.
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return CTime(static_cast<LONGLONG>(ticks / 10000000ULL) - 11644473600LL);
}
