// q482_contract_peer: the contract tests' peer on a pseudo-terminal, for the
// Windows build under Wine. It makes a pty, links the given path to its
// slave side (the prefix maps a COM port to that path), prints the slave's
// name and serves the in-band commands of PeerLogic until SIGTERM or SIGINT.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "peer_logic.h"
#include "q482sim/pty.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

using Clock = std::chrono::steady_clock;

struct Pending {
  Clock::time_point due;
  std::string bytes;
};

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int Usage() {
  fprintf(stderr, "usage: q482_contract_peer --link PATH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string link;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      link = argv[++i];
    } else {
      return Usage();
    }
  }
  if (link.empty()) return Usage();

  // The slave held open: the master sees no hang-up each time the program
  // under test closes its port between tests.
  q482sim::Pty pty;
  if (!q482sim::OpenPty("q482_contract_peer", link, true, &pty)) return 1;
  const int master = pty.master;
  const char* slaveName = pty.slave.c_str();
  printf("%s\n", slaveName);
  fflush(stdout);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  contract::PeerLogic logic;
  std::vector<Pending> pending;
  int status = 0;
  while (!g_stop) {
    int timeoutMs = -1;
    auto now = Clock::now();
    for (const Pending& p : pending) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
      int t = ms < 0 ? 0 : static_cast<int>(ms);
      if (timeoutMs < 0 || t < timeoutMs) timeoutMs = t;
    }
    pollfd pfd{master, POLLIN, 0};
    int r = poll(&pfd, 1, timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      perror("q482_contract_peer: poll");
      status = 1;
      break;
    }
    if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) {
      fprintf(stderr, "q482_contract_peer: pty failed\n");
      status = 1;
      break;
    }
    if (r > 0 && !(pfd.revents & POLLIN)) {
      usleep(10000);  // a hang-up with nothing to read: do not spin
      continue;
    }
    if (r > 0) {
      unsigned char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        bool cancel = false;
        auto actions = logic.OnByte(buf[i], cancel);
        if (cancel) pending.clear();
        for (auto& a : actions) {
          if (a.delayMs == 0) {
            WriteAll(master, a.bytes);
          } else {
            pending.push_back({Clock::now() + std::chrono::milliseconds(a.delayMs), a.bytes});
          }
        }
      }
    }
    now = Clock::now();
    for (size_t i = 0; i < pending.size();) {
      if (pending[i].due <= now) {
        WriteAll(master, pending[i].bytes);
        pending.erase(pending.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
  unlink(link.c_str());
  close(pty.heldSlave);
  close(master);
  return status;
}
