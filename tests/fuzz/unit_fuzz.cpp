// Whole runs of both operations on the stand-in, against a unit whose every
// byte and moment comes from the fuzz input, with an operator who answers
// from it too. Whatever the unit does, a run ends with a result line,
// leaves no handle or heap block behind, and reports success only when the
// unit sent the words that mean it.
//
// Input: one byte of setup (operation, image, line rate, an injected
// fault), then, consumed as the run asks for them, the unit's actions and
// the operator's answers. Past its end the unit behaves and the operator
// answers Yes to the confirmation and Cancel to a retry. seeds.py writes
// the committed seeds and spells the format out. With Q482_FUZZ_VERBOSE set
// each run prints its result line and message boxes.
#include <commctrl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_support.h"

namespace {

using w32host::Micros;
constexpr Micros kMs = 1000;

const int kMaxRetries = 3;           // the operator's patience, so runs end
const size_t kMaxUnitOutput = 4096;  // bytes the unit may send in one run
const uint8_t kXon = 0x11, kXoff = 0x13;

// The unit's side of the console.
const std::string kFlashCode(q482sim::kFlashEntryCode, 8);
using q482sim::kAccessCode;
using q482sim::kBanner;
using q482sim::kFilePrompt;
using q482sim::kLoaderPrompt;
using q482sim::kSuccessPhrase;
using q482sim::kSuccessReport;
const char kEndRecord[] = ":00000001FF\r\n";

class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool Empty() const { return i_ >= n_; }
  uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

std::string Printable(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Answers questions from the input; counts what it was asked.
class FuzzOperator : public w32host::Operator {
 public:
  explicit FuzzOperator(Input& in) : in_(in) {}
  int OnMessageBox(const w32host::MessageBoxSeen& box) override {
    switch (box.style & MB_TYPEMASK) {
      case MB_OK: return IDOK;
      case MB_YESNO: return in_.Empty() || (in_.Byte() & 1) == 0 ? IDYES : IDNO;
      case MB_RETRYCANCEL:
        if (retries < kMaxRetries && !in_.Empty() && (in_.Byte() & 1) == 0) {
          retries++;
          return IDRETRY;
        }
        return IDCANCEL;
      default:
        std::fprintf(stderr, "unit fuzz: a message box of an unexpected kind (style 0x%X): %s\n", box.style,
                     box.text.c_str());
        std::abort();
    }
  }
  int retries = 0;

 private:
  Input& in_;
};

// The unit: after the port opens, and after each burst of bytes from the
// PC, it performs the next action chain of the input. Action 0, which is
// also what an exhausted input gives, is the answer a well-behaved unit
// would give, so that a change to one answer leaves the rest of the run on
// its track. It honours the PC's XOFF/XON, as a unit on this line must.
class FuzzUnit : public w32host::SerialDevice {
 public:
  FuzzUnit(Input& in, bool upgrade) : in_(in), upgrade_(upgrade) {}

  void OnOpen(w32host::SerialLine& line) override {
    line_ = &line;
    held_ = false;
    React();
  }
  void OnClose() override { line_ = nullptr; }
  void OnReceive(uint8_t b) override {
    if (b == kXoff) {
      held_ = true;
      return;
    }
    if (b == kXon) {
      held_ = false;
      Flush();
      return;
    }
    received_ += static_cast<char>(b);
    burst_ += static_cast<char>(b);
    // A pause of 2 ms ends a burst: the PC's code bytes, 10 ms apart, are
    // bursts of their own; a chunk, even at the line rate, is one.
    w32host::Cancel(quietTimer_);
    quietTimer_ = w32host::After(2 * kMs, [this] {
      lastBurst_ = burst_;
      burst_.clear();
      React();
    });
  }

  // Everything the unit handed to the line, in order.
  const std::string& Sent() const { return sent_; }
  const std::string& Received() const { return received_; }
  // What the PC can have received of it: the line keeps XON and XOFF.
  std::string SentData() const {
    std::string s;
    for (char c : sent_)
      if (c != static_cast<char>(kXon) && c != static_cast<char>(kXoff)) s += c;
    return s;
  }

 private:
  // What a well-behaved unit answers to the burst that just arrived.
  std::string Expected() const {
    const std::string& b = lastBurst_;
    auto endsWith = [](const std::string& s, const std::string& tail) {
      return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(received_, kFlashCode)) return kLoaderPrompt;
    if (endsWith(received_, kAccessCode)) return kBanner;
    if (upgrade_ && b == "P") return kFilePrompt;
    const bool last = endsWith(b, kEndRecord);
    if (upgrade_ && (last || b.find(':') != std::string::npos || b.find("\r\n") != std::string::npos))
      return last ? std::string(".") + kSuccessReport : std::string(".");
    if (!upgrade_ && last) return "pass";
    return std::string();
  }

  void React() {
    Micros t = 0;
    for (;;) {
      uint8_t a = in_.Byte();
      static const Micros kDelays[8] = {0,          1 * kMs,    20 * kMs,    200 * kMs,
                                        2000 * kMs, 9990 * kMs, 10010 * kMs, 60000 * kMs};
      t += kDelays[(a >> 4) & 7];
      std::string out;
      bool pull = false;
      switch (a & 15) {
        case 0: out = Expected(); break;
        case 1: break;
        case 2: {
          int n = in_.Byte() % 48 + 1;
          for (int i = 0; i < n; i++) out += static_cast<char>(in_.Byte());
          break;
        }
        case 3: out = kLoaderPrompt; break;
        case 4: out = kFilePrompt; break;
        case 5: out = "."; break;
        case 6: out.assign(in_.Byte() % 16 + 1, '.'); break;
        case 7: out = kBanner; break;
        case 8: out = "pass"; break;
        case 9: out = kSuccessReport; break;
        case 10: out = std::string("\r\nChecksum error, ") + q482sim::kProceedPhrase + "\r\n"; break;
        case 11: out = lastBurst_; break;
        case 12: out = std::string(1, static_cast<char>(kXoff)); break;
        case 13: out = std::string(1, static_cast<char>(kXon)); break;
        case 14: out.assign((in_.Byte() % 9 + 1) * 128, '#'); break;
        case 15: pull = true; break;
      }
      if (!out.empty() || pull) {
        w32host::After(t, [this, out, pull] {
          if (!line_) return;
          if (pull) {
            line_->Disconnect();
            return;
          }
          pending_ += out;
          Flush();
        });
      }
      if (!(a & 0x80)) return;
    }
  }

  void Flush() {
    if (!line_ || held_ || pending_.empty()) return;
    std::string out = pending_.substr(0, kMaxUnitOutput - std::min(kMaxUnitOutput, sent_.size()));
    pending_.clear();
    if (out.empty()) return;
    sent_ += out;
    line_->Send(out);
  }

  Input& in_;
  const bool upgrade_;
  w32host::SerialLine* line_ = nullptr;
  bool held_ = false;
  uint64_t quietTimer_ = 0;
  std::string burst_, lastBurst_, pending_, sent_, received_;
};

// Gives the fuzz target the host tests' whole-run helper.
class Harness : public q482test::RunTest {
 public:
  using RunTest::Click;
  using RunTest::GoodIni;
  void TestBody() override {}
};

// An EXPECT of the shared helpers that fails ends the fuzz run as a crash.
class AbortOnFailure : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& r) override {
    if (!r.failed()) return;
    std::fprintf(stderr, "unit fuzz: %s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.summary());
    std::abort();
  }
};

std::string g_dir;
Harness* g_harness = nullptr;

void RemoveDir() {
  for (const char* f : {"/Q482Upgrade.ini", "/Z0_303.hex", "/reset.hex"}) unlink((g_dir + f).c_str());
  rmdir(g_dir.c_str());
}

std::string Record(size_t totalWithLineEnd) { return ":" + std::string(totalWithLineEnd - 3, '0') + "\r\n"; }

std::string Image(int variant) {
  switch (variant) {
    case 0: return q482test::HexImage(1);
    case 1: return q482test::HexImage(3);
    case 2: return q482test::HexImage(6);
    case 3: return ":00000001FF\r\n";                // one chunk
    case 4: return "\r\n" + q482test::HexImage(2);   // bytes before the first ':'
    case 5: return Record(255) + ":00000001FF\r\n";  // the longest chunk
    case 6: return Record(256) + ":00000001FF\r\n";  // refused before the port
    default: return std::string();                   // empty: refused
  }
}

const w32host::Fault kFaults[7] = {w32host::Fault::ReadFileAtOnce,     w32host::Fault::WriteFileAtOnce,
                                   w32host::Fault::ReadFileCompletion, w32host::Fault::WriteFileCompletion,
                                   w32host::Fault::CreateEvent,        w32host::Fault::HeapAlloc,
                                   w32host::Fault::FileShortRead};

[[noreturn]] void Fail(const std::string& what, const FuzzUnit& unit, const q482test::Screen& s) {
  std::fprintf(stderr, "unit fuzz: %s\n  result line: \"%s\"\n", what.c_str(), s.result.c_str());
  for (const auto& b : w32host::MessageBoxes())
    std::fprintf(stderr, "  box (style 0x%X, answer %d): %s\n", b.style, b.answer, Printable(b.text).c_str());
  std::fprintf(stderr, "  unit sent: %s\n  unit received: %s\n", Printable(unit.Sent()).c_str(),
               Printable(unit.Received()).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
  g_dir = q482test::MakeTempDir();
  std::atexit(RemoveDir);
  q482test::WriteFile(g_dir + "/Q482Upgrade.ini", Harness::GoodIni());
  g_harness = new Harness;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t setup = in.Byte();
  const bool upgrade = (setup & 1) == 0;
  const int button = upgrade ? IDC_UPGRADE : IDC_RESET_CONFIG;
  const int fault = (setup >> 5) & 7;

  w32host::Reset();
  w32host::SetDeadlockHandler(nullptr);  // a wait that never ends aborts
  FuzzOperator op(in);
  w32host::SetOperator(&op);
  AfxWinInit(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
  w32host::SetCurrentDirectoryOverride(g_dir);
  w32host::SetModuleDirectory(g_dir);
  q482test::WriteFile(g_dir + (upgrade ? "/Z0_303.hex" : "/reset.hex"), Image((setup >> 1) & 7));
  FuzzUnit unit(in, upgrade);
  w32host::AttachDevice(1, &unit);
  if (setup & 0x10) w32host::SetLineRate(1, 11520, 10);
  if (fault) w32host::InjectFault(kFaults[fault - 1], 31, in.Byte() % 32 + 1);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  q482test::Screen s = g_harness->Click(button);

  if (s.result != "Process finished." && s.result != "Process did not finish.")
    Fail("the run did not end with a result line", unit, s);
  if (w32host::GetPortInfo(1).open) Fail("the port is still open", unit, s);
  if (w32host::LiveHandles() != 0) Fail("handles left open: " + std::to_string(w32host::LiveHandles()), unit, s);
  if (w32host::LiveHeapBlocks() != 0)
    Fail("heap blocks left allocated: " + std::to_string(w32host::LiveHeapBlocks()), unit, s);

  if (s.result == "Process finished.") {
    const auto& boxes = w32host::MessageBoxes();
    if (boxes.empty()) Fail("finished with no closing message", unit, s);
    const w32host::MessageBoxSeen& last = boxes.back();
    const std::string data = unit.SentData();
    if (upgrade) {
      // The closing box shows the report as it came: it must hold the
      // phrase, and be bytes the unit really sent, in the order it sent them.
      if (last.style != MB_ICONINFORMATION || last.text.find(kSuccessPhrase) == std::string::npos)
        Fail("upgrade finished without the success report shown", unit, s);
      if (data.find(last.text) == std::string::npos)
        Fail("upgrade finished on a report the unit did not send", unit, s);
    } else {
      if (last.style != MB_ICONINFORMATION || last.text != q482test::LoadText(IDS_CONFIG_DONE))
        Fail("reset finished without the completion message", unit, s);
      if (data.find("pass") == std::string::npos) Fail("reset finished although the unit never sent pass", unit, s);
    }
  }

  if (std::getenv("Q482_FUZZ_VERBOSE")) {
    std::fprintf(stderr, "%s: %s\n", upgrade ? "upgrade" : "reset", s.result.c_str());
    for (const auto& b : w32host::MessageBoxes())
      std::fprintf(stderr, "  box (style 0x%X, answer %d): %s\n", b.style, b.answer, Printable(b.text).c_str());
    std::fprintf(stderr, "  unit sent: %s\n  unit received: %s\n", Printable(unit.Sent()).c_str(),
                 Printable(unit.Received()).c_str());
  }

  w32host::DetachDevice(1);
  w32host::SetOperator(nullptr);
  w32host::Reset();
  return 0;
}
