#include <cctype>
#include <cstdio>

#include "q482sim/model.h"

namespace q482sim {

std::string Transcript::Text(Dir dir) const {
  std::string s;
  for (const Byte& b : bytes_)
    if (b.dir == dir) s.push_back(char(b.b));
  return s;
}

std::vector<Burst> Transcript::Bursts(Micros maxGapUs) const {
  std::vector<Burst> out;
  for (const Byte& b : bytes_) {
    if (out.empty() || out.back().dir != b.dir || b.t - out.back().end > maxGapUs)
      out.push_back({b.dir, b.t, b.t, std::string()});
    out.back().end = b.t;
    out.back().bytes.push_back(char(b.b));
  }
  return out;
}

std::vector<Burst> Transcript::Bursts(Dir dir, Micros maxGapUs) const {
  std::vector<Burst> out;
  for (Burst& b : Bursts(maxGapUs))
    if (b.dir == dir) out.push_back(std::move(b));
  return out;
}

std::string Transcript::ToText(Micros maxGapUs) const {
  std::string out = "# time_s direction length bytes\n";
  std::vector<Burst> bursts = Bursts(maxGapUs);
  size_t n = 0;
  char head[64];
  auto note = [&](const Note& note) {
    std::snprintf(head, sizeof head, "%12.6f note ", double(note.t) / 1e6);
    out += head + note.text + "\n";
  };
  for (const Burst& b : bursts) {
    while (n < notes_.size() && notes_[n].t <= b.start) note(notes_[n++]);
    std::snprintf(head, sizeof head, "%12.6f %s %5zu \"", double(b.start) / 1e6,
                  b.dir == Dir::ToUnit ? "pc>unit" : "unit>pc", b.bytes.size());
    out += head + Escape(b.bytes) + "\"\n";
  }
  while (n < notes_.size()) note(notes_[n++]);
  return out;
}

std::string Escape(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(char(c));
        } else {
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '0': out.push_back('\0'); break;
      case 'x': {
        int v = 0, digits = 0;
        while (digits < 2 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
          char h = text[++i];
          v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          ++digits;
        }
        out.push_back(char(v));
        break;
      }
      default: out.push_back(e);  // \\ \" and anything else stand for themselves
    }
  }
  return out;
}

}  // namespace q482sim
