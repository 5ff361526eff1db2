// Hooks between the kernel part and the user part of the stand-in.
// Not for tests or the program.
#pragma once

#include "w32/types.h"

namespace w32host::internal {

// user part: is there input in the thread's queue that matches a
// MsgWaitForMultipleObjects wake mask (QS_* bits)?
bool QueueHasInput(DWORD wakeMask);
// The same, counting only input that arrived since the thread last checked
// its queue: what wakes MsgWaitForMultipleObjects.
bool QueueHasNewInput(DWORD wakeMask);
// kernel part: is this waitable handle (event, file, port) signalled?
bool IsSignaled(HANDLE h);
// each part's share of w32host::Reset()
void ResetKernel();
void ResetUser();

}  // namespace w32host::internal
