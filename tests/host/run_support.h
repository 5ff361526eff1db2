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
  static Screen Read(CUpgradeDlg& dlg);

  std::vector<w32host::MessageBoxSeen> Boxes() const { return w32host::MessageBoxes(); }
  std::string ToUnit() const { return unit.GetTranscript().Text(q482sim::Dir::ToUnit); }
  std::vector<q482sim::Burst> WritesToUnit() const {
    return unit.GetTranscript().Bursts(q482sim::Dir::ToUnit, 500);
  }

  std::string dir;
  q482sim::StandInUnit unit;
};

}  // namespace q482test
