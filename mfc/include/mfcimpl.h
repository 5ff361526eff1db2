// Internal state of the class-library layer: not for the program.
#pragma once

#include "mfccore.h"

namespace afximpl {

// The message being handled by one of our windows, innermost first, so that
// Default() knows what to hand on and a dialog knows it was handed on.
struct MsgFrame {
  HWND hWnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool defaulted;
  MsgFrame* prev;
};
MsgFrame*& CurrentFrame();

// The application title for captions when there is no application object.
CString DefaultTitle();

#ifdef _WIN32
// The common controls and dialogs, loaded from the system folder only
// (sysdll.cpp): both at start-up, before the application runs; false when
// either cannot be had.
enum SystemDll { kComctl32 = 0, kComdlg32 = 1 };
bool LoadSystemLibraries();
// An entry point of one of them, loading it first if need be; NULL when it
// cannot be had.
FARPROC SystemProc(SystemDll dll, const char* name);
#endif

}  // namespace afximpl
