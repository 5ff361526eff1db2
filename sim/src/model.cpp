#include "q482sim/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace q482sim {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// Longest line the configuration shell keeps; longer input is cut.
constexpr size_t kMaxLine = 256;
// A record longer than any Intel HEX record can be is cut here.
constexpr size_t kMaxRecord = 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string Ms(Micros us) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", double(us) / 1000);
  return buf;
}

}  // namespace

bool ParseRecord(const std::string& rec, int* type) {
  if (rec.size() < 11 || rec[0] != ':' || (rec.size() - 1) % 2 != 0) return false;
  std::vector<int> bytes;
  for (size_t i = 1; i + 1 < rec.size(); i += 2) {
    int hi = HexDigit(rec[i]), lo = HexDigit(rec[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(hi * 16 + lo);
  }
  if (size_t(bytes[0]) + 5 != bytes.size()) return false;
  int sum = 0;
  for (int v : bytes) sum += v;
  if (sum % 256 != 0) return false;
  *type = bytes[3];
  return true;
}

Unit::Unit(Environment& env, Behaviour behaviour) : env_(env), b_(std::move(behaviour)) {}

void Unit::Reset() {
  StartOver();
  ++lastHeard_;
  sessionReceived_ = 0;
}

void Unit::Release() {
  if (!held_) return;
  std::function<void()> send = std::move(held_);
  held_ = nullptr;
  Later(b_.turnaroundUs, [this, send] {
    send();
    env_.Released();
  });
}

void Unit::StartOver() {
  ++generation_;
  state_ = State::Normal;
  recent_.clear();
  recentAt_.clear();
  line_.clear();
  inRecord_ = false;
  record_.clear();
  imageBad_ = false;
  sessionAttempts_ = 0;
  bannerAt_ = lineAt_ = commandAt_ = retryAt_ = xoffAt_ = lateXonAt_ = -1;
  imageBegun_ = false;
}

void Unit::Enter(State s) { state_ = s; }

void Unit::Send(const std::string& bytes) {
  if (b_.silent || state_ == State::Disconnected || bytes.empty()) return;
  Micros now = env_.Now();
  for (char c : bytes) transcript_.Add(now, Dir::ToPc, uint8_t(c));
  env_.Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void Unit::Later(Micros delay, std::function<void()> fn) {
  uint64_t g = generation_;
  env_.After(delay, [this, g, fn = std::move(fn)] {
    if (g == generation_) fn();
  });
}

bool Unit::CodeHeard(const std::string& code) const {
  return !code.empty() && recent_.size() >= code.size() &&
         recent_.compare(recent_.size() - code.size(), code.size(), code) == 0;
}

bool Unit::SoonerThan(Micros since, long needMs) const {
  return env_.Now() - since < needMs * 1000 - b_.timingMarginUs;
}

void Unit::Refuse(const std::string& what) {
  ++stats_.refusals;
  Note("refused: " + what);
}

// The code just heard counts only if each of its bytes came at least
// kCodeByteGapMs after the one before: one sooner is lost to the console.
// Under a margin the unit's own process may have taken a byte in late,
// which shortens the gap after it (and lengthens the one before): the code
// is then refused only when most of its gaps are short, each by more than
// the margin or half the gap, whichever is less.
bool Unit::CodeInTime(const char* what, const std::string& code) {
  const Micros need = kCodeByteGapMs * 1000;
  const Micros slack = std::min(b_.timingMarginUs, need / 2);
  const size_t first = recent_.size() - code.size();
  size_t shortGaps = 0, firstShort = 0;
  Micros shortest = need;
  for (size_t i = first + 1; i < recent_.size(); i++) {
    Micros gap = recentAt_[i] - recentAt_[i - 1];
    if (gap >= need - slack) continue;
    if (shortGaps++ == 0) firstShort = i - first + 1;
    shortest = std::min(shortest, gap);
  }
  const size_t gaps = code.size() - 1;
  if (shortGaps == 0 || (b_.timingMarginUs > 0 && 2 * shortGaps <= gaps)) return true;
  Refuse(std::string(what) + ": " + std::to_string(shortGaps) + " of its " + std::to_string(gaps) + " gaps short of " +
         std::to_string(kCodeByteGapMs) + " ms, from byte " + std::to_string(firstShort) + " on, the shortest " +
         Ms(shortest));
  return false;
}

void Unit::SendBanner() {
  bannerAt_ = env_.Now();
  if (b_.xoffBeforeBanner)
    SendAfterXoff(BannerAnswer());
  else
    Send(BannerAnswer());
}

void Unit::Pull() {
  ++generation_;
  state_ = State::Disconnected;
  Note("cable pulled");
  env_.PullCable();
}

// XOFF ahead of bytes, in one piece; the XON, when the behaviour has one,
// is timed from this moment, however late the caller's own timer ran.
void Unit::SendAfterXoff(const std::string& bytes) {
  Send(std::string(1, char(kXoff)) + bytes);
  xoffAt_ = env_.Now();
  if (b_.xonAfterUs >= 0)
    Later(b_.xonAfterUs, [this] {
      if (env_.Now() - xoffAt_ > kHeldWriteEndsMs * 1000 + b_.timingMarginUs) lateXonAt_ = env_.Now();
      Send(std::string(1, char(kXon)));
    });
}

bool Unit::FaultAttempt() const { return b_.faultAttempt == 0 || b_.faultAttempt == sessionAttempts_; }

std::string Unit::LoaderAnswer() const {
  std::string prompt = b_.wrongPrompt ? "Press Y to Proceed, or N to Quit\n\r" : kLoaderPrompt;
  if (b_.promptCrLf) prompt.replace(prompt.size() - 2, 2, "\r\n");
  if (b_.promptCutShort) prompt.pop_back();
  return b_.greeting + prompt + b_.afterPrompt;
}

std::string Unit::BannerAnswer() const {
  std::string banner = kBanner;
  if (b_.bannerLowerCase) banner[1] = 'g';
  if (b_.bannerNoSpace) banner.erase(0, 1);
  return (b_.echoAccessCode ? b_.accessCode : std::string()) + banner + b_.afterBanner;
}

std::string Unit::ReportText(int attempt) const {
  if (attempt <= b_.failFirstAttempts) return kProceedReport;
  if (!b_.reportText.empty()) return b_.reportText;
  switch (b_.report) {
    case Report::Success: return kSuccessReport;
    case Report::Proceed: return kProceedReport;
    case Report::Both: return std::string("\r\nQ482 ") + kSuccessPhrase + "\r\n" + kProceedPhrase + "\r\n";
    case Report::Neither: return "\r\nQ482 upgrade not verified\r\n";
    case Report::ZeroInside: return std::string("\r\nQ482\0 ", 8) + kSuccessPhrase + "\r\n";
    case Report::Long: {
      std::string tail = kSuccessReport;
      std::string text;
      for (int block = 0; text.size() + tail.size() < b_.longReportBytes; ++block)
        text += "Verified block " + std::to_string(block) + "\r\n";
      text.resize(b_.longReportBytes > tail.size() ? b_.longReportBytes - tail.size() : 0);
      return text + tail;
    }
    case Report::None: return "";
  }
  return "";
}

void Unit::Receive(uint8_t byte) {
  if (state_ == State::Disconnected) return;
  transcript_.Add(env_.Now(), Dir::ToUnit, byte);
  ++stats_.received;
  ++sessionReceived_;
  if (b_.pullAfterBytes > 0 && sessionReceived_ == b_.pullAfterBytes) {
    Pull();
    return;
  }
  if (b_.giveUpAfterUs > 0) {
    // Not through Later: the code this byte may complete starts over, and
    // the silence counts from it all the same.
    uint64_t heard = ++lastHeard_;
    env_.After(b_.giveUpAfterUs, [this, heard] {
      if (heard != lastHeard_ || state_ == State::Normal || state_ == State::Disconnected) return;
      Note("gave up waiting");
      StartOver();
    });
  }
  // Flow-control characters are the line's business, never data.
  if (byte == kXon || byte == kXoff) return;

  // The first byte after an XON that came later than a held write may
  // stand: the PC, having given that write up, is in a read longer than
  // this, so what comes this soon is the write it kept.
  if (lateXonAt_ >= 0) {
    if (env_.Now() - lateXonAt_ <= kHeldWriteEndsMs * 1000)
      Refuse("bytes came " + Ms(env_.Now() - xoffAt_) + " after the XOFF that held them, past " +
             std::to_string(kHeldWriteEndsMs) + " ms");
    lateXonAt_ = -1;
  }

  recent_.push_back(char(byte));
  recentAt_.push_back(env_.Now());
  if (recent_.size() > 64) {
    recent_.erase(0, recent_.size() - 64);
    recentAt_.erase(recentAt_.begin(), recentAt_.end() - 64);
  }

  // A code starts over from normal operation, whatever state the unit is in.
  if (CodeHeard(b_.flashEntryCode) && CodeInTime("entry code", b_.flashEntryCode)) {
    StartOver();
    Enter(State::LoaderPrompt);
    Later(b_.answerDelayUs, [this] { Send(LoaderAnswer()); });
    return;
  }
  if (CodeHeard(b_.accessCode) && CodeInTime("access code", b_.accessCode)) {
    StartOver();
    Enter(State::ConfigBanner);
    Later(b_.answerDelayUs, [this] { SendBanner(); });
    return;
  }

  switch (state_) {
    case State::Normal:
    case State::Erasing:
    case State::Disconnected: break;
    case State::LoaderPrompt:
      if (byte == 'P' && retryAt_ >= 0 && SoonerThan(retryAt_, kEraseAfterRetryMs)) {
        Refuse("the erase's P came " + Ms(env_.Now() - retryAt_) + " after the retry's, not " +
               std::to_string(kEraseAfterRetryMs) + " ms");
      } else if (byte == 'P') {
        retryAt_ = -1;
        ++stats_.erases;
        Enter(State::Erasing);
        Later(b_.eraseUs, [this] {
          ++stats_.attempts;
          ++sessionAttempts_;
          stats_.records = 0;
          records_.clear();
          imageBad_ = false;
          inRecord_ = false;
          Enter(State::FlashImage);
          std::string prompt = kFilePrompt;
          if (b_.filePromptGarbled) prompt[7] ^= 0x01;  // "l" becomes "m"
          Send(b_.eraseOutput + prompt);
        });
      } else if (byte == 'Q') {
        Enter(State::Normal);
      }
      break;
    case State::AwaitRetryP:
      if (byte == 'P') {
        retryAt_ = env_.Now();
        Enter(State::LoaderPrompt);  // silently: the PC erases next
      }
      break;
    case State::ConfigBanner:
      if (byte == '\r') {
        if (line_ == kConfigCommand && bannerAt_ >= 0 &&
            lineAt_ - bannerAt_ < kCommandAfterBannerMs * 1000 - b_.timingMarginUs) {
          Refuse("the command came " + Ms(lineAt_ - bannerAt_) + " after the banner, not " +
                 std::to_string(kCommandAfterBannerMs) + " ms");
        } else if (line_ == kConfigCommand) {
          commandAt_ = env_.Now();
          imageBegun_ = false;
          stats_.records = 0;
          records_.clear();
          imageBad_ = false;
          inRecord_ = false;
          Enter(State::ConfigImage);
        }
        line_.clear();
      } else if (byte != '\n' && line_.size() < kMaxLine) {
        if (line_.empty()) lineAt_ = env_.Now();
        line_.push_back(char(byte));
      }
      break;
    case State::ConfigImage:
      // The loader is not listening yet: what comes this soon is lost, and
      // the image is answered "fail".
      if (!imageBegun_ && SoonerThan(commandAt_, kImageAfterCommandMs)) {
        Refuse("the image came " + Ms(env_.Now() - commandAt_) + " after the command, not " +
               std::to_string(kImageAfterCommandMs) + " ms");
        imageBad_ = true;
      }
      imageBegun_ = true;
      ImageByte(byte);
      break;
    case State::FlashImage: ImageByte(byte); break;
  }
}

// A record runs from ":" to its line end (CR or LF, whichever comes first).
// Bytes outside a record (a blank line, the LF of a CR LF) are ignored; a
// ":" before the line end drops the record begun so far, unanswered.
void Unit::ImageByte(uint8_t byte) {
  if (byte == ':') {
    if (inRecord_) ++stats_.droppedRecords;
    inRecord_ = true;
    record_ = ":";
    return;
  }
  if (!inRecord_) {
    if (byte != '\r' && byte != '\n') ++stats_.ignoredBytes;
    return;
  }
  if (byte == '\r' || byte == '\n') {
    inRecord_ = false;
    RecordDone();
    return;
  }
  if (record_.size() < kMaxRecord) record_.push_back(char(byte));
}

void Unit::RecordDone() {
  int k = ++stats_.records;
  int type = -1;
  bool good = ParseRecord(record_, &type);
  if (!good) {
    ++stats_.badRecords;
    imageBad_ = true;
  }
  records_.push_back(record_);
  if (b_.pullAfterRecord == k) {
    Pull();
    return;
  }
  bool end = good && type == 1;
  if (state_ == State::FlashImage)
    FlashRecordDone(k, end);
  else
    ConfigRecordDone(k, end);
}

void Unit::FlashRecordDone(int k, bool end) {
  bool fault = FaultAttempt();
  if (fault && b_.badAckAt == k) {
    // The unit gives up on this attempt and asks to proceed.
    Enter(State::AwaitRetryP);
    std::string bad(1, b_.badAckByte);
    Later(b_.turnaroundUs, [this, bad] { Send(bad); });
    Later(b_.turnaroundUs + b_.reportDelayUs, [this] { Send(kProceedReport); });
    return;
  }
  std::string ack = ".";
  if (fault && b_.missingAckAt == k) ack.clear();
  if (fault && b_.extraAfterAckAt == k) ack.push_back(b_.extraByte);
  if (b_.holdAckAt == k) {
    b_.holdAckAt = 0;  // once: the next image goes as usual
    held_ = [this, ack] { Send(ack); };
    Note("acknowledgement held");
    env_.Held();
  } else if (b_.xoffBeforeAckAt == k) {
    Later(b_.turnaroundUs, [this, ack] { SendAfterXoff(ack); });
  } else {
    Later(b_.turnaroundUs, [this, ack] { Send(ack); });
  }
  if (!end) return;

  std::string report = imageBad_ ? std::string(kProceedReport) : ReportText(sessionAttempts_);
  bool success = Contains(report, kSuccessPhrase);
  if (success) ++stats_.flashImagesOk;
  // Waiting for "P" only when the report asked for it and claimed no success.
  Enter(!success && Contains(report, kProceedPhrase) ? State::AwaitRetryP : State::Normal);
  Later(b_.turnaroundUs + b_.reportDelayUs, [this, report] { Send(report); });
}

void Unit::ConfigRecordDone(int, bool end) {
  if (!end) return;
  std::string reply;
  if (imageBad_)
    reply = "fail";
  else if (b_.pass == PassReply::Pass)
    reply = "pass";
  else if (b_.pass == PassReply::Wrong)
    reply = "Pass";
  else if (b_.pass == PassReply::LastWrong)
    reply = "pas?";
  if (reply == "pass") ++stats_.configImagesOk;
  Enter(State::Normal);
  Later(b_.turnaroundUs + b_.reportDelayUs, [this, reply] { Send(reply); });
}

}  // namespace q482sim
