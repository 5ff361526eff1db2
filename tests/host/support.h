// Shared fixtures of the host tests: a fresh stand-in per test, an operator
// that answers message boxes from a script, and a small scripted device.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "UpgradeDlg.h"
#include "w32host/clock.h"
#include "w32host/faults.h"
#include "w32host/operator.h"
#include "w32host/process.h"
#include "w32host/serial.h"

namespace q482test {

using w32host::Micros;
constexpr Micros kMs = 1000;

// OK boxes are answered with OK; every question takes the next scripted
// answer, and a question with none left fails the test.
class ScriptedOperator : public w32host::Operator {
 public:
  std::deque<int> answers;
  std::vector<std::function<void(const w32host::MessageBoxSeen&)>> onBox;
  int OnMessageBox(const w32host::MessageBoxSeen& box) override;
};

// Sends fixed bytes at fixed times after each open; records what arrives.
class ScriptedDevice : public w32host::SerialDevice {
 public:
  std::vector<std::pair<Micros, std::string>> sends;  // (delay after open, bytes)
  std::vector<std::pair<Micros, uint8_t>> received;   // (time, byte)
  w32host::SerialLine* line = nullptr;
  void OnOpen(w32host::SerialLine& l) override;
  void OnClose() override { line = nullptr; }
  void OnReceive(uint8_t b) override { received.emplace_back(w32host::Now(), b); }
  std::string ReceivedText() const;
};

// A string from the program's own string table.
std::string LoadText(UINT id);

// Every test starts on a fresh platform with the application title loaded.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ScriptedOperator op;
};

}  // namespace q482test
