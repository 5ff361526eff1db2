// The operator at the host stand-in's screen (test-facing): answers message
// boxes and file dialogs, and acts on windows at chosen virtual times.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "w32/types.h"
#include "w32host/clock.h"

namespace w32host {

struct MessageBoxSeen {
  HWND owner = nullptr;
  std::string text, caption;  // UTF-8
  UINT style = 0;             // as passed to MessageBox
  bool ownerEnabledWhileUp = true;
  Micros at = 0;   // virtual time it was shown
  int answer = 0;  // button returned
};

struct FileDialogSeen {
  HWND owner = nullptr;
  std::string initialFile, filter, defExt;  // filter with '|' for NULs
  DWORD flags = 0;
  int answer = 0;  // IDOK or IDCANCEL
  std::string chosenPath;
};

class Operator {
 public:
  virtual ~Operator() = default;
  // Returns the button pressed: IDOK, IDCANCEL, IDYES, IDNO, IDRETRY...
  // The virtual clock does not move unless the operator schedules or waits.
  virtual int OnMessageBox(const MessageBoxSeen& box) = 0;
  // Return true and fill path to confirm, false to cancel.
  virtual bool OnFileDialog(const FileDialogSeen& dlg, std::string& path) {
    (void)dlg;
    (void)path;
    return false;
  }
};

// The buttons a message box of this style shows, in the order it shows
// them; empty for a style that names no known set.
std::vector<int> MessageBoxButtons(UINT style);

// Not owned. With no operator installed a message box aborts the test.
void SetOperator(Operator* op);
// Every message box shown since Reset(), in order.
const std::vector<MessageBoxSeen>& MessageBoxes();
const std::vector<FileDialogSeen>& FileDialogs();

// Actions at a virtual time (relative to now). They arrive as real input
// would: as posted messages in the thread's queue, or not at all when the
// target is disabled or hidden.
void ClickAt(Micros delay, HWND dialog, int controlId);  // mouse click on a control
void KeyAt(Micros delay, UINT vk, bool alt = false);     // key to the focus window
// The same with Shift and Alt as chosen: GetKeyState reports them while the
// key's messages are handled.
void KeyChordAt(Micros delay, UINT vk, bool shift, bool alt);
void CloseBoxAt(Micros delay, HWND window);   // caption close box (SC_CLOSE)
void MouseMoveAt(Micros delay, HWND window);  // the pointer moves over it
// A message another thread sends without waiting (SendNotifyMessage): it is
// handled by this thread's next PeekMessage or GetMessage, and wakes only
// a wait whose mask has QS_SENDMESSAGE.
void SendFromAnotherThreadAt(Micros delay, HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
void DoAt(Micros delay, std::function<void()> fn);  // anything else

// Window state for tests.
HWND FindTopLevel(const std::string& caption);
void SetIconic(HWND window, bool iconic, int clientWidth, int clientHeight);
struct DrawIconCall {
  HDC dc;
  int x, y;
  HICON icon;
};
const std::vector<DrawIconCall>& DrawIconCalls();
// False when the window's system menu has SC_CLOSE greyed or disabled (the
// close box is then inert), or the window has no system menu.
bool CloseBoxEnabled(HWND window);
// What an icon handle from LoadIcon/LoadImage stands for: the resource id
// (0 for a system icon) and the image size chosen. False for a bad handle.
bool DescribeIcon(HICON icon, int& resourceId, int& cx, int& cy);

// Help requests (WinHelp and HtmlHelp), in order.
struct HelpCall {
  HWND window = nullptr;
  std::string file;
  UINT command = 0;
  ULONG_PTR data = 0;
  bool html = false;  // HtmlHelp rather than WinHelp
};
const std::vector<HelpCall>& HelpCalls();

// Where the resources come from: the embedded .res image of the program.
void RegisterModuleResources(const void* resData, size_t size);

}  // namespace w32host
