// Settings file bytes through the reader, for both codes. Whatever the
// bytes: nothing is written past the code, no handle or heap block stays
// behind, and a code read is the hex digits of a "key=" line of the file.
// Besides the file as it came, the same text is saved as Notepad may save
// it (UTF-8, UTF-16 LE and BE, each with its mark), with its letters in the
// other case, with CR LF or CR line ends, with tabs and blanks swapped,
// behind a code written right, and padded to the 64 KiB bound and one byte
// past it: each reads as the text does.
//
// The text: each byte of the input is one character, a byte below 0x80 that
// ASCII character, one above it a character beyond ASCII whose low byte is
// an ASCII one (0xC2 is U+0C42, whose low byte is "B"), so that a UTF-16
// reader that keeps low bytes would find digits where there are none.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "UpgradeDlg.h"
#include "w32host/clock.h"
#include "w32host/faults.h"

namespace {

const char kSection[] = "Unit";
struct Code {
  const char* key;
  DWORD length;
};
const Code kCodes[] = {{"FlashLoaderCode", FLASH_CODE_LENGTH}, {"ConfigModeCode", CONFIG_CODE_LENGTH}};
const size_t kMaxFile = 64 * 1024;

std::string g_path;

void RemoveFile() { unlink(g_path.c_str()); }

std::string Printable(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

[[noreturn]] void Fail(const std::string& what, const std::string& file) {
  std::fprintf(stderr, "settings fuzz: %s\n  file (%zu bytes): %s\n", what.c_str(), file.size(),
               Printable(file.substr(0, 512)).c_str());
  std::abort();
}

// What one read gave: the code, or nothing.
struct Result {
  bool ok = false;
  std::string code;
  bool operator==(const Result& o) const { return ok == o.ok && (!ok || code == o.code); }
};

std::string Describe(const Result& r) { return r.ok ? "code " + Printable(r.code) : "refused"; }

Result Read(const std::string& file, const Code& code) {
  {
    std::ofstream f(g_path, std::ios::binary | std::ios::trunc);
    f.write(file.data(), std::streamsize(file.size()));
  }
  // A block of exactly the code's length, so that a byte written past it
  // is caught.
  std::unique_ptr<BYTE[]> out(new BYTE[code.length]);
  std::memset(out.get(), 0xA5, code.length);
  Result r;
  r.ok = ReadHexSetting(g_path.c_str(), kSection, code.key, out.get(), code.length) != FALSE;
  if (r.ok) r.code.assign(reinterpret_cast<const char*>(out.get()), code.length);
  if (w32host::LiveHandles() != 0) Fail("the file was left open", file);
  if (w32host::LiveHeapBlocks() != 0) Fail("a heap block was left allocated", file);
  return r;
}

// The text of the input as characters (see the top).
std::vector<unsigned> TextOf(const uint8_t* data, size_t size) {
  std::vector<unsigned> text;
  for (size_t i = 0; i < size; i++) text.push_back(data[i] < 0x80 ? data[i] : (data[i] >> 4) << 8 | (data[i] & 0x7F));
  return text;
}

std::string Utf8(const std::vector<unsigned>& text) {
  std::string out;
  for (unsigned c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf16(const std::vector<unsigned>& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (unsigned c : text) {
    const char hi = char(c >> 8), lo = char(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

bool IsBlank(unsigned c) { return c == ' ' || c == '\t'; }
unsigned Lower(unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::string Hex(const std::string& code) {
  std::string out;
  char buf[4];
  for (unsigned char c : code) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Whether some line of the text is the key (blanks around it, any case),
// "=", and the code's hex digits in any case with only blanks among them.
bool HasCodeLine(const std::vector<unsigned>& text, const Code& code, const std::string& value) {
  const std::string key = code.key, digits = Hex(value);
  for (size_t i = 0; i <= text.size();) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') end++;
    size_t eq = i;
    while (eq < end && text[eq] != '=') eq++;
    if (eq < end) {
      std::string name, hex;
      for (size_t k = i; k < eq; k++) name += char(Lower(text[k]) & 0xFF);
      bool onlyName = true;
      size_t a = 0, b = name.size();
      while (a < b && IsBlank(static_cast<unsigned char>(name[a]))) a++;
      while (b > a && IsBlank(static_cast<unsigned char>(name[b - 1]))) b--;
      for (size_t k = i; k < eq; k++) onlyName = onlyName && text[k] < 0x80;
      bool onlyDigits = true;
      for (size_t k = eq + 1; k < end; k++) {
        if (IsBlank(text[k])) continue;
        if (text[k] >= 0x80) onlyDigits = false;
        hex += char(Lower(text[k]) & 0xFF);
      }
      std::string lowerKey;
      for (char c : key) lowerKey += char(Lower(static_cast<unsigned char>(c)));
      if (onlyName && onlyDigits && name.substr(a, b - a) == lowerKey && hex == digits) return true;
    }
    i = end + 1;
  }
  return false;
}

// The file's own bytes as characters, as the reader is to decode them: a
// UTF-8 mark dropped, UTF-16 after its mark in pairs (an odd last byte is
// no character), anything else one byte a character.
std::vector<unsigned> Decoded(const std::string& file) {
  std::vector<unsigned> text;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  const size_t n = file.size();
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    for (size_t i = 3; i < n; i++) text.push_back(p[i]);
  } else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    const bool be = p[0] == 0xFE;
    for (size_t i = 2; i + 1 < n; i += 2) text.push_back(be ? (p[i] << 8 | p[i + 1]) : (p[i] | p[i + 1] << 8));
  } else {
    for (size_t i = 0; i < n; i++) text.push_back(p[i]);
  }
  return text;
}

void Expect(const Result& got, const Result& want, const std::string& what, const std::string& file) {
  if (!(got == want)) Fail(what + ": " + Describe(got) + ", the text itself: " + Describe(want), file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // On a memory file system where there is one: the target writes a file
  // for every form of every input.
  for (const char* folder : {"/dev/shm", "/tmp"}) {
    std::string tmpl = std::string(folder) + "/q482-settings-fuzz-XXXXXX";
    int fd = mkstemp(&tmpl[0]);
    if (fd < 0) continue;
    close(fd);
    g_path = tmpl;
    std::atexit(RemoveFile);
    return 0;
  }
  std::perror("settings fuzz: no file to write");
  std::exit(1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFile) return 0;
  w32host::Reset();
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::vector<unsigned> text = TextOf(data, size);

  for (const Code& code : kCodes) {
    // The bytes as they came, whatever they are.
    const Result asCame = Read(raw, code);
    if (asCame.ok && !HasCodeLine(Decoded(raw), code, asCame.code))
      Fail(std::string("read a ") + code.key + " that is no line of the file: " + Describe(asCame), raw);

    // The text in each form Notepad saves.
    const Result utf8 = Read("\xEF\xBB\xBF" + Utf8(text), code);
    if (utf8.ok && !HasCodeLine(text, code, utf8.code))
      Fail(std::string("read a ") + code.key + " that is no line of the text: " + Describe(utf8), raw);
    // Without a mark the bytes are the text, with each character beyond
    // ASCII in other bytes (beyond ASCII too): they read as the text does.
    const bool marked = (size >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) ||
                        (size >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0));
    if (!marked) Expect(asCame, utf8, "the bytes without a mark", raw);
    Expect(Read(Utf16(text, false), code), utf8, "UTF-16 LE", raw);
    Expect(Read(Utf16(text, true), code), utf8, "UTF-16 BE", raw);

    // Names and hex digits in any case; line ends of any kind.
    std::vector<unsigned> swapped = text, crlf;
    for (unsigned& c : swapped)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
    Expect(Read("\xEF\xBB\xBF" + Utf8(swapped), code), utf8, "letters in the other case", raw);
    for (unsigned c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    Expect(Read("\xEF\xBB\xBF" + Utf8(crlf), code), utf8, "CR LF line ends", raw);
    std::vector<unsigned> cr = text;
    for (unsigned& c : cr) {
      if (c == '\n')
        c = '\r';
      else if (c == ' ')
        c = '\t';
      else if (c == '\t')
        c = ' ';
    }
    Expect(Read("\xEF\xBB\xBF" + Utf8(cr), code), utf8, "CR line ends, tabs for blanks and blanks for tabs", raw);

    // A code written right before the text is read whatever follows it:
    // the first line of that name counts.
    std::string good = "[unit]\r\n" + std::string(code.key) + " =";
    std::string want;
    for (DWORD i = 0; i < code.length; i++) {
      const unsigned char b = size ? data[(i * 7) % size] ^ i : i;
      char buf[4];
      std::snprintf(buf, sizeof buf, " %02X", b);
      good += buf;
      want += char(b);
    }
    Result first;
    first.ok = true;
    first.code = want;
    Expect(Read("\xEF\xBB\xBF" + good + "\r\n" + Utf8(text), code), first, "a code before the text", raw);

    // At most 64 KiB: a comment line in front makes the file that long,
    // which changes nothing, and one byte longer, which refuses it.
    const std::string body = Utf8(text);
    if (utf8.ok && body.size() + 6 <= kMaxFile) {
      const std::string pad = "\xEF\xBB\xBF;" + std::string(kMaxFile - body.size() - 6, '-') + "\r\n";
      Expect(Read(pad + body, code), utf8, "padded to 64 KiB", raw);
      Result refused;
      Expect(Read(pad + "-" + body, code), refused, "padded to 64 KiB and one byte", raw);
    }
  }
  w32host::Reset();
  return 0;
}
