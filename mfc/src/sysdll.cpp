// The common controls and the common dialogs, from the system folder only.
//
// Neither DLL is imported. The loader looks for an imported DLL that is not
// one of the system's known DLLs (comctl32 is not) in the program's folder
// first: a file of that name beside the program, in a downloads folder or
// where a zip was unpacked, would run inside it. So they are loaded here,
// from the system folder by name, and their entry points taken by name
// through import slots of our own (sysdll_procs.cpp), while the program and
// this layer call InitCommonControlsEx and GetOpenFileName as always.
//
// Explicit loads rather than a delay-load import: the toolchain's
// delay-load helper reports a failed load as an exception, where a DLL that
// cannot be had must end start-up as quietly as a missing progress-bar
// class would.
#include "mfcimpl.h"

namespace afximpl {

SystemDll g_comctl32 = {L"comctl32.dll", NULL};
SystemDll g_comdlg32 = {L"comdlg32.dll", NULL};

// The one way either is loaded: at start-up, or at the first call of one of
// its entry points in a program that does not start through wWinMain (the
// contract suite).
static HMODULE Module(SystemDll& dll) {
  if (dll.module == NULL) dll.module = ::LoadLibraryExW(dll.name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return dll.module;
}

bool LoadSystemLibraries() {
  // Whatever the process loads by name from here on, the dependencies of
  // these two included, comes from the system folder too. It cannot fail
  // with this flag; the two loads below name the folder themselves anyway.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return Module(g_comctl32) != NULL && Module(g_comdlg32) != NULL;
}

FARPROC SystemProc(SystemDll& dll, const char* name) {
  HMODULE h = Module(dll);
  return h != NULL ? ::GetProcAddress(h, name) : NULL;
}

}  // namespace afximpl
