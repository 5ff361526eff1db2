// q482sim: the simulated Q482 unit on a pseudo-terminal, in real time.
// Prints "PTY /dev/pts/N" on stdout; a serial program (under Wine, COM1
// mapped to that path or to --link) then talks to the unit there.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "q482sim/latency.h"
#include "q482sim/model.h"
#include "q482sim/pty.h"

namespace {

using q482sim::Behaviour;
using q482sim::Micros;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
volatile sig_atomic_t g_release = 0;
void OnRelease(int) { g_release = 1; }

Micros MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Micros(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Options {
  Behaviour b;
  std::string link;
  std::string transcript;
  bool verbose = false;
  Micros adapterLatencyUs = 0;  // 0: the unit's bytes reach the PC at once
};

// An option's value as its setter reads it; a bad one ends the program
// with the usage.
class Value {
 public:
  Value(const std::string& flag, const std::string& text) : flag_(flag), text_(text) {}
  const std::string& Raw() const { return text_; }
  std::string Text() const { return q482sim::Unescape(text_); }  // C escapes
  long Number() const;
  char Byte() const;
  [[noreturn]] void Bad(const std::string& why) const;

 private:
  const std::string& flag_;
  const std::string& text_;
};

// One option of q482sim: its name, what its value is (nullptr: it takes
// none), its help in the usage (a "\n" goes on in the help column), and
// what it sets. Most set a field of the unit's Behaviour (model.h), the
// fault or the timing it names; the usage is made from this table, and
// tests/README.md lists the faults with the rows that cover them.
struct Option {
  const char* name;
  const char* value;
  std::string help;
  void (*set)(Options& o, const Value& v);
};

// A late answer or erase: a second past the read the loader relies on.
constexpr long kLateMs = q482sim::kPromptReadMs + 1000;

const Behaviour kDefault;

std::string Default(long n) { return " (default " + std::to_string(n) + ")"; }
std::string DefaultByte(char c) { return c == '\n' ? " (default LF)" : std::string(" (default '") + c + "')"; }

// The kinds of --report, in the order the usage lists them.
const std::pair<const char*, q482sim::Report> kReportKinds[] = {
    {"success", q482sim::Report::Success}, {"proceed", q482sim::Report::Proceed}, {"both", q482sim::Report::Both},
    {"neither", q482sim::Report::Neither}, {"zero", q482sim::Report::ZeroInside}, {"long", q482sim::Report::Long},
    {"none", q482sim::Report::None}};

std::string ReportKinds() {
  std::string s;
  for (const auto& k : kReportKinds) s += std::string(s.empty() ? "" : "|") + k.first;
  return s;
}

const Option kOptions[] = {
    // The run itself.
    {"--link", "PATH", "symlink PATH to the pty slave (removed at exit)",
     [](Options& o, const Value& v) { o.link = v.Raw(); }},
    {"--transcript", "FILE", "write every byte each way, with times, at exit",
     [](Options& o, const Value& v) { o.transcript = v.Raw(); }},
    {"--verbose", nullptr, "log traffic and events on stderr", [](Options& o, const Value&) { o.verbose = true; }},
    // The codes the unit listens for.
    {"--entry-code", "TEXT",
     "flash-loader entry code (C escapes; default " + q482sim::Escape(kDefault.flashEntryCode) + ")",
     [](Options& o, const Value& v) { o.b.flashEntryCode = v.Text(); }},
    {"--access-code", "TEXT", "configuration-mode access code (default " + q482sim::Escape(kDefault.accessCode) + ")",
     [](Options& o, const Value& v) { o.b.accessCode = v.Text(); }},
    // The flash loader's answers.
    {"--silent", nullptr, "never send anything", [](Options& o, const Value&) { o.b.silent = true; }},
    {"--answer-delay-ms", "N", "code to prompt/banner" + Default(kDefault.answerDelayUs / 1000),
     [](Options& o, const Value& v) { o.b.answerDelayUs = v.Number() * 1000; }},
    {"--late-prompt", nullptr, "same as --answer-delay-ms " + std::to_string(kLateMs),
     [](Options& o, const Value&) { o.b.answerDelayUs = kLateMs * 1000; }},
    {"--greeting", "TEXT", "text before the flash-loader prompt",
     [](Options& o, const Value& v) { o.b.greeting = v.Text(); }},
    {"--wrong-prompt", nullptr, "another sentence instead of the prompt",
     [](Options& o, const Value&) { o.b.wrongPrompt = true; }},
    {"--prompt-crlf", nullptr, "prompt ends in CR LF instead of LF CR",
     [](Options& o, const Value&) { o.b.promptCrLf = true; }},
    {"--prompt-cut-short", nullptr, "prompt without its last byte",
     [](Options& o, const Value&) { o.b.promptCutShort = true; }},
    {"--after-prompt", "TEXT", "extra bytes after the prompt",
     [](Options& o, const Value& v) { o.b.afterPrompt = v.Text(); }},
    {"--erase-ms", "N", "erase time" + Default(kDefault.eraseUs / 1000),
     [](Options& o, const Value& v) { o.b.eraseUs = v.Number() * 1000; }},
    {"--slow-erase", nullptr, "same as --erase-ms " + std::to_string(kLateMs),
     [](Options& o, const Value&) { o.b.eraseUs = kLateMs * 1000; }},
    {"--erase-output", "TEXT", "text printed while erasing, before \"" + std::string(q482sim::kFilePrompt) + "\"",
     [](Options& o, const Value& v) { o.b.eraseOutput = v.Text(); }},
    {"--garbled-file-prompt", nullptr, "\"Send fime:\": the file prompt with one bit flipped",
     [](Options& o, const Value&) { o.b.filePromptGarbled = true; }},
    // The image's records.
    {"--turnaround-us", "N", "record line end to its '.'" + Default(kDefault.turnaroundUs),
     [](Options& o, const Value& v) { o.b.turnaroundUs = v.Number(); }},
    {"--bad-ack-at", "K", "answer record K with --bad-ack-byte" + DefaultByte(kDefault.badAckByte),
     [](Options& o, const Value& v) { o.b.badAckAt = int(v.Number()); }},
    {"--bad-ack-byte", "C", "", [](Options& o, const Value& v) { o.b.badAckByte = v.Byte(); }},
    {"--missing-ack-at", "K", "do not answer record K",
     [](Options& o, const Value& v) { o.b.missingAckAt = int(v.Number()); }},
    {"--extra-after-ack-at", "K", "answer record K with '.' and --extra-byte" + DefaultByte(kDefault.extraByte),
     [](Options& o, const Value& v) { o.b.extraAfterAckAt = int(v.Number()); }},
    {"--extra-byte", "C", "", [](Options& o, const Value& v) { o.b.extraByte = v.Byte(); }},
    {"--fault-attempt", "N", "attempt the three ack faults act in; 0 = every" + Default(kDefault.faultAttempt),
     [](Options& o, const Value& v) { o.b.faultAttempt = int(v.Number()); }},
    // The closing report.
    {"--report-delay-ms", "N", "end record to report or pass" + Default(kDefault.reportDelayUs / 1000),
     [](Options& o, const Value& v) { o.b.reportDelayUs = v.Number() * 1000; }},
    {"--report", "KIND", ReportKinds(),
     [](Options& o, const Value& v) {
       for (const auto& k : kReportKinds)
         if (v.Raw() == k.first) {
           o.b.report = k.second;
           return;
         }
       v.Bad("unknown kind");
     }},
    {"--report-text", "TEXT", "the report's text (C escapes) instead of --report's",
     [](Options& o, const Value& v) { o.b.reportText = v.Text(); }},
    {"--long-report-bytes", "N", "length of --report long" + Default(long(kDefault.longReportBytes)),
     [](Options& o, const Value& v) { o.b.longReportBytes = size_t(v.Number()); }},
    {"--fail-first", "N", "first N attempts ask to proceed, then --report",
     [](Options& o, const Value& v) { o.b.failFirstAttempts = int(v.Number()); }},
    // Configuration mode.
    {"--echo-code", nullptr, "echo the access code before the banner",
     [](Options& o, const Value&) { o.b.echoAccessCode = true; }},
    {"--banner-lower", nullptr, "\" guru mode\"", [](Options& o, const Value&) { o.b.bannerLowerCase = true; }},
    {"--banner-no-space", nullptr, "\"Guru mode\"", [](Options& o, const Value&) { o.b.bannerNoSpace = true; }},
    {"--after-banner", "TEXT", "extra text after the banner",
     [](Options& o, const Value& v) { o.b.afterBanner = v.Text(); }},
    {"--no-pass", nullptr, "no \"pass\" after a configuration image",
     [](Options& o, const Value&) { o.b.pass = q482sim::PassReply::None; }},
    {"--wrong-pass", nullptr, "\"Pass\" instead of \"pass\"",
     [](Options& o, const Value&) { o.b.pass = q482sim::PassReply::Wrong; }},
    // Flow control and the cable.
    {"--xoff-before-ack", "K", "answer record K of an upgrade with XOFF, then '.'",
     [](Options& o, const Value& v) { o.b.xoffBeforeAckAt = int(v.Number()); }},
    {"--xoff-before-banner", nullptr, "answer the access code with XOFF, then the banner",
     [](Options& o, const Value&) { o.b.xoffBeforeBanner = true; }},
    {"--xon-after-ms", "N", "XON N ms after each XOFF (default: never)",
     [](Options& o, const Value& v) { o.b.xonAfterUs = v.Number() * 1000; }},
    {"--pull-after-record", "K", "pull the cable once record K has arrived",
     [](Options& o, const Value& v) { o.b.pullAfterRecord = int(v.Number()); }},
    {"--hold-ack-at", "K",
     "hold record K's '.' until SIGUSR1; prints \"HELD\" as it\nholds and \"RELEASED\" once the '.' went",
     [](Options& o, const Value& v) { o.b.holdAckAt = int(v.Number()); }},
    {"--give-up-after-ms", "N", "back to normal operation after N ms without a byte from the PC",
     [](Options& o, const Value& v) { o.b.giveUpAfterUs = v.Number() * 1000; }},
    {"--pull-after-bytes", "N", "pull the cable once N bytes have arrived",
     [](Options& o, const Value& v) { o.b.pullAfterBytes = v.Number(); }},
    // The line between the unit and the PC.
    {"--real-line-rate", nullptr,
     "pace both ways at " + std::to_string(q482sim::kLineBaud) + " baud, " + std::to_string(q482sim::kLineBitsPerByte) +
         " bits a byte",
     [](Options& o, const Value&) { o.b.realLineRate = true; }},
    {"--timing-margin-ms", "N",
     "how far the PC's pauses may fall short of the\n"
     "unit's timing before it refuses them (default 0)",
     [](Options& o, const Value& v) { o.b.timingMarginUs = v.Number() * 1000; }},
    {"--adapter-latency-ms", "N",
     "a USB-serial adapter's receive latency timer on\n"
     "the PC's side: the unit's bytes reach the PC when\n"
     "62 have gathered, or when N ms have passed since\n"
     "the adapter's last delivery (every N ms while idle);\n"
     "0 = no adapter (default)",
     [](Options& o, const Value& v) {
       long ms = v.Number();
       if (ms > 255) v.Bad("at most 255");
       o.adapterLatencyUs = ms * 1000;
     }},
};

// The usage, from the table: the option and its value, then its help from
// column 27.
std::string Usage() {
  const size_t kHelpColumn = 27;
  std::string out = "usage: q482sim [options]\n";
  for (const Option& opt : kOptions) {
    std::string line = std::string("  ") + opt.name + (opt.value ? std::string(" ") + opt.value : "");
    if (!opt.help.empty()) {
      line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
      for (char c : opt.help) line += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
    }
    out += line + "\n";
  }
  return out;
}

[[noreturn]] void Usage(const char* why) {
  if (why) std::fprintf(stderr, "q482sim: %s\n", why);
  std::fputs(Usage().c_str(), why ? stderr : stdout);
  std::exit(why ? 2 : 0);
}

void Value::Bad(const std::string& why) const { Usage((flag_ + ": " + why).c_str()); }

long Value::Number() const {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text_.c_str(), &end, 10);
  if (text_.empty() || *end || errno || n < 0) Bad("not a number: " + text_);
  return n;
}

char Value::Byte() const {
  std::string s = Text();
  if (s.size() != 1) Bad("wants one byte");
  return s[0];
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i], value;
    bool inlineValue = false;
    if (size_t eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      inlineValue = true;
    }
    if (flag == "--help" || flag == "-h") Usage(nullptr);
    const Option* opt = nullptr;
    for (const Option& candidate : kOptions)
      if (flag == candidate.name) opt = &candidate;
    if (!opt) Usage(("unknown option " + flag).c_str());
    if (opt->value && !inlineValue) {
      if (i + 1 >= argc) Usage((flag + " needs a value").c_str());
      value = argv[++i];
    } else if (!opt->value && inlineValue) {
      Usage((flag + " takes no value").c_str());
    }
    opt->set(o, Value(flag, value));
  }
  if (o.b.flashEntryCode.empty() || o.b.accessCode.empty()) Usage("codes must not be empty");
  return o;
}

// The unit on the master side of a pty. While the PC has the slave open the
// master is polled for input; once the PC closes it (the master reports a
// hang-up) the unit is reset and the loop waits for the next open, told by
// inotify on the slave node, with a slow re-check as a safety net.
class PtyUnit : private q482sim::Environment {
 public:
  PtyUnit(int master, std::string slave, bool slaveClosed, const Options& o)
      : master_(master),
        slave_(std::move(slave)),
        o_(o),
        t0_(MonotonicUs()),
        open_(!slaveClosed),
        unit_(*this, o.b),
        adapter_(o.adapterLatencyUs) {
    byteUs_ = o.b.realLineRate ? q482sim::ByteTimeUs() : 0;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 && inotify_add_watch(inotify_, slave_.c_str(), IN_OPEN) < 0) {
      close(inotify_);
      inotify_ = -1;
    }
  }
  ~PtyUnit() {
    if (inotify_ >= 0) close(inotify_);
  }

  int Run(const sigset_t& waitMask);
  const q482sim::Transcript& GetTranscript() const { return unit_.GetTranscript(); }

 private:
  Micros Now() override { return MonotonicUs() - t0_; }
  void Send(const uint8_t* data, size_t n) override {
    if (pulled_ || !open_) return;
    if (o_.verbose) Log("unit>pc", std::string(reinterpret_cast<const char*>(data), n));
    out_.insert(out_.end(), data, data + n);
    Flush();
  }
  void After(Micros delay, std::function<void()> fn) override {
    timers_.emplace(Now() + std::max<Micros>(delay, 0), std::move(fn));
  }
  // On stdout, for the test that waits for it (stdout is a file or a pipe).
  void Held() override {
    std::printf("HELD\n");
    std::fflush(stdout);
  }
  void Released() override {
    std::printf("RELEASED\n");
    std::fflush(stdout);
  }
  void PullCable() override {
    pulled_ = true;
    out_.clear();
    DropAdapter();
    in_.clear();
    if (o_.verbose) Log("note", "cable pulled");
  }

  void Log(const char* what, const std::string& bytes) {
    std::fprintf(stderr, "%12.6f %s \"%s\"\n", double(Now()) / 1e6, what, q482sim::Escape(bytes).c_str());
  }
  void Event(const char* what) {
    unit_.Note(what);
    if (o_.verbose) Log("note", what);
  }
  void Flush();
  void WriteToPc();
  void DropAdapter() {
    adapter_ = q482sim::LatencyTimer(o_.adapterLatencyUs);
    toPc_.clear();
  }
  void ReadMaster(bool* hungUp);
  void Deliver();
  void PcClosed();
  bool SlaveOpen();

  int master_;
  std::string slave_;
  const Options& o_;
  Micros t0_;
  Micros byteUs_ = 0;
  int inotify_ = -1;
  bool open_;  // false while the PC has the slave closed
  bool pulled_ = false;
  std::multimap<Micros, std::function<void()>> timers_;  // equal times: in order
  std::deque<uint8_t> out_, in_;
  Micros outReadyAt_ = 0, inReadyAt_ = 0;
  q482sim::Unit unit_;
  q482sim::LatencyTimer adapter_;  // between the line and the PC
  std::string toPc_;               // delivered by the adapter, not yet written
};

// Writes what is due: everything at once without pacing, else one byte per
// byte time. The master is non-blocking; what does not fit waits for POLLOUT.
void PtyUnit::Flush() {
  while (!out_.empty()) {
    size_t n = out_.size();
    Micros now = Now();
    if (byteUs_ > 0) {
      if (outReadyAt_ < now - byteUs_) outReadyAt_ = now;  // idle line: no catching up
      n = 0;
      for (Micros t = outReadyAt_; t <= now && n < out_.size(); t += byteUs_) ++n;
      if (n == 0) break;
    }
    if (adapter_.Enabled()) {
      // Off the line into the adapter, which decides when the PC sees them.
      for (size_t k = 0; k < n; ++k) adapter_.Arrive(now, out_[k]);
      out_.erase(out_.begin(), out_.begin() + long(n));
      if (byteUs_ > 0) outReadyAt_ += byteUs_ * Micros(n);
      continue;
    }
    uint8_t buf[4096];
    n = std::min(n, sizeof buf);
    std::copy(out_.begin(), out_.begin() + long(n), buf);
    ssize_t w = write(master_, buf, n);
    if (w <= 0) return;  // full (EAGAIN) or gone: retried on POLLOUT / dropped on hang-up
    out_.erase(out_.begin(), out_.begin() + w);
    if (byteUs_ > 0) outReadyAt_ += byteUs_ * w;
  }
  if (adapter_.Enabled()) WriteToPc();
}

// What the adapter has delivered by now goes to the pty; what does not fit
// waits for POLLOUT.
void PtyUnit::WriteToPc() {
  toPc_ += adapter_.Take(Now());
  while (!toPc_.empty()) {
    ssize_t w = write(master_, toPc_.data(), toPc_.size());
    if (w <= 0) return;
    toPc_.erase(0, size_t(w));
  }
}

void PtyUnit::ReadMaster(bool* hungUp) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t r = read(master_, buf, sizeof buf);
    if (r > 0) {
      if (pulled_) continue;  // into the void
      if (o_.verbose) Log("pc>unit", std::string(reinterpret_cast<char*>(buf), size_t(r)));
      if (in_.empty()) inReadyAt_ = std::max(inReadyAt_, Now());
      in_.insert(in_.end(), buf, buf + r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) return;
    *hungUp = true;  // EIO: no slave open any more
    return;
  }
}

// Hands the PC's bytes to the unit, no faster than the line would carry them.
void PtyUnit::Deliver() {
  Micros now = Now();
  while (!in_.empty() && inReadyAt_ <= now && !pulled_) {
    uint8_t b = in_.front();
    in_.pop_front();
    unit_.Receive(b);
    inReadyAt_ += byteUs_;
  }
}

void PtyUnit::PcClosed() {
  open_ = false;
  in_.clear();
  out_.clear();
  DropAdapter();
  pulled_ = false;
  unit_.Reset();
  Event("port closed");
}

bool PtyUnit::SlaveOpen() {
  pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return !(p.revents & POLLHUP) || (p.revents & POLLIN);
}

int PtyUnit::Run(const sigset_t& waitMask) {
  while (!g_stop) {
    if (g_release) {
      g_release = 0;
      unit_.Release();
    }
    Micros now = Now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      auto fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      fn();
    }
    Deliver();
    Flush();

    // Sleep until the next timer, the next paced byte, or input.
    Micros wake = -1;
    auto soonest = [&](Micros t) {
      if (wake < 0 || t < wake) wake = t;
    };
    if (!timers_.empty()) soonest(timers_.begin()->first);
    if (!in_.empty() && !pulled_) soonest(inReadyAt_);
    if (!out_.empty() && byteUs_ > 0) soonest(outReadyAt_);
    if (Micros t = adapter_.NextDelivery(); t >= 0) soonest(t);
    if (!open_) soonest(Now() + 250000);  // safety net beside inotify

    pollfd fds[2];
    nfds_t nfds = 0;
    if (open_) {
      short events = POLLIN;
      if ((!out_.empty() && byteUs_ == 0) || !toPc_.empty()) events |= POLLOUT;
      fds[nfds++] = {master_, events, 0};
    }
    if (inotify_ >= 0) fds[nfds++] = {inotify_, POLLIN, 0};

    timespec ts, *tsp = nullptr;
    if (wake >= 0) {
      Micros d = std::max<Micros>(wake - Now(), 0);
      ts.tv_sec = d / 1000000;
      ts.tv_nsec = long(d % 1000000) * 1000;
      tsp = &ts;
    }
    int r = ppoll(fds, nfds, tsp, &waitMask);
    if (r < 0 && errno != EINTR) {
      std::perror("q482sim: ppoll");
      return 1;
    }
    if (r <= 0) {
      if (!open_ && SlaveOpen()) {
        open_ = true;
        Event("port opened");
      }
      continue;
    }
    for (nfds_t i = 0; i < nfds; ++i) {
      if (fds[i].fd == inotify_ && (fds[i].revents & POLLIN)) {
        char ev[4096];
        while (read(inotify_, ev, sizeof ev) > 0) {
        }
        if (!open_ && SlaveOpen()) {
          open_ = true;
          Event("port opened");
        }
      } else if (fds[i].fd == master_) {
        if (fds[i].revents & POLLOUT) Flush();
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          bool hungUp = false;
          ReadMaster(&hungUp);
          if (hungUp || (fds[i].revents & POLLHUP)) {
            Deliver();  // what the PC wrote before it closed still arrives
            PcClosed();
          }
        }
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = Parse(argc, argv);

  // The slave is closed again: the master reads as hung up until the PC
  // opens the port.
  q482sim::Pty pty;
  if (!q482sim::OpenPty("q482sim", o.link, false, &pty)) return 1;
  const int master = pty.master;
  const std::string slave = pty.slave;
  const bool slaveClosed = true;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);

  sigset_t block, waitMask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGUSR1);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  struct sigaction release = {};
  release.sa_handler = OnRelease;
  sigaction(SIGUSR1, &release, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int rc;
  {
    // Watching the slave before telling anyone where it is: a PC that opens
    // it at once is met then, not at the slow re-check, with its first bytes
    // taken in as they come (the unit judges the codes' pace by them).
    PtyUnit unit(master, slave, slaveClosed, o);
    std::printf("PTY %s\n", slave.c_str());
    std::fflush(stdout);
    rc = unit.Run(waitMask);
    if (!o.transcript.empty()) {
      FILE* f = std::fopen(o.transcript.c_str(), "w");
      if (f) {
        std::string text = unit.GetTranscript().ToText();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      } else {
        std::perror(("q482sim: " + o.transcript).c_str());
        rc = 1;
      }
    }
  }
  if (!o.link.empty()) unlink(o.link.c_str());
  close(master);
  return rc;
}
