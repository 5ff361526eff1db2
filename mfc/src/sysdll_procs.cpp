// Every entry point of comctl32 and comdlg32 that the program or this layer
// calls, one line each (sysdll.cpp says why neither DLL is imported). The
// toolchain's headers declare them imports, so every caller calls through
// the import slot __imp_<name>; the slot is defined here in place of the
// import library's, and starts at a stub that takes the entry point from the
// DLL loaded from the system folder on the first call. A call of another
// entry point of either DLL fails the build before the link, naming the line
// to add here (cmake/system-procs.cmake); linking the import library instead
// would bring the import back.
#include "mfcimpl.h"

namespace afximpl {

template <typename Slot, typename Proc>
struct FirstCall;

template <typename Slot, typename R, typename... A>
struct FirstCall<Slot, R(WINAPI*)(A...)> {
  static R WINAPI Call(A... args) {
    FARPROC p = SystemProc(Slot::Dll(), Slot::Name());
    // What the call gives when it fails: no common control class registered
    // (a dialog that holds one cannot be made), no file dialog (as if the
    // operator had cancelled it).
    if (p == NULL) return R();
    Slot::Get() = reinterpret_cast<R(WINAPI*)(A...)>(reinterpret_cast<void*>(p));
    return Slot::Get()(args...);
  }
};

}  // namespace afximpl

#define Q482_SYSTEM_PROC(dll, name)                                                     \
  extern "C" decltype(&name) __imp_##name;                                              \
  namespace {                                                                           \
  struct name##Slot {                                                                   \
    static afximpl::SystemDll& Dll() { return afximpl::g_##dll; }                       \
    static const char* Name() { return #name; }                                         \
    static decltype(&name)& Get() { return __imp_##name; }                              \
  };                                                                                    \
  }                                                                                     \
  extern "C" {                                                                          \
  decltype(&name) __imp_##name = afximpl::FirstCall<name##Slot, decltype(&name)>::Call; \
  }

Q482_SYSTEM_PROC(comctl32, InitCommonControlsEx)
Q482_SYSTEM_PROC(comdlg32, GetOpenFileNameW)
Q482_SYSTEM_PROC(comdlg32, GetSaveFileNameW)
