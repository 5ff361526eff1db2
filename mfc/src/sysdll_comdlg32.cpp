// GetOpenFileName and GetSaveFileName from the system folder's comdlg32, by
// their import slots as sysdll_comctl32.cpp does for the common controls.
#include "mfcimpl.h"

namespace {

typedef BOOL(WINAPI* GetFileNameProc)(LPOPENFILENAMEW);
BOOL WINAPI FirstGetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL WINAPI FirstGetSaveFileNameW(LPOPENFILENAMEW ofn);

}  // namespace

extern "C" {
GetFileNameProc __imp_GetOpenFileNameW = FirstGetOpenFileNameW;
GetFileNameProc __imp_GetSaveFileNameW = FirstGetSaveFileNameW;
}

namespace {

// No dialog without the DLL: as if the operator had cancelled it.
BOOL Forward(GetFileNameProc& slot, const char* name, LPOPENFILENAMEW ofn) {
  FARPROC p = afximpl::SystemProc(afximpl::kComdlg32, name);
  if (p == NULL) return FALSE;
  slot = reinterpret_cast<GetFileNameProc>(reinterpret_cast<void*>(p));
  return slot(ofn);
}

BOOL WINAPI FirstGetOpenFileNameW(LPOPENFILENAMEW ofn) {
  return Forward(__imp_GetOpenFileNameW, "GetOpenFileNameW", ofn);
}
BOOL WINAPI FirstGetSaveFileNameW(LPOPENFILENAMEW ofn) {
  return Forward(__imp_GetSaveFileNameW, "GetSaveFileNameW", ofn);
}

}  // namespace
