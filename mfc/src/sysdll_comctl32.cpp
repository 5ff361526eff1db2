// InitCommonControlsEx from the system folder's comctl32 (sysdll.cpp says
// why it is not imported). The toolchain's header declares it an import, so
// every caller, the program's own code included, calls through the import
// slot __imp_InitCommonControlsEx. The slot is defined here in place of the
// import library's, in a file of its own so that a program that does link
// the import library (the contract suite) takes one or the other, and it
// starts at a stub that fetches the entry point on the first call.
#include "mfcimpl.h"

namespace {

typedef BOOL(WINAPI* InitCommonControlsExProc)(const INITCOMMONCONTROLSEX*);
BOOL WINAPI FirstInitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

}  // namespace

extern "C" {
InitCommonControlsExProc __imp_InitCommonControlsEx = FirstInitCommonControlsEx;
}

namespace {

BOOL WINAPI FirstInitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  FARPROC p = afximpl::SystemProc(afximpl::kComctl32, "InitCommonControlsEx");
  // Without it no common control class is registered, and a dialog that
  // holds one cannot be made.
  if (p == NULL) return FALSE;
  __imp_InitCommonControlsEx = reinterpret_cast<InitCommonControlsExProc>(reinterpret_cast<void*>(p));
  return __imp_InitCommonControlsEx(icc);
}

}  // namespace
