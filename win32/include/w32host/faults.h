// Fault injection of the host stand-in (test-facing). Each fault fires on
// the n-th matching call from now (1 = the next one) and then clears.
#pragma once

#include <cstdint>
#include <string>

#include "w32/types.h"

namespace w32host {

enum class Fault {
  CreateFileOpen,  // CreateFile fails (error given)
  SetupComm,
  GetCommState,
  BuildCommDCB,
  SetCommState,
  SetCommTimeouts,
  CreateEvent,          // CreateEvent returns NULL
  ReadFileAtOnce,       // ReadFile fails at once with the error given
  WriteFileAtOnce,      // WriteFile fails at once with the error given
  ReadFileCompletion,   // the pending read completes with the error given
  WriteFileCompletion,  // the pending write completes with the error given
  HeapAlloc,            // HeapAlloc returns NULL
  FileShortRead,        // ReadFile on a disk file returns fewer bytes than asked
  FileReadFails,        // ReadFile on a disk file fills the buffer, then fails with the error given
  GetFileSize,          // GetFileSize/GetFileSizeEx fails
};

void InjectFault(Fault f, DWORD error = 31 /* ERROR_GEN_FAILURE */, int nth = 1);

// Live counts for leak checks.
int LiveHandles();                   // kernel handles open now (events, files, ports)
int LiveHeapBlocks();                // HeapAlloc blocks not yet freed
int64_t LiveHeapBytes();             // their sizes as asked for, added up
int64_t CallCount(const char* api);  // calls so far of a Win32 function by name
// CloseHandle calls on a value that names no open handle (one closed before).
int64_t StaleHandleCloses();

// From now until Reset(), every heap block that HeapFree releases leaves a
// copy of what it held at that moment.
void KeepFreedHeapContents();
// Whether some block released since KeepFreedHeapContents() held these bytes.
bool FreedHeapContains(const std::string& bytes);
}  // namespace w32host
