// Text helpers: code-page conversion (UTF-8 only), lstr* and profile files.
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_private.h"

namespace w32host::k {
namespace {

bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == CP_UTF8; }

// Decodes one UTF-8 sequence at s[i..n); returns the code point or -1 for
// an invalid sequence, advancing i past what was consumed.
long DecodeUtf8(const unsigned char* s, int n, int& i) {
  unsigned char c = s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  long cp;
  long min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  int j = 1;
  for (; j < len; ++j) {
    if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
    cp = (cp << 6) | (s[i + j] & 0x3F);
  }
  if (j < len) {
    i += j;
    return -1;
  }
  i += len;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

void EncodeUtf8(unsigned long cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int FoldCompare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// ---- profile files

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool ReadProfile(const std::string& path, std::vector<Section>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream lines(text);
  std::string line;
  Section* cur = nullptr;
  while (std::getline(lines, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      out.push_back(Section{Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      cur = &out.back();
      continue;
    }
    if (!cur) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string value = Trim(t.substr(eq + 1));
    // One pair of enclosing quotes is dropped.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    cur->entries.emplace_back(Trim(t.substr(0, eq)), value);
  }
  return true;
}

std::string ProfilePath(const char* name) {
  std::string n = name ? name : "";
  if (n.find_first_of("\\/") != std::string::npos) return HostPath(n);
  return WindowsDirectory() + "/" + n;
}

const Section* FindSection(const std::vector<Section>& secs, const char* name) {
  for (const Section& s : secs) {
    if (FoldCompare(s.name.c_str(), name) == 0) return &s;
  }
  return nullptr;
}

// Copies one string the way GetPrivateProfileString does.
DWORD CopyString(const std::string& s, char* buf, DWORD size) {
  if (!buf || size == 0) return 0;
  DWORD n = static_cast<DWORD>(s.size()) < size - 1 ? static_cast<DWORD>(s.size()) : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  return n;
}

// Copies a list of names, each terminated, with a final extra terminator.
DWORD CopyList(const std::vector<std::string>& names, char* buf, DWORD size) {
  if (!buf || size == 0) return 0;
  if (size == 1) {
    buf[0] = 0;
    return 0;
  }
  std::string all;
  for (const std::string& n : names) {
    all += n;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buf, all.data(), all.size());
    buf[all.size()] = 0;
    return all.size() == 0 ? 0 : static_cast<DWORD>(all.size());
  }
  std::memcpy(buf, all.data(), size - 2);
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

}  // namespace
}  // namespace w32host::k

using namespace w32host;

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  k::Count("MultiByteToWideChar");
  if (!k::KnownCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS | MB_PRECOMPOSED)) {
    k::SetError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int n = cbMultiByte < 0 ? static_cast<int>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  std::vector<wchar_t> out;
  for (int i = 0; i < n;) {
    long cp = k::DecodeUtf8(s, n, i);
    if (cp < 0) {
      if (dwFlags & MB_ERR_INVALID_CHARS) {
        k::SetError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(cp));
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (static_cast<int>(out.size()) > cchWideChar) {
    k::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), lpWideCharStr);
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  k::Count("WideCharToMultiByte");
  if (!k::KnownCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || lpDefaultChar || lpUsedDefaultChar) {
    // Both code pages are UTF-8 here, for which the default-character
    // arguments must be NULL.
    k::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
    k::SetError(ERROR_INVALID_FLAGS);
    return 0;
  }
  int n = cchWideChar;
  if (n < 0) {
    n = 0;
    while (lpWideCharStr[n]) ++n;
    ++n;
  }
  std::string out;
  for (int i = 0; i < n; ++i) {
    unsigned long cp = static_cast<unsigned long>(lpWideCharStr[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      if (dwFlags & WC_ERR_INVALID_CHARS) {
        k::SetError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    k::EncodeUtf8(cp, out);
  }
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (static_cast<int>(out.size()) > cbMultiByte) {
    k::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return static_cast<int>(out.size());
}

int WINAPI lstrlen(LPCTSTR lpString) {
  k::Count("lstrlen");
  return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}

LPTSTR WINAPI lstrcpyn(LPTSTR lpString1, LPCTSTR lpString2, int iMaxLength) {
  k::Count("lstrcpyn");
  if (!lpString1 || !lpString2 || iMaxLength <= 0) return lpString1;
  int i = 0;
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = 0;
  return lpString1;
}

LPTSTR WINAPI lstrcpy(LPTSTR lpString1, LPCTSTR lpString2) {
  k::Count("lstrcpy");
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcpy(lpString1, lpString2);
}

LPTSTR WINAPI lstrcat(LPTSTR lpString1, LPCTSTR lpString2) {
  k::Count("lstrcat");
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcat(lpString1, lpString2);
}

int WINAPI lstrcmpi(LPCTSTR lpString1, LPCTSTR lpString2) {
  k::Count("lstrcmpi");
  return k::FoldCompare(lpString1 ? lpString1 : "", lpString2 ? lpString2 : "");
}

int WINAPI lstrcmp(LPCTSTR lpString1, LPCTSTR lpString2) {
  k::Count("lstrcmp");
  const char* a = lpString1 ? lpString1 : "";
  const char* b = lpString2 ? lpString2 : "";
  // A word sort, as the platform's: letters compare by letter first; only
  // strings equal but for case order lower case first.
  if (int c = k::FoldCompare(a, b)) return c;
  for (; *a && *b; ++a, ++b) {
    if (*a != *b) return std::islower(static_cast<unsigned char>(*a)) ? -1 : 1;
  }
  return 0;
}

DWORD WINAPI GetPrivateProfileString(LPCTSTR lpAppName, LPCTSTR lpKeyName, LPCTSTR lpDefault,
                                     LPTSTR lpReturnedString, DWORD nSize, LPCTSTR lpFileName) {
  k::Count("GetPrivateProfileString");
  std::vector<k::Section> secs;
  const bool found = k::ReadProfile(k::ProfilePath(lpFileName), secs);
  if (!lpAppName) {
    std::vector<std::string> names;
    for (const k::Section& s : secs) names.push_back(s.name);
    if (!found) k::SetError(ERROR_FILE_NOT_FOUND);
    return k::CopyList(names, lpReturnedString, nSize);
  }
  const k::Section* sec = k::FindSection(secs, lpAppName);
  if (!lpKeyName) {
    std::vector<std::string> keys;
    if (sec) {
      for (auto& [key, value] : sec->entries) {
        (void)value;
        keys.push_back(key);
      }
    }
    if (!found) k::SetError(ERROR_FILE_NOT_FOUND);
    return k::CopyList(keys, lpReturnedString, nSize);
  }
  if (sec) {
    for (auto& [key, value] : sec->entries) {
      if (k::FoldCompare(key.c_str(), lpKeyName) == 0) return k::CopyString(value, lpReturnedString, nSize);
    }
  }
  if (!found) k::SetError(ERROR_FILE_NOT_FOUND);
  std::string def = lpDefault ? lpDefault : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();
  return k::CopyString(def, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileInt(LPCTSTR lpAppName, LPCTSTR lpKeyName, INT nDefault, LPCTSTR lpFileName) {
  k::Count("GetPrivateProfileInt");
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  std::vector<k::Section> secs;
  k::ReadProfile(k::ProfilePath(lpFileName), secs);
  const k::Section* sec = k::FindSection(secs, lpAppName);
  if (!sec) return static_cast<UINT>(nDefault);
  for (auto& [key, value] : sec->entries) {
    if (k::FoldCompare(key.c_str(), lpKeyName) != 0) continue;
    // The valid leading part counts: "55zz" is 55; "0x" marks hexadecimal.
    const char* p = value.c_str();
    bool neg = false;
    if (*p == '-') neg = true, ++p;
    else if (*p == '+') ++p;
    unsigned long v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      for (p += 2; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
        v = v * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
    } else {
      for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = v * 10 + static_cast<unsigned long>(*p - '0');
    }
    UINT r = static_cast<UINT>(v);
    return neg ? 0u - r : r;
  }
  return static_cast<UINT>(nDefault);
}
