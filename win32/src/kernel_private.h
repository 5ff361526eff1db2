// Shared between the kernel_*.cpp files of the stand-in; nothing else
// includes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "w32/kernel.h"
#include "w32host/clock.h"
#include "w32host/faults.h"

namespace w32host::k {

// Counts one call of a Win32 function for CallCount().
void Count(const char* api);
// Sets the last error from inside the stand-in (not counted as a call).
void SetError(DWORD error);

// True when an injected fault of this kind fires on this call; *error gets
// the error it was armed with.
bool FaultFires(Fault f, DWORD* error);

// ---- kernel objects behind handles
enum class Kind { Event, File, Port };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  virtual bool Signaled() const = 0;
  virtual void Consume() {}  // a wait was satisfied by this object
};

struct EventObj : Object {
  EventObj() : Object(Kind::Event) {}
  bool manual = true;
  bool state = false;
  std::string name;
  bool Signaled() const override { return state; }
  void Consume() override {
    if (!manual) state = false;
  }
};

// A disk file, or a serial port (port >= 1). File objects are signalled
// whenever no transfer of theirs is pending, as on Windows.
struct FileObj : Object {
  FileObj() : Object(Kind::File) {}
  ~FileObj() override;
  int fd = -1;
  int port = 0;
  DWORD access = 0, share = 0, flags = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // host path after translation
  bool signaled = true;
  bool Signaled() const override { return signaled; }
};

HANDLE AddHandle(std::shared_ptr<Object> obj);
std::shared_ptr<Object> Lookup(HANDLE h);
FileObj* LookupFile(HANDLE h);  // a file or port handle, else nullptr
// Removes the handle from the table; the object lives on while referenced.
std::shared_ptr<Object> TakeHandle(HANDLE h);
// Every file or port object that has an open handle.
void ForEachFile(const std::function<void(FileObj&)>& fn);

// Signals an event by handle if it is still open (transfer completion).
void SignalEventHandle(HANDLE h);
void ResetEventHandle(HANDLE h);

// Runs due events until done() holds. Calls Deadlock(where) when nothing
// is left that could make it hold.
template <typename Pred>
void RunUntilTrue(Pred done, const char* where) {
  while (!done()) {
    if (!RunNext()) Deadlock(where);
  }
}

// OVERLAPPED.Internal status codes: 0 success, STATUS_PENDING, or an error.
ULONG_PTR StatusFromError(DWORD error);
DWORD ErrorFromStatus(ULONG_PTR status);

// ---- serial ports (kernel_serial.cpp)
// "COM1".."COM9", "\\.\COMn", case-insensitive; 0 when not a port name.
int PortNumberFromName(const std::string& name);
HANDLE OpenPort(int port, const std::string& name, DWORD access, DWORD share, DWORD creation, DWORD flags);
void ClosePort(FileObj& f);
BOOL PortRead(FileObj& f, LPVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov);
BOOL PortWrite(FileObj& f, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov);

// ---- paths and process facts (kernel_file.cpp)
std::string CurrentDirectory();
std::string ModuleDirectory();

// ---- each file's share of ResetKernel()
void ResetClock();
void ResetObjects();
void ResetSerial();
void ResetFiles();
void ResetTime();
void ResetPower();

}  // namespace w32host::k
