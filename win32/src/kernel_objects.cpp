// Handles, last error, call counts, faults, events, waits, the heap.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel_private.h"
#include "w32host/internal.h"

namespace w32host {
namespace k {
namespace {

struct ArmedFault {
  Fault fault;
  DWORD error;
  int remaining;
};

struct State {
  DWORD lastError = 0;
  std::unordered_map<std::string, int64_t> calls;
  std::vector<ArmedFault> faults;
  std::map<uintptr_t, std::shared_ptr<Object>> handles;
  uintptr_t nextHandle = 0x100;
  std::map<std::string, std::weak_ptr<EventObj>> namedEvents;
  std::unordered_map<void*, size_t> heapBlocks;
  bool keepFreed = false;
  std::vector<std::string> freedContents;  // what released blocks held
  int64_t staleCloses = 0;
};

State& S() {
  static State s;
  return s;
}

const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0000));

// A released block keeps its bytes on Windows until the memory is reused;
// when asked, remember them, so a test can see what the program left there.
void Released(void* p, size_t n) {
  State& s = S();
  if (s.keepFreed) s.freedContents.emplace_back(static_cast<const char*>(p), n);
}

// Errors stored in OVERLAPPED.Internal carry this tag so any Win32 code
// fits, the injected ones included.
const ULONG_PTR kErrorTag = 0xE0000000u;

}  // namespace

void Count(const char* api) { ++S().calls[api]; }
void SetError(DWORD error) { S().lastError = error; }

bool FaultFires(Fault f, DWORD* error) {
  State& s = S();
  bool fired = false;
  for (size_t i = 0; i < s.faults.size();) {
    ArmedFault& a = s.faults[i];
    if (a.fault == f && --a.remaining <= 0) {
      if (!fired && error) *error = a.error;
      fired = true;
      s.faults.erase(s.faults.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  return fired;
}

HANDLE AddHandle(std::shared_ptr<Object> obj) {
  State& s = S();
  // Values are never reused within a test, so a stale handle stays invalid.
  uintptr_t v = s.nextHandle;
  s.nextHandle += 4;
  s.handles.emplace(v, std::move(obj));
  return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<Object> Lookup(HANDLE h) {
  State& s = S();
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
  return it == s.handles.end() ? nullptr : it->second;
}

FileObj* LookupFile(HANDLE h) {
  State& s = S();
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.handles.end() || it->second->kind != Kind::File) return nullptr;
  return static_cast<FileObj*>(it->second.get());
}

std::shared_ptr<Object> TakeHandle(HANDLE h) {
  State& s = S();
  auto it = s.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.handles.end()) return nullptr;
  std::shared_ptr<Object> obj = std::move(it->second);
  s.handles.erase(it);
  return obj;
}

void ForEachFile(const std::function<void(FileObj&)>& fn) {
  for (auto& [v, obj] : S().handles) {
    (void)v;
    if (obj->kind == Kind::File) fn(static_cast<FileObj&>(*obj));
  }
}

void ResetEventHandle(HANDLE h) {
  if (!h) return;
  std::shared_ptr<Object> obj = Lookup(h);
  if (obj && obj->kind == Kind::Event) static_cast<EventObj&>(*obj).state = false;
}

void SignalEventHandle(HANDLE h) {
  if (!h) return;
  std::shared_ptr<Object> obj = Lookup(h);
  if (obj && obj->kind == Kind::Event) static_cast<EventObj&>(*obj).state = true;
}

ULONG_PTR StatusFromError(DWORD error) { return error == 0 ? 0 : (kErrorTag | error); }

DWORD ErrorFromStatus(ULONG_PTR status) {
  if (status == 0) return 0;
  if ((status & kErrorTag) == kErrorTag) return static_cast<DWORD>(status & ~kErrorTag);
  return ERROR_GEN_FAILURE;
}

void ResetObjects() {
  State& s = S();
  s.handles.clear();
  s.namedEvents.clear();
  s.faults.clear();
  s.calls.clear();
  for (auto& [p, n] : s.heapBlocks) {
    (void)n;
    std::free(p);
  }
  s.heapBlocks.clear();
  s.keepFreed = false;
  s.freedContents.clear();
  s.staleCloses = 0;
  s.lastError = 0;
  s.nextHandle = 0x100;
}

namespace {

// The one wait loop behind Sleep-free waiting: objects first, in array
// order, then the thread's input queue when the caller asked for it.
DWORD WaitCore(const char* api, DWORD n, const HANDLE* hs, bool all, DWORD ms, bool withInput, DWORD wakeMask) {
  std::vector<std::shared_ptr<Object>> objs;
  objs.reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    std::shared_ptr<Object> o = Lookup(hs[i]);
    if (!o) {
      k::SetError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs.push_back(std::move(o));
  }
  const bool finite = ms != INFINITE;
  const Micros deadline = finite ? Now() + static_cast<Micros>(ms) * 1000 : 0;
  for (;;) {
    if (all && n > 0) {
      bool every = true;
      for (auto& o : objs) every = every && o->Signaled();
      if (every && (!withInput || internal::QueueHasNewInput(wakeMask))) {
        for (auto& o : objs) o->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < n; ++i) {
        if (objs[i]->Signaled()) {
          objs[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
      if (withInput && internal::QueueHasNewInput(wakeMask)) return WAIT_OBJECT_0 + n;
    }
    if (finite && Now() >= deadline) return WAIT_TIMEOUT;
    Micros next = NextEventTime();
    if (next < 0 || (finite && next > deadline)) {
      if (!finite) Deadlock(api);
      RunUntil(deadline);
      return WAIT_TIMEOUT;
    }
    RunNext();
  }
}

}  // namespace
}  // namespace k

// ---------------------------------------------------------------- test-facing

void InjectFault(Fault f, DWORD error, int nth) { k::S().faults.push_back({f, error, nth < 1 ? 1 : nth}); }
int LiveHandles() { return static_cast<int>(k::S().handles.size()); }
int LiveHeapBlocks() { return static_cast<int>(k::S().heapBlocks.size()); }
int64_t LiveHeapBytes() {
  int64_t n = 0;
  for (const auto& block : k::S().heapBlocks) n += static_cast<int64_t>(block.second);
  return n;
}
void KeepFreedHeapContents() { k::S().keepFreed = true; }
bool FreedHeapContains(const std::string& bytes) {
  for (const std::string& block : k::S().freedContents)
    if (block.find(bytes) != std::string::npos) return true;
  return false;
}
int64_t StaleHandleCloses() { return k::S().staleCloses; }
int64_t CallCount(const char* api) {
  auto& calls = k::S().calls;
  auto it = calls.find(api);
  return it == calls.end() ? 0 : it->second;
}

namespace internal {
bool IsSignaled(HANDLE h) {
  std::shared_ptr<k::Object> o = k::Lookup(h);
  return o && o->Signaled();
}

void ResetKernel() {
  k::ResetSerial();
  k::ResetObjects();
  k::ResetFiles();
  k::ResetTime();
  k::ResetPower();
  k::ResetClock();
}
}  // namespace internal

}  // namespace w32host

using namespace w32host;

DWORD WINAPI GetLastError() {
  k::Count("GetLastError");
  return k::S().lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
  k::Count("SetLastError");
  k::S().lastError = dwErrCode;
}

DWORD WINAPI GetCurrentThreadId() {
  k::Count("GetCurrentThreadId");
  return 0x483;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  k::Count("CloseHandle");
  // Closing a pseudo handle has no effect.
  if (hObject == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) return TRUE;
  std::shared_ptr<k::Object> obj = k::TakeHandle(hObject);
  if (!obj) {
    // Harmless here, where values are never reused; on Windows the value
    // may by now name another object, which this would close.
    ++k::S().staleCloses;
    k::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (obj->kind == k::Kind::File) {
    auto& f = static_cast<k::FileObj&>(*obj);
    if (f.port > 0) k::ClosePort(f);
  }
  return TRUE;
}

HANDLE WINAPI CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCTSTR lpName) {
  k::Count("CreateEvent");
  DWORD err = 0;
  if (k::FaultFires(Fault::CreateEvent, &err)) {
    k::SetError(err);
    return nullptr;
  }
  auto& named = k::S().namedEvents;
  if (lpName && *lpName) {
    auto it = named.find(lpName);
    if (it != named.end()) {
      if (std::shared_ptr<k::EventObj> existing = it->second.lock()) {
        // Opening an existing event ignores the requested initial state.
        HANDLE h = k::AddHandle(existing);
        k::SetError(ERROR_ALREADY_EXISTS);
        return h;
      }
    }
  }
  auto ev = std::make_shared<k::EventObj>();
  ev->manual = bManualReset != FALSE;
  ev->state = bInitialState != FALSE;
  if (lpName && *lpName) {
    ev->name = lpName;
    named[lpName] = ev;
  }
  HANDLE h = k::AddHandle(ev);
  k::SetError(ERROR_SUCCESS);
  return h;
}

static k::EventObj* EventFromHandle(HANDLE h) {
  std::shared_ptr<k::Object> o = k::Lookup(h);
  if (!o || o->kind != k::Kind::Event) return nullptr;
  return static_cast<k::EventObj*>(o.get());
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  k::Count("SetEvent");
  k::EventObj* e = EventFromHandle(hEvent);
  if (!e) {
    k::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->state = true;
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  k::Count("ResetEvent");
  k::EventObj* e = EventFromHandle(hEvent);
  if (!e) {
    k::SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->state = false;
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  k::Count("WaitForSingleObject");
  return k::WaitCore("WaitForSingleObject", 1, &hHandle, false, dwMilliseconds, false, 0);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask) {
  k::Count("MsgWaitForMultipleObjects");
  if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && !pHandles)) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return k::WaitCore("MsgWaitForMultipleObjects", nCount, pHandles, fWaitAll != FALSE, dwMilliseconds, true,
                     dwWakeMask);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  k::Count("Sleep");
  if (dwMilliseconds == INFINITE) {
    // Runs the world until nothing is left, then reports the endless sleep.
    while (RunNext()) {
    }
    Deadlock("Sleep(INFINITE)");
  }
  RunUntil(Now() + static_cast<Micros>(dwMilliseconds) * 1000);
}

BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  k::Count("GetOverlappedResult");
  if (!lpOverlapped) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lpOverlapped->Internal == STATUS_PENDING) {
    if (!bWait) {
      k::SetError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    k::RunUntilTrue([&] { return lpOverlapped->Internal != STATUS_PENDING; }, "GetOverlappedResult");
    // The wait is on the record's event, so an auto-reset event is consumed.
    if (k::EventObj* e = EventFromHandle(lpOverlapped->hEvent)) e->Consume();
  }
  if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  DWORD err = k::ErrorFromStatus(lpOverlapped->Internal);
  if (err) {
    k::SetError(err);
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- heap

HANDLE WINAPI GetProcessHeap() {
  k::Count("GetProcessHeap");
  return k::kProcessHeap;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  k::Count("HeapAlloc");
  DWORD err = 0;
  if (!hHeap || k::FaultFires(Fault::HeapAlloc, &err)) {
    k::SetError(hHeap ? err : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(dwBytes ? dwBytes : 1, 1) : std::malloc(dwBytes ? dwBytes : 1);
  if (!p) {
    k::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  k::S().heapBlocks[p] = dwBytes;
  return p;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  k::Count("HeapFree");
  if (!lpMem) return TRUE;
  auto& blocks = k::S().heapBlocks;
  auto it = blocks.find(lpMem);
  if (!hHeap || it == blocks.end()) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  k::Released(lpMem, it->second);
  blocks.erase(it);
  std::free(lpMem);
  return TRUE;
}
