// The thread's execution state: what it asks of the system's idle timers.
// One thread, as the program has; the stand-in never sleeps, it only keeps
// what a real system would be asked.
#include "kernel_private.h"
#include "w32host/process.h"

namespace w32host {
namespace {

const DWORD kKnown = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_USER_PRESENT | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;

// As a thread starts: continuous, with nothing required.
DWORD g_state = ES_CONTINUOUS;
int g_resets = 0;

}  // namespace

DWORD HeldExecutionState() { return g_state & ~DWORD(ES_CONTINUOUS); }
int IdleTimerResets() { return g_resets; }

namespace k {
void ResetPower() {
  g_state = ES_CONTINUOUS;
  g_resets = 0;
}
}  // namespace k

}  // namespace w32host

using namespace w32host;

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags) {
  k::Count("SetThreadExecutionState");
  // ES_USER_PRESENT is not supported, and away mode is only ever held: the
  // call fails and nothing is set.
  if ((esFlags & ~kKnown) != 0 || (esFlags & ES_USER_PRESENT) != 0 ||
      ((esFlags & ES_AWAYMODE_REQUIRED) != 0 && (esFlags & ES_CONTINUOUS) == 0))
    return 0;
  DWORD previous = g_state;
  if (esFlags & ES_CONTINUOUS)
    g_state = esFlags;
  else
    ++g_resets;
  return previous;
}
