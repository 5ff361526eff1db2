// The platform contract suite: what the program relies on from Win32 and
// from the class library, stated once and run twice: on the host against
// the stand-in, and in the Windows build under Wine against the real thing.
// The few things the two runs do differently live behind this interface.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#ifdef _WIN32
#include <tchar.h>  // _T(); the host's stand-in has it in <windows.h>
#endif

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace contract {

using tstring = std::basic_string<TCHAR>;

// The Windows build under Wine. A handful of tests carry a branch for it
// where Wine on a pseudo-terminal is known to differ from Windows; the
// main expectation of every test is what Windows does.
bool UnderWine();

// A fresh platform for the next test: on the host the stand-in is reset and
// the peer is attached behind kPeerComPort; under Wine the peer process is
// already behind it (see scripts/wine-test).
void FreshPlatform();

// The COM port numbers the suite uses: the contract peer
// (peer/peer_logic.h) is at the far end of the first; the second has no
// device behind it.
constexpr int kPeerComPort = 1;
constexpr int kMissingComPort = 2;

// Posts a message to a window delayMs from now, as a party outside the
// waiting thread would (host: on the virtual clock; Windows: a thread).
void PostLater(int delayMs, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A key pressed and released on the keyboard while the window has the
// focus: it arrives as keyboard input, as the operator's would.
void PressKey(HWND window, UINT vk);

// A click of the left mouse button on a child control, as the operator's.
void ClickOn(HWND parent, int controlId);

// Modifier keys held down around a key.
enum Mods { kNoMods = 0, kShift = 1, kAlt = 4 };

// Takes everything waiting in the thread's queue and hands it to the
// dialog's loop (IsDialogMessage), as a modeless dialog's message loop does.
inline void PumpDialog(HWND dlg) {
  MSG msg;
  while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (dlg && IsWindow(dlg) && IsDialogMessage(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The window in front, active, taking the keyboard input.
void BringToFront(HWND window);

// A key pressed and released with the modifiers held, as keyboard input to
// the focus window (with no focus, to the active window), then the dialog's
// loop until all that input and what it posted is handled.
void TypeToDialog(HWND dlg, UINT vk, int mods);

// A click on the window's caption close box, then the dialog's loop as
// above.
void ClickCloseBox(HWND dlg);

// Sends a message to the window from another thread without waiting for it
// to be handled (SendNotifyMessage). False where the platform has no other
// thread (the stand-in runs on one).
bool SendNotifyFromAnotherThread(HWND hwnd, UINT msg);

// Handles made by CreateEvent or CreateFile and not yet closed.
int OpenHandles();

// What the program asked of the platform that the platform does not report
// back: the queue sizes of the last SetupComm on the peer's port, and how
// many times the test's thread went into MsgWaitForMultipleObjects.
struct Requested {
  DWORD inQueue = 0, outQueue = 0;
  long waits = 0;
};
Requested RequestedSoFar();

// The line settings as GetCommState reports them now.
inline DCB CommState(HANDLE port) {
  DCB d;
  memset(&d, 0, sizeof d);
  d.DCBlength = sizeof(DCB);
  EXPECT_TRUE(GetCommState(port, &d));
  return d;
}

// The line settings as the last SetCommState on the peer's port gave them.
// The stand-in reports every member back through GetCommState; Wine's
// driver does not keep them all (fNull, for one), so there they are taken
// at the call.
DCB StateAsSet(HANDLE port);

// How a test answers the next message box, and what the box showed.
// EscapeThenEnter: Escape first, and Enter if the box is still up after it.
enum class Press { Enter, Escape, EscapeThenEnter };

struct BoxSeen {
  bool shown = false;
  tstring caption, text;
  std::vector<int> buttons;    // ids of the buttons, ascending
  UINT icon = 0;               // MB_ICONHAND / QUESTION / EXCLAMATION / ASTERISK, 0 for none
  int defaultButton = 0;       // the id that Enter presses
  bool escapeIgnored = false;  // EscapeThenEnter: the box stayed up on Escape
};

// Answers message boxes for as long as it lives. On the host it is the
// stand-in's operator, reading the style the box was given; under Wine it
// finds the real box on screen, reads it, and presses the key.
class BoxAnswerer {
 public:
  virtual ~BoxAnswerer() = default;
  // The next box is answered by this key.
  virtual void Arm(Press key) = 0;
  // The last box answered since Arm.
  virtual BoxSeen Last() = 0;
};
std::unique_ptr<BoxAnswerer> MakeBoxAnswerer();

// An icon value that matches none of the standard ones.
constexpr UINT kUnknownIcon = 0xF0;

}  // namespace contract
