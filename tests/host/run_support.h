// Whole runs through the real dialog on the stand-in, against the simulated
// unit: images and settings in a scratch folder, the dialog shown modally,
// a button clicked, everything the operator and the unit saw recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "q482sim/standin.h"
#include "support.h"

namespace q482test {

std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& bytes);

// A valid Intel HEX image of n data records of 16 bytes and an end record.
std::string HexImage(int records);

struct Screen {
  std::string activity, elapsed, rate, result;
  int progressPos = -1, progressLow = -1, progressHigh = -1;
};

// One look at the run from outside, taken when the port is opened, whenever
// a byte reaches the unit (before the unit reacts to it), whenever a message
// box comes up, and at the end of Click.
struct Sample {
  enum Kind { Open, Byte, Box, End } kind;
  int byte;           // the byte that reached the unit (Byte only)
  Screen screen;      // what the window showed then
  int setXonCalls;    // EscapeCommFunction(SETXON) so far
  int64_t heapBytes;  // the program's live heap, in bytes
};

class RunTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file beside the program; an empty text removes it.
  void WriteIni(const std::string& text);
  static std::string GoodIni();

  // Shows the dialog, runs body once it is up, then closes it (a day of
  // virtual time later, so any run started by body is over by then).
  void WithDialog(const std::function<void(CUpgradeDlg&)>& body);
  // A whole run started by clicking a button; returns what the window
  // showed at the end.
  Screen Click(int buttonId);
  // The same in a dialog of the test's own, the run started by start (called
  // once the dialog is up) in place of the click.
  Screen Start(CUpgradeDlg& dlg, const std::function<void()>& start);
  static Screen Read(CUpgradeDlg& dlg);

  std::vector<w32host::MessageBoxSeen> Boxes() const { return w32host::MessageBoxes(); }
  // The first status line and the bar through the samples taken so far
  // (from index `from`), each value once for as long as it stood.
  std::vector<std::string> ActivityTrail(size_t from = 0) const;
  std::vector<int> BarTrail(size_t from = 0) const;
  std::string ToUnit() const { return unit.GetTranscript().Text(q482sim::Dir::ToUnit); }
  std::vector<q482sim::Burst> WritesToUnit() const { return unit.GetTranscript().Bursts(q482sim::Dir::ToUnit, 500); }

  std::string dir;
  q482sim::StandInUnit unit;
  std::vector<Sample> samples;
  // Called as each byte reaches the unit, before it is sampled.
  std::function<void(uint8_t)> onByte;

 private:
  // Sits on the port in front of the unit and samples each byte's arrival.
  class Probe : public w32host::SerialDevice {
   public:
    explicit Probe(RunTest& t) : t_(t) {}
    void OnOpen(w32host::SerialLine& line) override {
      t_.TakeSample(Sample::Open);
      t_.unit.OnOpen(line);
    }
    void OnClose() override { t_.unit.OnClose(); }
    void OnReceive(uint8_t byte) override {
      if (t_.onByte) t_.onByte(byte);
      t_.TakeSample(Sample::Byte, byte);
      t_.unit.OnReceive(byte);
    }

   private:
    RunTest& t_;
  };
  void TakeSample(Sample::Kind kind, int byte = -1);
  int ModalLoop(CUpgradeDlg& dlg);

  Probe probe_{*this};
  CUpgradeDlg* shown_ = nullptr;  // the dialog up now, if any
};

}  // namespace q482test
