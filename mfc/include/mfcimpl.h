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

}  // namespace afximpl
