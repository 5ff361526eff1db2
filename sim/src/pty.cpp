#include "q482sim/pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace q482sim {
namespace {

bool SetRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool Fail(const char* who, const std::string& what) {
  std::perror((std::string(who) + ": " + what).c_str());
  return false;
}

}  // namespace

bool OpenPty(const char* who, const std::string& link, bool holdSlave, Pty* pty) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return Fail(who, "pseudo-terminal");
  const char* name = ptsname(master);
  if (!name) return Fail(who, "ptsname");
  pty->master = master;
  pty->slave = name;
  if (!SetRaw(master)) return Fail(who, "raw master");
  int slave = open(pty->slave.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0 || !SetRaw(slave)) return Fail(who, "slave " + pty->slave);
  if (holdSlave)
    pty->heldSlave = slave;
  else
    close(slave);
  if (link.empty()) return true;
  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
  if (symlink(pty->slave.c_str(), link.c_str()) != 0) return Fail(who, "symlink " + link);
  return true;
}

}  // namespace q482sim
