// Image bytes through the pre-check and the cutting rule. Whatever the
// bytes: every chunk is 1 to 255 bytes and lies inside the image, chunks
// follow one another without gap or overlap and end exactly at the ':'
// bytes, a sendable image ends exactly at its end, and a chunk is refused
// only when 255 bytes without a ':' follow its first byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "UpgradeDlg.h"

namespace {

const DWORD kMaxChunk = 255;
const BYTE kColon = ':';

[[noreturn]] void Fail(const char* what, DWORD pos, DWORD len) {
  std::fprintf(stderr, "image fuzz: %s (chunk at %lu of an image of %lu bytes)\n", what,
               static_cast<unsigned long>(pos), static_cast<unsigned long>(len));
  std::abort();
}

bool HasColon(const BYTE* p, DWORD n) { return n > 0 && std::memchr(p, kColon, n) != nullptr; }

// Cuts the chunk at pos and checks it against the rule; returns its length
// (0 at the cap) and whether it was cut at the end of the image.
DWORD CheckedCut(const BYTE* img, DWORD len, DWORD pos, bool* pEnd) {
  BOOL bContinue = FALSE, bEnd = FALSE;
  DWORD n = CUpgradeDlg::CutChunk(img, len, pos, &bContinue, &bEnd);
  *pEnd = bEnd != FALSE;
  if (n == 0) {
    if (bContinue || bEnd) Fail("a flag set although no chunk was cut", pos, len);
    if (len - pos <= kMaxChunk) Fail("no chunk although the image ends within 255 bytes", pos, len);
    if (HasColon(img + pos + 1, kMaxChunk)) Fail("no chunk although a ':' follows within 255 bytes", pos, len);
    return 0;
  }
  if (n > kMaxChunk) Fail("chunk longer than 255 bytes", pos, len);
  if (n > len - pos) Fail("chunk reaches past the end of the image", pos, len);
  if ((bContinue != FALSE) == (bEnd != FALSE)) Fail("not exactly one of the two flags set", pos, len);
  if (HasColon(img + pos + 1, n - 1)) Fail("a ':' inside a chunk, past its first byte", pos, len);
  if (bContinue && img[pos + n] != kColon) Fail("chunk cut where no ':' follows", pos, len);
  if (bEnd && pos + n != len) Fail("end flag on a chunk that does not end the image", pos, len);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const DWORD len = static_cast<DWORD>(size);
  // A buffer of exactly the image's size, so that any read past it is caught.
  std::unique_ptr<BYTE[]> img(new BYTE[len ? len : 1]);
  if (len) std::memcpy(img.get(), data, len);

  bool reachedEnd = false;
  DWORD chunks = 0;
  for (DWORD pos = 0; len > 0;) {
    bool end = false;
    DWORD n = CheckedCut(img.get(), len, pos, &end);
    if (n == 0) break;
    chunks++;
    pos += n;
    if (end) {
      reachedEnd = true;
      break;
    }
  }
  // Cut all the way, the chunks start at 0 and at every ':' after it.
  if (reachedEnd) {
    DWORD colons = 0;
    for (DWORD i = 1; i < len; i++) colons += img[i] == kColon;
    if (chunks != colons + 1) Fail("chunks do not start at exactly the ':' bytes", 0, len);
  }

  if ((CUpgradeDlg::IsImageSendable(img.get(), len) != FALSE) != reachedEnd)
    Fail(reachedEnd ? "an image that cuts to its end refused" : "an image that cannot be cut to its end accepted", 0,
         len);

  // The rule holds from any position, not just from a chunk boundary.
  if (len > 0) {
    bool end = false;
    CheckedCut(img.get(), len, (img[0] * 257u + img[len - 1]) % len, &end);
  }
  return 0;
}
