// The program's resources: the compiled .res image (a sequence of
// DWORD-aligned resource records) and the calls that read it.
#include <cstdlib>
#include <cstring>
#include <map>

#include "user_impl.h"
#include "w32host/operator.h"

namespace w32user {
namespace {

// Keeps a copy of the compiled resource image and serves strings and icons from it.
// RegisterModuleResources splits the image into entries whose data pointers lead into the copied
// bytes; FindRes searches them, and LoadString and LoadImage decode what it finds. Registering
// again replaces bytes, entries and handed-out strings together, so pointers from before are then
// dead. Icons have no pixels here: a handle merely maps to an id and a size in the shared State.
struct ResourceImage {
  std::vector<unsigned char> bytes;
  std::vector<ResEntry> entries;
  std::map<UINT, std::string> strings;  // LoadString with a zero buffer size hands these out
};

ResourceImage& Image() {
  static ResourceImage img;
  return img;
}

// Copied bytewise, since a field may sit at an address unsuited to a direct DWORD read. The value
// is taken in the host's byte order.
DWORD Dw(const unsigned char* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
WORD Wd(const unsigned char* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

// Type or name field of a record header; false when it runs past the end.
bool ReadId(const unsigned char* base, size_t end, size_t& off, std::u16string& s, WORD& id) {
  s.clear();
  id = 0;
  if (off + 2 > end) return false;
  // 0xFFFF announces a number in the next word; anything else is the first character of a
  // zero-terminated UTF-16 string. Either way off ends up just past the field.
  if (Wd(base + off) == 0xFFFF) {
    if (off + 4 > end) return false;
    id = Wd(base + off + 2);
    off += 4;
    return true;
  }
  while (off + 2 <= end) {
    WORD c = Wd(base + off);
    off += 2;
    if (!c) return true;
    s.push_back(static_cast<char16_t>(c));
  }
  return false;
}

// Accepts the three Win32 ways to name a resource: a small integer in the pointer, "#10" for
// number 10, or text compared without regard to case. The numeric forms match only entries that
// have no text name.
bool MatchId(LPCTSTR want, const std::u16string& s, WORD id) {
  if (IS_INTRESOURCE(want)) return s.empty() && id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(want));
  if (want[0] == '#') return s.empty() && id == static_cast<WORD>(std::strtoul(want + 1, nullptr, 10));
  if (!s.empty() || id) {
    if (s.empty()) return false;
    std::string name = Utf16ToUtf8(s.data(), s.size());
    return Lower(name) == Lower(want);
  }
  return false;
}

WORD Ordinal(LPCTSTR p) { return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p)); }

}  // namespace

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600,
// written as F0 9F 98 80. A surrogate without its partner is encoded as it stands, in three bytes.
std::string Utf16ToUtf8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The first match in image order wins; the language is not considered. The pointer lasts until
// resources are registered again.
const ResEntry* FindRes(LPCTSTR name, LPCTSTR type) {
  if (!name || !type) return nullptr;
  for (const auto& e : Image().entries)
    if (MatchId(type, e.typeName, e.typeId) && MatchId(name, e.name, e.nameId)) return &e;
  return nullptr;
}

}  // namespace w32user

using namespace w32user;

void w32host::RegisterModuleResources(const void* resData, size_t size) {
  auto& img = Image();
  img.bytes.assign(static_cast<const unsigned char*>(resData), static_cast<const unsigned char*>(resData) + size);
  img.entries.clear();
  img.strings.clear();
  const unsigned char* b = img.bytes.data();
  size_t off = 0;
  while (off + 8 <= size) {
    DWORD dataSize = Dw(b + off), headerSize = Dw(b + off + 4);
    // A size that runs past the image ends the parse; the records read so far stay available.
    if (headerSize < 8 || off + headerSize > size || off + headerSize + dataSize > size) break;
    size_t p = off + 8, hdrEnd = off + headerSize;
    ResEntry e;
    if (ReadId(b, hdrEnd, p, e.typeName, e.typeId) && ReadId(b, hdrEnd, p, e.name, e.nameId)) {
      // The fixed part of the header starts on a DWORD boundary, counted from the start of the
      // image: 14 becomes 16. The language lies 6 bytes into it.
      p = (p + 3) & ~static_cast<size_t>(3);
      if (p + 16 <= hdrEnd) e.language = Wd(b + p + 6);
      e.data = b + off + headerSize;
      e.size = dataSize;
      // Leaves out records with type number 0, such as the empty one that opens a 32-bit .res
      // file.
      if (e.typeId || !e.typeName.empty()) img.entries.push_back(e);
    }
    // Padding follows the data: a 32-byte header with 5 bytes of data puts the next record at 40,
    // not 37.
    off = (off + headerSize + dataSize + 3) & ~static_cast<size_t>(3);
  }
}

int WINAPI LoadString(HINSTANCE, UINT id, LPTSTR buffer, int bufferMax) {
  if (!buffer) return 0;
  // Strings are stored in blocks of 16, numbered from 1: id 37 is string 5 of block 3.
  const ResEntry* e = FindRes(MAKEINTRESOURCE((id >> 4) + 1), RT_STRING);
  std::string text;
  bool found = false;
  if (e) {
    const unsigned char* p = e->data;
    const unsigned char* end = e->data + e->size;
    for (UINT i = 0; i < 16 && p + 2 <= end; ++i) {
      WORD len = Wd(p);
      p += 2;
      // Stops at a string that claims more characters than the block holds. Each string is a
      // length word followed by that many UTF-16 units, with no terminator.
      if (p + 2 * len > end) break;
      if (i == (id & 15)) {
        // An unused slot has length 0, so an empty string counts as not found.
        if (len) {
          std::u16string u(len, u'\0');
          for (WORD k = 0; k < len; ++k) u[k] = static_cast<char16_t>(Wd(p + 2 * k));
          text = Utf16ToUtf8(u.data(), u.size());
          found = true;
        }
        break;
      }
      p += 2 * len;
    }
  }
  if (!found) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (bufferMax > 0) buffer[0] = 0;
    return 0;
  }
  if (bufferMax == 0) {
    // A read-only pointer to the text itself, and its length.
    auto& slot = Image().strings[id];
    // The map owns the text, so the pointer outlives this call, and adding other ids does not move
    // it.
    slot = text;
    *reinterpret_cast<LPCTSTR*>(buffer) = slot.c_str();
    return static_cast<int>(slot.size());
  }
  return CopyOut(text, buffer, bufferMax);
}

static HANDLE SystemImage(LPCTSTR name, int cx, int cy) {
  int id = static_cast<int>(Ordinal(name));
  auto& st = S();
  // Negative, so that a system icon cannot share a key with the program's own icons: id 32512 at
  // width 32 gives -32512032.
  int key = -(id * 1000 + cx);
  auto it = st.sharedIcons.find(key);
  if (it != st.sharedIcons.end()) return it->second;
  S().nextHandle += 4;
  HICON h = reinterpret_cast<HICON>(S().nextHandle);
  st.icons[h] = IconInfo{0, cx, cy};
  st.sharedIcons[key] = h;
  return h;
}

HANDLE WINAPI LoadImage(HINSTANCE instance, LPCTSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_ICON) return nullptr;
  if (flags & LR_DEFAULTSIZE) {
    if (!cx) cx = GetSystemMetrics(SM_CXICON);
    if (!cy) cy = GetSystemMetrics(SM_CYICON);
  }
  if (!instance && IS_INTRESOURCE(name) && Ordinal(name) >= 32512) return SystemImage(name, cx ? cx : 32, cy ? cy : 32);
  const ResEntry* e = FindRes(name, RT_GROUP_ICON);
  if (!e || e->size < 6) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  WORD count = Wd(e->data + 4);
  if (!count || e->size < 6u + 14u * count) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The image nearest the size asked for; the deepest colour among equals.
  int bestW = 0, bestH = 0, bestDist = 1 << 30, bestBits = -1;
  for (WORD i = 0; i < count; ++i) {
    const unsigned char* d = e->data + 6 + 14 * i;
    int w = d[0] ? d[0] : 256, h = d[1] ? d[1] : 256, bits = Wd(d + 6);
    int dist = cx ? std::abs(w - cx) + std::abs(h - (cy ? cy : cx)) : 0;
    if (dist < bestDist || (dist == bestDist && bits > bestBits)) {
      bestDist = dist;
      bestBits = bits;
      bestW = w;
      bestH = h;
    }
    if (!cx) break;  // no size asked: the first image as it is
  }
  int outW = cx ? cx : bestW, outH = cy ? cy : bestH;
  int id = IS_INTRESOURCE(name) ? static_cast<int>(Ordinal(name)) : 0;
  auto& st = S();
  if (flags & LR_SHARED) {
    int key = id * 1000 + outW;
    auto it = st.sharedIcons.find(key);
    if (it != st.sharedIcons.end()) return it->second;
    st.nextHandle += 4;
    HICON h = reinterpret_cast<HICON>(st.nextHandle);
    st.icons[h] = IconInfo{id, outW, outH};
    st.sharedIcons[key] = h;
    return h;
  }
  st.nextHandle += 4;
  HICON h = reinterpret_cast<HICON>(st.nextHandle);
  st.icons[h] = IconInfo{id, outW, outH};
  return h;
}

// The default-size flag turns the zero sizes into 32 x 32, and sharing makes repeated calls return
// the same handle.
HICON WINAPI LoadIcon(HINSTANCE instance, LPCTSTR name) {
  return static_cast<HICON>(LoadImage(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// On an unknown handle the three outputs are left untouched.
bool w32host::DescribeIcon(HICON icon, int& resourceId, int& cx, int& cy) {
  auto it = S().icons.find(icon);
  if (it == S().icons.end()) return false;
  resourceId = it->second.resourceId;
  cx = it->second.cx;
  cy = it->second.cy;
  return true;
}
