// The far end of the serial line in the platform contract tests. The test
// drives it in-band: a line "#<command>\n" is a command, every other byte is
// data and only counted. The same logic runs behind the stand-in's COM port
// (virtual time) and on a pseudo-terminal under Wine (real time).
//
//   #send N        send N pattern bytes now
//   #later MS N    send N pattern bytes MS milliseconds from now
//   #xoff [MS]     send XOFF now and, with MS, XON that much later
//   #xon           send XON now
//   #count         send the number of data bytes received since the last
//                  #count or #reset, in decimal, then '\n'
//   #reset         forget pending sends and the count
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace contract {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// The bytes a peer sends: 'A'..'Z' over and over, so a test can tell a
// dropped or duplicated byte from a good one.
inline std::string PeerPattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

class PeerLogic {
 public:
  struct Action {
    int delayMs;        // 0: at once
    std::string bytes;  // to send towards the PC
  };

  // One byte from the PC. Returns what to send because of it. A #reset also
  // sets cancelPending, and the caller must drop sends it has scheduled.
  std::vector<Action> OnByte(uint8_t b, bool& cancelPending) {
    cancelPending = false;
    std::vector<Action> out;
    if (!inCommand_) {
      if (b == '#') {
        inCommand_ = true;
        command_.clear();
      } else {
        ++dataBytes_;
      }
      return out;
    }
    if (b != '\n') {
      if (command_.size() < 64) command_.push_back(static_cast<char>(b));
      return out;
    }
    inCommand_ = false;
    Run(command_, out, cancelPending);
    return out;
  }

  long DataBytes() const { return dataBytes_; }

 private:
  void Run(const std::string& cmd, std::vector<Action>& out, bool& cancel) {
    std::vector<long> args;
    std::string word;
    size_t i = 0;
    while (i < cmd.size() && cmd[i] != ' ') word.push_back(cmd[i++]);
    while (i < cmd.size()) {
      if (cmd[i] == ' ') {
        ++i;
        continue;
      }
      args.push_back(std::strtol(cmd.c_str() + i, nullptr, 10));
      while (i < cmd.size() && cmd[i] != ' ') ++i;
    }
    if (word == "send" && args.size() == 1) {
      out.push_back({0, PeerPattern(static_cast<size_t>(args[0]))});
    } else if (word == "later" && args.size() == 2) {
      out.push_back({static_cast<int>(args[0]), PeerPattern(static_cast<size_t>(args[1]))});
    } else if (word == "xoff") {
      out.push_back({0, std::string(1, static_cast<char>(kXoff))});
      if (args.size() == 1 && args[0] > 0) {
        out.push_back({static_cast<int>(args[0]), std::string(1, static_cast<char>(kXon))});
      }
    } else if (word == "xon") {
      out.push_back({0, std::string(1, static_cast<char>(kXon))});
    } else if (word == "count") {
      out.push_back({0, std::to_string(dataBytes_) + "\n"});
      dataBytes_ = 0;
    } else if (word == "reset") {
      dataBytes_ = 0;
      cancel = true;
    }
    // Anything else is ignored: a garbled command must not look like data.
  }

  bool inCommand_ = false;
  std::string command_;
  long dataBytes_ = 0;
};

}  // namespace contract
