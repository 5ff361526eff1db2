// The program's entry point on Windows: straight into the framework, once
// the common controls and dialogs are loaded from the system folder.
#include "mfcimpl.h"

extern "C" int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
  // Without them the dialog and its progress bar cannot be made: the
  // program ends as it does when the dialog cannot be shown, without a
  // window or a message.
  if (!afximpl::LoadSystemLibraries()) return 0;
  return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
