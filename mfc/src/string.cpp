// CString and its printf-style formatting.
//
// The formatter is our own rather than the C library's: the wide printf of
// the Windows runtimes disagrees with C99 about what "%s" means, and here
// "%s" must be a TCHAR string in both builds.
#include <cstdio>

#include "mfccore.h"

namespace {

typedef std::basic_string<TCHAR> tstring;

// Only what the program and its tests format: "%d" with an optional width
// and zero flag, "%f" with an optional precision, "%s" (a TCHAR string in
// every build) and "%%". Anything else is copied as it stands.
void FormatInto(tstring& out, LPCTSTR fmt, va_list args) {
  if (fmt == NULL) return;
  for (LPCTSTR p = fmt; *p; ++p) {
    if (*p != _T('%')) {
      out += *p;
      continue;
    }
    LPCTSTR start = p++;
    bool zero = false;
    if (*p == _T('0')) {
      zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= _T('0') && *p <= _T('9')) width = width * 10 + (*p++ - _T('0'));
    int precision = -1;
    if (*p == _T('.')) {
      precision = 0;
      for (++p; *p >= _T('0') && *p <= _T('9'); ++p) precision = precision * 10 + (*p - _T('0'));
    }
    tstring body;
    switch (*p) {
      case _T('%'): body = _T("%"); break;
      case _T('d'): {
        int v = va_arg(args, int);
        unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
          body.insert(body.begin(), static_cast<TCHAR>(_T('0') + mag % 10));
          mag /= 10;
        } while (mag != 0);
        if (v < 0) body.insert(body.begin(), _T('-'));
        break;
      }
      case _T('f'): {
        // Through the C library in narrow form, where all runtimes agree.
        char buf[352];
        int n = std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, va_arg(args, double));
        for (int i = 0; i < n && i < static_cast<int>(sizeof buf) - 1; ++i) body += static_cast<TCHAR>(buf[i]);
        break;
      }
      case _T('s'): {
        LPCTSTR v = va_arg(args, LPCTSTR);
        body = v != NULL ? v : _T("(null)");
        break;
      }
      default:
        out.append(start, static_cast<size_t>(p - start) + (*p ? 1 : 0));
        if (!*p) return;
        continue;
    }
    if (static_cast<int>(body.size()) < width) {
      size_t fill = static_cast<size_t>(width) - body.size();
      if (zero && *p == _T('d'))
        body.insert(body[0] == _T('-') ? 1 : 0, fill, _T('0'));
      else
        body.insert(0, fill, _T(' '));
    }
    out += body;
  }
}

}  // namespace

CString::CString(LPCTSTR psz) {
  if (psz != NULL && IS_INTRESOURCE(psz))
    LoadString(LOWORD(reinterpret_cast<ULONG_PTR>(psz)));
  else if (psz != NULL)
    m_str.assign(psz);
}

CString::CString(LPCTSTR pch, int nLength) {
  if (pch != NULL && nLength > 0) m_str.assign(pch, static_cast<size_t>(nLength));
}

CString& CString::operator=(LPCTSTR psz) {
  if (psz == NULL)
    m_str.clear();
  else
    m_str.assign(psz);  // assign copes with psz pointing into m_str
  return *this;
}

CString& CString::operator=(TCHAR ch) {
  m_str.assign(1, ch);
  return *this;
}

CString& CString::operator+=(LPCTSTR psz) {
  if (psz != NULL) m_str.append(psz);
  return *this;
}

CString CString::Left(int nCount) const {
  if (nCount <= 0) return CString();
  if (static_cast<size_t>(nCount) >= m_str.size()) return *this;
  return CString(m_str.data(), nCount);
}

CString CString::Mid(int nFirst) const {
  if (nFirst < 0) nFirst = 0;
  if (nFirst >= GetLength()) return CString();
  return CString(m_str.data() + nFirst, GetLength() - nFirst);
}

LPTSTR CString::GetBuffer(int nMinBufLength) {
  if (nMinBufLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufLength));
  return &m_str[0];
}

void CString::ReleaseBuffer(int nNewLength) {
  if (nNewLength < 0) {
    nNewLength = static_cast<int>(std::char_traits<TCHAR>::length(m_str.c_str()));
  }
  if (static_cast<size_t>(nNewLength) > m_str.size()) nNewLength = GetLength();
  m_str.resize(static_cast<size_t>(nNewLength));
}

BOOL CString::LoadString(UINT nID) {
  // The table's entries can be longer than any first guess: grow until
  // the text fits with room to spare.
  for (int size = 256; size <= 65536; size *= 2) {
    tstring buf(static_cast<size_t>(size), _T('\0'));
    int n = ::LoadString(AfxGetResourceHandle(), nID, &buf[0], size);
    if (n <= 0) {
      m_str.clear();
      return FALSE;
    }
    if (n < size - 1) {
      m_str.assign(buf.data(), static_cast<size_t>(n));
      return TRUE;
    }
  }
  return FALSE;
}

void CString::FormatArgs(LPCTSTR pszFormat, ...) {
  tstring out;
  va_list args;
  va_start(args, pszFormat);
  FormatInto(out, pszFormat, args);
  va_end(args);
  m_str.swap(out);
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, LPCTSTR b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(LPCTSTR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}

bool operator==(const CString& a, LPCTSTR b) { return std::basic_string<TCHAR>(a) == (b ? b : _T("")); }
bool operator==(const CString& a, const CString& b) { return a == static_cast<LPCTSTR>(b); }
bool operator==(LPCTSTR a, const CString& b) { return b == a; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCTSTR b) { return !(a == b); }
bool operator!=(LPCTSTR a, const CString& b) { return !(a == b); }
