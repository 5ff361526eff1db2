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
// (sysdll.cpp), each by its name.
struct SystemDll {
  const wchar_t* name;
  HMODULE module;  // NULL until loaded
};
extern SystemDll g_comctl32, g_comdlg32;
// Both at start-up, before the application runs; false when either cannot
// be had.
bool LoadSystemLibraries();
// An entry point of one of them, loading it first if need be; NULL when it
// cannot be had.
FARPROC SystemProc(SystemDll& dll, const char* name);
#endif

}  // namespace afximpl
