// The simulated Q482 unit: its console as one state machine, independent of
// how bytes reach it (the stand-in's virtual COM port, or a pseudo-terminal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "q482sim/texts.h"
#include "q482sim/timing.h"

namespace q482sim {

using Micros = int64_t;

// The real line: 11520 baud, start + 8 data + stop bits.
constexpr int kLineBaud = 11520;
constexpr int kLineBitsPerByte = 10;
// Time one byte takes on the real line (about 868 us).
constexpr Micros ByteTimeUs() { return Micros(1000000) * kLineBitsPerByte / kLineBaud; }

// What the unit sends as the closing report of an upgrade attempt.
enum class Report {
  Success,     // holds "upgraded succesfully"
  Proceed,     // holds "press P to proceed" (the attempt failed)
  Both,        // both phrases, success first
  Neither,     // some text with neither phrase
  ZeroInside,  // a zero byte, then the success phrase
  Long,        // longReportBytes bytes, the success phrase at the very end
  None         // nothing at all
};

// Wrong: "Pass" (its first byte wrong); LastWrong: "pas?" (its last).
enum class PassReply { Pass, None, Wrong, LastWrong };

// Every way the unit can misbehave. Default-constructed: a well-behaved unit.
// "Record k" counts the records of the current image from 1; 0 means never.
struct Behaviour {
  // Codes listened for in normal operation (and in every other state, so a
  // PC that starts over is met from normal operation).
  std::string flashEntryCode = std::string(kFlashEntryCode, 8);
  std::string accessCode = kAccessCode;

  bool silent = false;  // the unit never sends a byte

  // Answer to the flash-loader entry code: greeting, prompt, afterPrompt.
  Micros answerDelayUs = 50000;    // from the code's last byte to the answer
  std::string greeting;            // text before the prompt
  bool wrongPrompt = false;        // a different 34-byte sentence
  bool promptCrLf = false;         // CR LF instead of LF CR
  bool promptCutShort = false;     // last byte missing
  std::string afterPrompt;         // extra bytes after the prompt
  Micros eraseUs = 2000000;        // from "P" to "Send file:"
  std::string eraseOutput;         // printed while erasing, before "Send file:"
  bool filePromptGarbled = false;  // "Send fime:": one bit flipped, as line noise does

  // Image reception.
  Micros turnaroundUs = 2000;  // from a record's line end to its "."
  int badAckAt = 0;            // record k answered with badAckByte
  char badAckByte = '!';       //   (then the attempt is over: failed report)
  int missingAckAt = 0;        // record k not answered at all
  int extraAfterAckAt = 0;     // record k answered with "." + extraByte
  char extraByte = '\n';
  int faultAttempt = 1;           // attempt the three knobs above act in; 0 = all
  Micros reportDelayUs = 200000;  // from the end record's "." to the report
  Report report = Report::Success;
  size_t longReportBytes = 1100;
  int failFirstAttempts = 0;  // attempts 1..N end with the Proceed report
  std::string reportText;     // set: the report's text instead of report's kind

  // Configuration mode.
  bool echoAccessCode = false;   // the code's 7 bytes before the banner
  bool bannerLowerCase = false;  // " guru mode"
  bool bannerNoSpace = false;    // "Guru mode"
  std::string afterBanner;       // extra text after the banner
  PassReply pass = PassReply::Pass;

  // Flow control and cable. An XOFF goes out ahead of the answer that the PC
  // waits for before it writes again, so the PC's transmitter is stopped
  // before it can send any byte the XOFF is meant to hold, whichever of the
  // two sides runs first.
  int xoffBeforeAckAt = 0;        // record k of an upgrade answered XOFF, "."
  bool xoffBeforeBanner = false;  // the access code answered XOFF, banner
  Micros xonAfterUs = -1;         // XON this long after each XOFF; < 0: never
  int pullAfterRecord = 0;        // cable pulled once record k has arrived
  long pullAfterBytes = 0;        // cable pulled once n bytes have arrived
  // Record k's "." held back until Release() (q482sim: SIGUSR1), once, so
  // that a test can act first (stop the PC's processes) and the "." then
  // goes while that holds, whichever process runs first; 0: never.
  int holdAckAt = 0;
  // Back to normal operation, silently, once the PC has sent nothing for
  // this long in any other state (a PC that went to sleep mid-run); 0: never.
  Micros giveUpAfterUs = 0;

  // 11520 baud, 10 bits a byte, both ways. The model itself does not pace:
  // whoever carries its bytes does (the stand-in's line, q482sim's pty loop).
  bool realLineRate = false;

  // How far the PC's pauses may fall short of the unit's numbers
  // (timing.h) before the unit refuses what came: none on the virtual
  // clock; on a pty, how late the unit's own process may take a byte in.
  Micros timingMarginUs = 0;
};

// What the unit needs from whatever carries it.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual Micros Now() = 0;
  virtual void Send(const uint8_t* data, size_t n) = 0;  // towards the PC
  virtual void After(Micros delay, std::function<void()> fn) = 0;
  virtual void PullCable() = 0;  // nothing crosses any more, either way
  // An answer is held (Behaviour::holdAckAt) / went out after Release().
  virtual void Held() {}
  virtual void Released() {}
};

enum class Dir { ToUnit, ToPc };

struct Burst {
  Dir dir;
  Micros start, end;  // times of the first and the last byte
  std::string bytes;
};

// Every byte each way with its time: PC->unit at arrival, unit->PC when the
// unit hands it to the line. Plus notes (port opened, cable pulled...).
class Transcript {
 public:
  struct Byte {
    Micros t;
    Dir dir;
    uint8_t b;
  };
  struct Note {
    Micros t;
    std::string text;
  };

  void Add(Micros t, Dir dir, uint8_t b) { bytes_.push_back({t, dir, b}); }
  void AddNote(Micros t, std::string text) { notes_.push_back({t, std::move(text)}); }
  void Clear() {
    bytes_.clear();
    notes_.clear();
  }

  const std::vector<Byte>& Bytes() const { return bytes_; }
  const std::vector<Note>& Notes() const { return notes_; }
  // All bytes of one direction, in order.
  std::string Text(Dir dir) const;
  // Runs of bytes in one direction where no gap between neighbours exceeds
  // maxGapUs. A byte in the other direction always ends a run.
  std::vector<Burst> Bursts(Micros maxGapUs) const;
  std::vector<Burst> Bursts(Dir dir, Micros maxGapUs) const;
  // One line per burst (and per note): time in seconds, direction, length,
  // bytes with C escapes.
  std::string ToText(Micros maxGapUs = 1000) const;

 private:
  std::vector<Byte> bytes_;
  std::vector<Note> notes_;
};

// Printable text with C escapes (\r \n \t \\ \" \xHH), and back.
std::string Escape(const std::string& bytes);
std::string Unescape(const std::string& text);

enum class State {
  Normal,        // listening for the two codes
  LoaderPrompt,  // entry code heard; prompt (being) sent; waits for P or Q
  Erasing,       // P heard; "Send file:" when done
  FlashImage,    // receiving records, one "." each
  AwaitRetryP,   // failed report sent; waits for the PC's "P"
  ConfigBanner,  // access code heard; waits for the command line
  ConfigImage,   // receiving records back to back, "pass" at the end
  Disconnected   // cable pulled: deaf and mute until Reset()
};

class Unit {
 public:
  struct Stats {
    int erases = 0;          // "P" that started an erase
    int attempts = 0;        // flash images begun (one per erase)
    int records = 0;         // records of the current image
    int badRecords = 0;      // of them, malformed (bad hex, length, sum)
    int flashImagesOk = 0;   // ended with the success report
    int configImagesOk = 0;  // ended with "pass"
    int ignoredBytes = 0;    // image bytes outside any record
    int droppedRecords = 0;  // a ":" came before the line end
    long received = 0;       // bytes from the PC since Reset()
    int refusals = 0;        // breaches of the unit's timing, each noted "refused: ..."
  };

  Unit(Environment& env, Behaviour behaviour = {});

  // One byte from the PC, fully arrived at env.Now().
  void Receive(uint8_t byte);
  // Back to normal operation, pending output dropped, cable back in
  // (the PC closed or opened the port). The transcript is kept.
  void Reset();
  // Sends the answer held by holdAckAt, if any (after the usual turnaround).
  void Release();

  State GetState() const { return state_; }
  const Stats& GetStats() const { return stats_; }
  // Records (without line end) of the last image received, flash or config.
  const std::vector<std::string>& Records() const { return records_; }
  Behaviour& GetBehaviour() { return b_; }
  Transcript& GetTranscript() { return transcript_; }
  const Transcript& GetTranscript() const { return transcript_; }
  void Note(const std::string& text) { transcript_.AddNote(env_.Now(), text); }

  // Texts as this behaviour sends them.
  std::string LoaderAnswer() const;
  std::string BannerAnswer() const;
  std::string ReportText(int attempt) const;

 private:
  void StartOver();
  void Enter(State s);
  void Send(const std::string& bytes);
  void Later(Micros delay, std::function<void()> fn);
  bool CodeHeard(const std::string& code) const;
  bool CodeInTime(const char* what, const std::string& code);
  bool SoonerThan(Micros since, long needMs) const;
  void Refuse(const std::string& what);
  void SendBanner();
  void ImageByte(uint8_t byte);
  void RecordDone();
  void FlashRecordDone(int k, bool end);
  void ConfigRecordDone(int k, bool end);
  bool FaultAttempt() const;
  void SendAfterXoff(const std::string& bytes);
  void Pull();

  Environment& env_;
  Behaviour b_;
  Transcript transcript_;
  State state_ = State::Normal;
  uint64_t generation_ = 0;       // bumped by Reset(): stale timers do nothing
  std::string recent_;            // last bytes heard, for the codes
  std::vector<Micros> recentAt_;  // and when each arrived
  std::string line_;              // command line in configuration mode
  bool inRecord_ = false;
  std::string record_;
  bool imageBad_ = false;
  std::vector<std::string> records_;
  Stats stats_;
  int sessionAttempts_ = 0;   // erases since the last code or Reset()
  long sessionReceived_ = 0;  // bytes since Reset()
  // For the unit's timing (timing.h); -1: not now.
  Micros bannerAt_ = -1;        // the banner went out
  Micros lineAt_ = -1;          // the command line's first byte came
  Micros commandAt_ = -1;       // the loader's command was taken
  bool imageBegun_ = false;     // a byte of the configuration image came
  Micros retryAt_ = -1;         // the "P" answering a failed report came
  Micros xoffAt_ = -1;          // the last XOFF went out
  Micros lateXonAt_ = -1;       // an XON later than a held write may stand
  uint64_t lastHeard_ = 0;      // bumped by every byte: giveUpAfterUs's timer
  std::function<void()> held_;  // what Release() sends
};

// Intel HEX record check (without line end): ':' + hex pairs, length field
// agrees, checksum zero. Sets type when well formed.
bool ParseRecord(const std::string& rec, int* type);

}  // namespace q482sim
