// CString and its printf-style formatting.
//
// The formatter is our own rather than the C library's: the wide printf of
// the Windows runtimes disagrees with C99 about what "%s" means, and here
// "%s" must be a TCHAR string in both builds. Only floating-point numbers
// go through the C library, in narrow form, where all runtimes agree.
#include <cstdio>
#include <cstring>

#include "mfccore.h"

namespace {

typedef std::basic_string<TCHAR> tstring;

size_t TLen(LPCTSTR p) { return p ? std::char_traits<TCHAR>::length(p) : 0; }

// A char string into TCHARs: UTF-8 stays as it is on the host; on Windows
// each byte becomes one character (the program passes ASCII only).
void AppendNarrow(tstring& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out += static_cast<TCHAR>(static_cast<unsigned char>(s[i]));
}

// A wchar_t string into TCHARs: on the host it becomes UTF-8.
void AppendWide(tstring& out, const wchar_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (sizeof(TCHAR) == sizeof(wchar_t)) {
      out += static_cast<TCHAR>(s[i]);
      continue;
    }
    unsigned long c = static_cast<unsigned long>(s[i]);
    if (c < 0x80) {
      out += static_cast<TCHAR>(c);
    } else if (c < 0x800) {
      out += static_cast<TCHAR>(0xC0 | (c >> 6));
      out += static_cast<TCHAR>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<TCHAR>(0xE0 | (c >> 12));
      out += static_cast<TCHAR>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<TCHAR>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<TCHAR>(0xF0 | (c >> 18));
      out += static_cast<TCHAR>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<TCHAR>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<TCHAR>(0x80 | (c & 0x3F));
    }
  }
}

struct Conversion {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;
};

void Pad(tstring& out, int n, TCHAR ch) {
  if (n > 0) out.append(static_cast<size_t>(n), ch);
}

// body is the converted text; prefix a sign or "0x" that zero padding goes
// after.
void Emit(tstring& out, const Conversion& sp, const tstring& prefix, const tstring& body, bool zeroPad) {
  int len = static_cast<int>(prefix.size() + body.size());
  int fill = sp.width - len;
  if (sp.left) {
    out += prefix;
    out += body;
    Pad(out, fill, _T(' '));
  } else if (zeroPad) {
    out += prefix;
    Pad(out, fill, _T('0'));
    out += body;
  } else {
    Pad(out, fill, _T(' '));
    out += prefix;
    out += body;
  }
}

void EmitInteger(tstring& out, const Conversion& sp, unsigned long long value, bool negative, unsigned base, bool upper,
                 bool isSigned) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  TCHAR buf[72];
  int n = 0;
  while (value != 0) {
    buf[n++] = static_cast<TCHAR>(digits[value % base]);
    value /= base;
  }
  tstring body;
  int minDigits = sp.precision < 0 ? 1 : sp.precision;
  for (int i = n; i < minDigits; ++i) body += _T('0');
  while (n > 0) body += buf[--n];
  if (base == 8 && sp.alt && (body.empty() || body[0] != _T('0'))) body.insert(body.begin(), _T('0'));

  tstring prefix;
  if (isSigned) {
    if (negative)
      prefix = _T("-");
    else if (sp.plus)
      prefix = _T("+");
    else if (sp.space)
      prefix = _T(" ");
  }
  if (base == 16 && sp.alt && !body.empty() && body != _T("0")) prefix += upper ? _T("0X") : _T("0x");
  // A precision turns zero padding off for integers, as in C.
  Emit(out, sp, prefix, body, sp.zero && !sp.left && sp.precision < 0);
}

void EmitString(tstring& out, const Conversion& sp, const tstring& s) {
  tstring body = s;
  if (sp.precision >= 0 && body.size() > static_cast<size_t>(sp.precision)) body.resize(static_cast<size_t>(sp.precision));
  Emit(out, sp, tstring(), body, false);
}

void EmitDouble(tstring& out, const Conversion& sp, double value, char conv) {
  char fmt[32];
  int n = 0;
  fmt[n++] = '%';
  if (sp.left) fmt[n++] = '-';
  if (sp.plus) fmt[n++] = '+';
  if (sp.space) fmt[n++] = ' ';
  if (sp.zero) fmt[n++] = '0';
  if (sp.alt) fmt[n++] = '#';
  fmt[n++] = '*';
  fmt[n++] = '.';
  fmt[n++] = '*';
  fmt[n++] = conv;
  fmt[n] = 0;
  int precision = sp.precision < 0 ? 6 : sp.precision;
  int need = std::snprintf(nullptr, 0, fmt, sp.width, precision, value);
  if (need < 0) return;
  std::string buf(static_cast<size_t>(need) + 1, '\0');
  std::snprintf(&buf[0], buf.size(), fmt, sp.width, precision, value);
  AppendNarrow(out, buf.data(), static_cast<size_t>(need));
}

enum class Len { none, hh, h, l, ll, j, z, t, L };

void FormatInto(tstring& out, LPCTSTR fmt, va_list args) {
  if (fmt == NULL) return;
  for (LPCTSTR p = fmt; *p; ++p) {
    if (*p != _T('%')) {
      out += *p;
      continue;
    }
    LPCTSTR start = p++;
    if (*p == _T('%')) {
      out += _T('%');
      continue;
    }
    Conversion sp;
    for (;; ++p) {
      if (*p == _T('-'))
        sp.left = true;
      else if (*p == _T('+'))
        sp.plus = true;
      else if (*p == _T(' '))
        sp.space = true;
      else if (*p == _T('0'))
        sp.zero = true;
      else if (*p == _T('#'))
        sp.alt = true;
      else
        break;
    }
    if (*p == _T('*')) {
      sp.width = va_arg(args, int);
      if (sp.width < 0) {
        sp.left = true;
        sp.width = -sp.width;
      }
      ++p;
    } else {
      while (*p >= _T('0') && *p <= _T('9')) sp.width = sp.width * 10 + (*p++ - _T('0'));
    }
    if (*p == _T('.')) {
      ++p;
      sp.precision = 0;
      if (*p == _T('*')) {
        sp.precision = va_arg(args, int);
        if (sp.precision < 0) sp.precision = -1;
        ++p;
      } else {
        while (*p >= _T('0') && *p <= _T('9')) sp.precision = sp.precision * 10 + (*p++ - _T('0'));
      }
    }
    Len len = Len::none;
    if (*p == _T('h')) {
      ++p;
      len = Len::h;
      if (*p == _T('h')) {
        ++p;
        len = Len::hh;
      }
    } else if (*p == _T('l')) {
      ++p;
      len = Len::l;
      if (*p == _T('l')) {
        ++p;
        len = Len::ll;
      }
    } else if (*p == _T('w')) {
      ++p;
      len = Len::l;
    } else if (*p == _T('I')) {
      // I64, I32, and I alone for a pointer-sized integer.
      if (p[1] == _T('6') && p[2] == _T('4')) {
        p += 3;
        len = Len::ll;
      } else if (p[1] == _T('3') && p[2] == _T('2')) {
        p += 3;
      } else {
        ++p;
        len = Len::z;
      }
    } else if (*p == _T('j')) {
      ++p;
      len = Len::j;
    } else if (*p == _T('z')) {
      ++p;
      len = Len::z;
    } else if (*p == _T('t')) {
      ++p;
      len = Len::t;
    } else if (*p == _T('L')) {
      ++p;
      len = Len::L;
    }

    TCHAR conv = *p;
    switch (conv) {
      case _T('d'):
      case _T('i'): {
        long long v;
        switch (len) {
          case Len::hh: v = static_cast<signed char>(va_arg(args, int)); break;
          case Len::h: v = static_cast<short>(va_arg(args, int)); break;
          case Len::l: v = va_arg(args, long); break;
          case Len::ll: v = va_arg(args, long long); break;
          case Len::j: v = va_arg(args, intmax_t); break;
          case Len::z:
          case Len::t: v = va_arg(args, ptrdiff_t); break;
          default: v = va_arg(args, int); break;
        }
        unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        EmitInteger(out, sp, mag, v < 0, 10, false, true);
        break;
      }
      case _T('u'):
      case _T('x'):
      case _T('X'):
      case _T('o'): {
        unsigned long long v;
        switch (len) {
          case Len::hh: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Len::h: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Len::l: v = va_arg(args, unsigned long); break;
          case Len::ll: v = va_arg(args, unsigned long long); break;
          case Len::j: v = va_arg(args, uintmax_t); break;
          case Len::z:
          case Len::t: v = va_arg(args, size_t); break;
          default: v = va_arg(args, unsigned); break;
        }
        unsigned base = conv == _T('u') ? 10 : conv == _T('o') ? 8 : 16;
        EmitInteger(out, sp, v, false, base, conv == _T('X'), false);
        break;
      }
      case _T('p'): {
        Conversion ps = sp;
        ps.alt = true;
        EmitInteger(out, ps, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, false, false);
        break;
      }
      case _T('c'):
      case _T('C'): {
        // Widths as for strings below.
        int ch = va_arg(args, int);
        bool narrow = len == Len::h || (len != Len::l && (conv == _T('C')) == (sizeof(TCHAR) == sizeof(wchar_t)));
        tstring s;
        if (narrow) {
          char c = static_cast<char>(ch);
          AppendNarrow(s, &c, 1);
        } else {
          wchar_t w = static_cast<wchar_t>(ch);
          AppendWide(s, &w, 1);
        }
        EmitString(out, sp, s);
        break;
      }
      case _T('s'):
      case _T('S'): {
        // "%s" is the build's own width; "%S" the other one, as the
        // Windows runtime has it; "hs" and "ls" name the width outright.
        bool wantNarrow, wantWide;
        if (len == Len::h) {
          wantNarrow = true;
          wantWide = false;
        } else if (len == Len::l) {
          wantNarrow = false;
          wantWide = true;
        } else if (conv == _T('S')) {
          wantNarrow = sizeof(TCHAR) == sizeof(wchar_t);
          wantWide = !wantNarrow;
        } else {
          wantNarrow = sizeof(TCHAR) == sizeof(char);
          wantWide = !wantNarrow;
        }
        tstring s;
        if (wantNarrow) {
          const char* a = va_arg(args, const char*);
          if (!a) a = "(null)";
          size_t n = std::strlen(a);
          if (sp.precision >= 0 && n > static_cast<size_t>(sp.precision)) n = static_cast<size_t>(sp.precision);
          AppendNarrow(s, a, n);
        } else if (wantWide) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          if (!w) w = L"(null)";
          size_t n = std::char_traits<wchar_t>::length(w);
          if (sp.precision >= 0 && n > static_cast<size_t>(sp.precision)) n = static_cast<size_t>(sp.precision);
          AppendWide(s, w, n);
        }
        EmitString(out, sp, s);
        break;
      }
      case _T('f'):
      case _T('F'):
      case _T('e'):
      case _T('E'):
      case _T('g'):
      case _T('G'):
      case _T('a'):
      case _T('A'): {
        double v = len == Len::L ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
        EmitDouble(out, sp, v, static_cast<char>(conv));
        break;
      }
      case _T('n'):
        (void)va_arg(args, int*);  // never written: no use, and a known hazard
        break;
      default:
        // Not a conversion we know: copy it as it stands.
        out.append(start, static_cast<size_t>(p - start) + (*p ? 1 : 0));
        if (!*p) return;
        break;
    }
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

CString::CString(TCHAR ch, int nRepeat) {
  if (nRepeat > 0) m_str.assign(static_cast<size_t>(nRepeat), ch);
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

int CString::Compare(LPCTSTR psz) const { return m_str.compare(psz ? psz : _T("")); }

int CString::Find(TCHAR ch, int nStart) const {
  if (nStart < 0) nStart = 0;
  if (static_cast<size_t>(nStart) >= m_str.size()) return -1;
  size_t pos = m_str.find(ch, static_cast<size_t>(nStart));
  return pos == tstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(LPCTSTR pszSub, int nStart) const {
  if (pszSub == NULL) return -1;
  if (nStart < 0) nStart = 0;
  if (static_cast<size_t>(nStart) > m_str.size()) return -1;
  size_t pos = m_str.find(pszSub, static_cast<size_t>(nStart));
  return pos == tstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Replace(LPCTSTR pszOld, LPCTSTR pszNew) {
  size_t oldLen = TLen(pszOld);
  if (oldLen == 0) return 0;
  tstring repl = pszNew ? pszNew : _T("");
  int count = 0;
  size_t pos = 0;
  while ((pos = m_str.find(pszOld, pos, oldLen)) != tstring::npos) {
    m_str.replace(pos, oldLen, repl);
    pos += repl.size();
    ++count;
  }
  return count;
}

CString CString::Left(int nCount) const {
  if (nCount <= 0) return CString();
  if (static_cast<size_t>(nCount) >= m_str.size()) return *this;
  return CString(m_str.data(), nCount);
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
  if (nFirst < 0) nFirst = 0;
  if (nCount < 0) nCount = 0;
  int len = GetLength();
  if (nFirst >= len) return CString();
  if (nCount > len - nFirst) nCount = len - nFirst;
  return CString(m_str.data() + nFirst, nCount);
}

CString CString::Right(int nCount) const {
  if (nCount <= 0) return CString();
  int len = GetLength();
  if (nCount >= len) return *this;
  return CString(m_str.data() + (len - nCount), nCount);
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

LPTSTR CString::GetBufferSetLength(int nNewLength) {
  if (nNewLength < 0) nNewLength = 0;
  m_str.resize(static_cast<size_t>(nNewLength));
  return &m_str[0];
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

void CString::FormatV(LPCTSTR pszFormat, va_list args) {
  tstring out;
  va_list copy;
  va_copy(copy, args);
  FormatInto(out, pszFormat, copy);
  va_end(copy);
  m_str.swap(out);
}

void CString::FormatArgs(LPCTSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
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
CString operator+(const CString& a, TCHAR b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(TCHAR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
bool operator==(LPCTSTR a, const CString& b) { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, LPCTSTR b) { return !(a == b); }
bool operator!=(LPCTSTR a, const CString& b) { return !(a == b); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }

void AFXAPI AfxFormatString1(CString& rString, UINT nIDS, LPCTSTR lpsz1) {
  CString text;
  text.LoadString(nIDS);
  text.Replace(_T("%1"), lpsz1 ? lpsz1 : _T(""));
  rString = text;
}
