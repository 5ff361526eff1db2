// A pseudo-terminal in the place of a serial port: what q482sim, the bench's
// peer (tests/bench/q482peer.cpp) and the contract suite's peer
// (tests/contract/peer/peer_main.cpp) put behind a Wine COM port.
#pragma once

#include <string>

namespace q482sim {

struct Pty {
  int master = -1;
  std::string slave;   // the slave's path, which the link points to
  int heldSlave = -1;  // the slave, open here, when asked for; else -1
};

// Opens a pseudo-terminal, raw at both ends (no echo, no line editing, no
// character translation) until the program that opens the slave sets its own
// line, and links `link` (if not empty) to its slave (a symbolic link already there is
// replaced; anything else there is an error). With holdSlave, the slave stays
// open here, so the master never reports a hang-up while no program has the
// port open; without, the master reads as hung up until one opens it. False,
// with the reason printed after `who`, when any of it fails.
bool OpenPty(const char* who, const std::string& link, bool holdSlave, Pty* pty);

}  // namespace q482sim
