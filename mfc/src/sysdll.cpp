// The common controls and the common dialogs, from the system folder only.
//
// Neither DLL is imported. The loader looks for an imported DLL that is not
// one of the system's known DLLs (comctl32 is not) in the program's folder
// first: a file of that name beside the program, in a downloads folder or
// where a zip was unpacked, would run inside it. So they are loaded here,
// from the system folder by name, and their entry points taken by name
// (sysdll_comctl32.cpp, sysdll_comdlg32.cpp), while the program and this
// layer call InitCommonControlsEx and GetOpenFileName as always.
//
// Explicit loads rather than a delay-load import: the toolchain's
// delay-load helper loads by bare name under whatever search order is in
// force, which on a system without SetDefaultDllDirectories still starts in
// the program's folder, and it reports a failed load as an exception, where
// a DLL that cannot be had must end start-up as quietly as a missing
// progress-bar class would.
#include "mfcimpl.h"

namespace {

const wchar_t* const kNames[] = {L"comctl32.dll", L"comdlg32.dll"};
HMODULE g_modules[2];
bool g_defaultDirsSet = false;

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);

HMODULE LoadFromSystemFolder(const wchar_t* name) {
  if (g_defaultDirsSet) {
    HMODULE h = ::LoadLibraryExW(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h != NULL || ::GetLastError() != ERROR_INVALID_PARAMETER) return h;
  }
  // Without the search flags: the system folder's full path, its
  // dependencies looked for there first too.
  wchar_t path[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  size_t len = std::char_traits<wchar_t>::length(name);
  if (n == 0 || n + 1 + len >= MAX_PATH) return NULL;
  path[n] = L'\\';
  std::char_traits<wchar_t>::copy(path + n + 1, name, len + 1);
  return ::LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

namespace afximpl {

bool LoadSystemLibraries() {
  if (!g_defaultDirsSet) {
    // Taken by name: Windows before 8 has it only with an update, and an
    // import of it would stop the program from starting there at all.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC p = kernel != NULL ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : NULL;
    if (p != NULL) {
      SetDefaultDllDirectoriesProc set = reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(p));
      g_defaultDirsSet = set(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
    }
  }
  for (int i = 0; i < 2; i++) {
    if (g_modules[i] == NULL) g_modules[i] = LoadFromSystemFolder(kNames[i]);
    if (g_modules[i] == NULL) return false;
  }
  return true;
}

FARPROC SystemProc(SystemDll dll, const char* name) {
  if (g_modules[dll] == NULL) g_modules[dll] = LoadFromSystemFolder(kNames[dll]);
  return g_modules[dll] != NULL ? ::GetProcAddress(g_modules[dll], name) : NULL;
}

}  // namespace afximpl
