// The contract suite's platform glue for the Windows build: the real Win32,
// with the peer process behind COM1 (scripts/wine-test puts it there).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "contract/contract.h"

namespace contract {

bool UnderWine() {
  static const bool wine = GetProcAddress(GetModuleHandle(_T("ntdll.dll")), "wine_get_version") != NULL;
  return wine;
}

namespace {

// Wine's serial driver reports fixed queue sizes whatever SetupComm asked
// for and does not keep every DCB flag, and no platform call tells how often
// a thread has waited or which handles it holds. So the suite sees those
// calls on their way out of this executable: their slots in its import
// table lead through the recorders below, which note the arguments and
// pass the call on unchanged.
Requested g_requested;
HANDLE g_peerPort = INVALID_HANDLE_VALUE;  // the last handle CreateFile gave for the peer's port

// Only the test's own thread is recorded: the runtime's threads make and
// close handles of their own at times of their choosing.
DWORD g_testThread = 0;
bool OnTestThread() { return GetCurrentThreadId() == g_testThread; }
std::set<HANDLE> g_open;  // made by CreateEvent or CreateFile, not yet closed

decltype(&CreateFileW) g_realCreateFile;
decltype(&CreateEventW) g_realCreateEvent;
decltype(&CloseHandle) g_realCloseHandle;
DCB g_stateAsSet;
decltype(&SetupComm) g_realSetupComm;
decltype(&SetCommState) g_realSetCommState;
decltype(&MsgWaitForMultipleObjects) g_realMsgWait;

HANDLE WINAPI RecordCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                               DWORD flags, HANDLE tmpl) {
  HANDLE h = g_realCreateFile(name, access, share, sa, creation, flags, tmpl);
  if (!OnTestThread()) return h;
  if (h != INVALID_HANDLE_VALUE) g_open.insert(h);
  const wchar_t peer[] = {L'C', L'O', L'M', static_cast<wchar_t>(L'0' + kPeerComPort), 0};
  if (h != INVALID_HANDLE_VALUE && lstrcmpiW(name, peer) == 0) g_peerPort = h;
  return h;
}

HANDLE WINAPI RecordCreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCWSTR name) {
  HANDLE h = g_realCreateEvent(sa, manual, initial, name);
  if (h && OnTestThread()) g_open.insert(h);
  return h;
}

BOOL WINAPI RecordCloseHandle(HANDLE h) {
  BOOL ok = g_realCloseHandle(h);
  if (ok && OnTestThread()) g_open.erase(h);
  return ok;
}

BOOL WINAPI RecordSetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
  if (h == g_peerPort && OnTestThread()) {
    g_requested.inQueue = inQueue;
    g_requested.outQueue = outQueue;
  }
  return g_realSetupComm(h, inQueue, outQueue);
}

BOOL WINAPI RecordSetCommState(HANDLE h, LPDCB dcb) {
  if (h == g_peerPort && dcb && OnTestThread()) g_stateAsSet = *dcb;
  return g_realSetCommState(h, dcb);
}

DWORD WINAPI RecordMsgWait(DWORD n, const HANDLE* handles, BOOL all, DWORD ms, DWORD mask) {
  if (OnTestThread()) ++g_requested.waits;
  return g_realMsgWait(n, handles, all, ms, mask);
}

// Points this executable's import of dll!fn at the recorder and returns
// what the slot held before, or NULL when the executable does not import it.
template <typename Fn>
Fn Redirect(const char* dll, const char* fn, Fn recorder) {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandle(NULL));
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), fn) != 0) continue;
      DWORD old;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      Fn real = reinterpret_cast<Fn>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(recorder);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return real;
    }
  }
  return NULL;
}

}  // namespace

void FreshPlatform() {
  if (!g_realMsgWait) {
    g_testThread = GetCurrentThreadId();
    g_realCreateFile = Redirect("kernel32.dll", "CreateFileW", &RecordCreateFile);
    g_realCreateEvent = Redirect("kernel32.dll", "CreateEventW", &RecordCreateEvent);
    g_realCloseHandle = Redirect("kernel32.dll", "CloseHandle", &RecordCloseHandle);
    g_realSetupComm = Redirect("kernel32.dll", "SetupComm", &RecordSetupComm);
    g_realSetCommState = Redirect("kernel32.dll", "SetCommState", &RecordSetCommState);
    g_realMsgWait = Redirect("user32.dll", "MsgWaitForMultipleObjects", &RecordMsgWait);
    if (!g_realCreateFile || !g_realCreateEvent || !g_realCloseHandle || !g_realSetupComm || !g_realSetCommState ||
        !g_realMsgWait) {
      fprintf(stderr, "contract: the port and wait calls cannot be recorded\n");
      abort();
    }
  }
  g_requested.inQueue = g_requested.outQueue = 0;
  memset(&g_stateAsSet, 0, sizeof g_stateAsSet);
}

DCB StateAsSet(HANDLE port) {
  EXPECT_EQ(port, g_peerPort);
  return g_stateAsSet;
}

Requested RequestedSoFar() { return g_requested; }

void PressKey(HWND window, UINT vk) {
  SetForegroundWindow(window);
  SetFocus(window);
  INPUT in[2];
  memset(in, 0, sizeof in);
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = static_cast<WORD>(vk);
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

void ClickOn(HWND parent, int controlId) {
  HWND control = GetDlgItem(parent, controlId);
  SetForegroundWindow(parent);
  RECT rc;
  GetClientRect(control, &rc);
  POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(control, &pt);
  // The pointer goes there first, and its move is taken off the queue, so
  // that what the click brings is button input alone. Absolute positions
  // run from 0 to 65535 across the primary screen.
  INPUT in[2];
  memset(in, 0, sizeof in);
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = MulDiv(pt.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in[0].mi.dy = MulDiv(pt.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, in, sizeof(INPUT));
  MSG msg;
  for (int i = 0; i < 200; ++i) {
    if (PeekMessage(&msg, control, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) break;
    Sleep(10);
  }
  while (PeekMessage(&msg, NULL, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
  }
  memset(in, 0, sizeof in);
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
}

namespace {

// Input sent with SendInput reaches the thread's queue in order, but not
// necessarily by the time SendInput returns. A key that nothing in the
// dialog answers follows the input under test; once its release has come
// out of the queue, everything before it has been handled.
constexpr WORD kSentinelKey = VK_F24;

void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
  INPUT i;
  memset(&i, 0, sizeof i);
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = vk;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.push_back(i);
}

void SendAndHandle(HWND dlg, std::vector<INPUT> in) {
  AddKey(in, kSentinelKey, false);
  AddKey(in, kSentinelKey, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  const DWORD start = GetTickCount();
  bool done = false;
  MSG msg;
  while (!done && GetTickCount() - start < 5000) {
    if (!PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
      Sleep(5);
      continue;
    }
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    if (key && msg.wParam == kSentinelKey) {
      done = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
      continue;
    }
    if (dlg && IsWindow(dlg) && IsDialogMessage(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  EXPECT_TRUE(done) << "the input did not arrive";
  PumpDialog(dlg);
}

}  // namespace

void BringToFront(HWND window) {
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  const DWORD start = GetTickCount();
  while (GetForegroundWindow() != window && GetTickCount() - start < 2000) {
    PumpDialog(window);
    Sleep(10);
  }
  EXPECT_EQ(GetForegroundWindow(), window);
}

void TypeToDialog(HWND dlg, UINT vk, int mods) {
  if (GetForegroundWindow() != dlg) BringToFront(dlg);
  std::vector<INPUT> in;
  if (mods & kShift) AddKey(in, VK_SHIFT, false);
  if (mods & kAlt) AddKey(in, VK_MENU, false);
  AddKey(in, static_cast<WORD>(vk), false);
  AddKey(in, static_cast<WORD>(vk), true);
  if (mods & kAlt) AddKey(in, VK_MENU, true);
  if (mods & kShift) AddKey(in, VK_SHIFT, true);
  SendAndHandle(dlg, in);
}

void ClickCloseBox(HWND dlg) {
  if (GetForegroundWindow() != dlg) BringToFront(dlg);
  // The close box is where the window's own hit test says it is.
  RECT r;
  GetWindowRect(dlg, &r);
  POINT at = {-1, -1};
  for (int y = r.top; y < r.top + 40 && at.x < 0; ++y)
    for (int x = r.right - 1; x > r.right - 80 && at.x < 0; --x)
      if (SendMessage(dlg, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) at = {x, y};
  ASSERT_GE(at.x, 0) << "no close box found";
  std::vector<INPUT> in(3);
  memset(in.data(), 0, sizeof(INPUT) * in.size());
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendAndHandle(dlg, in);
}

bool SendNotifyFromAnotherThread(HWND hwnd, UINT msg) {
  std::thread([=] { SendNotifyMessage(hwnd, msg, 0, 0); }).join();
  return true;
}

int OpenHandles() { return static_cast<int>(g_open.size()); }

void PostLater(int delayMs, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::thread([=] {
    Sleep(static_cast<DWORD>(delayMs));
    PostMessage(hwnd, msg, wParam, lParam);
  }).detach();
}

namespace {

tstring TextOf(HWND w) {
  TCHAR buf[1024];
  int n = GetWindowText(w, buf, 1024);
  return tstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

tstring ClassOf(HWND w) {
  TCHAR buf[64];
  int n = GetClassName(w, buf, 64);
  return tstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

UINT IconFlag(HICON icon) {
  if (!icon) return 0;
  struct Known {
    LPCTSTR id;
    UINT flag;
  };
  const Known known[] = {{IDI_HAND, MB_ICONHAND},
                         {IDI_QUESTION, MB_ICONQUESTION},
                         {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                         {IDI_ASTERISK, MB_ICONASTERISK}};
  for (const Known& k : known) {
    if (LoadIcon(NULL, k.id) == icon) return k.flag;
  }
  return kUnknownIcon;
}

BOOL CALLBACK FindBox(HWND w, LPARAM lParam) {
  if (IsWindowVisible(w) && ClassOf(w) == _T("#32770")) {
    *reinterpret_cast<HWND*>(lParam) = w;
    return FALSE;
  }
  return TRUE;
}

// A thread timer, dispatched by the message box's own modal loop, finds the
// box among the thread's windows, reads it and presses the armed key.
class WineBoxAnswerer : public BoxAnswerer {
 public:
  WineBoxAnswerer() { current_ = this; }
  ~WineBoxAnswerer() override {
    Stop();
    current_ = nullptr;
  }
  void Arm(Press key) override {
    key_ = key;
    seen_ = BoxSeen();
    pressed_ = NULL;
    if (!timer_) timer_ = SetTimer(NULL, 0, 50, &WineBoxAnswerer::OnTimer);
  }
  BoxSeen Last() override { return seen_; }

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (current_) current_->Poll();
  }

  void Poll() {
    if (pressed_) {
      // The key should have closed the box. If it has not after a while,
      // say so and close it, rather than leave the run hanging.
      if (!IsWindow(pressed_)) {
        Stop();
      } else if (key_ == Press::EscapeThenEnter && !seen_.escapeIgnored) {
        // Posted keys come out of the queue before the timer does: the box
        // has had the Escape and is still up.
        seen_.escapeIgnored = true;
        PressOn(pressed_, VK_RETURN);
        pressedAt_ = GetTickCount();
      } else if (GetTickCount() - pressedAt_ > 3000) {
        ADD_FAILURE() << "the message box did not close on the key";
        PostMessage(pressed_, WM_COMMAND, MAKEWPARAM(seen_.defaultButton, BN_CLICKED), 0);
        pressedAt_ = GetTickCount();
      }
      return;
    }
    HWND box = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    pressed_ = box;
    pressedAt_ = GetTickCount();
    Read(box);
    PressOn(box, key_ == Press::Enter ? VK_RETURN : VK_ESCAPE);
  }

  static void PressOn(HWND box, WPARAM vk) {
    HWND focus = GetFocus();
    HWND target = focus && (focus == box || IsChild(box, focus)) ? focus : box;
    PostMessage(target, WM_KEYDOWN, vk, 1);
    PostMessage(target, WM_KEYUP, vk, 0xC0000001);
  }

  void Read(HWND box) {
    seen_.shown = true;
    seen_.caption = TextOf(box);
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (!IsWindowVisible(c)) continue;
      const tstring cls = ClassOf(c);
      const LONG style = GetWindowLong(c, GWL_STYLE);
      if (cls == _T("Button")) {
        seen_.buttons.push_back(GetDlgCtrlID(c));
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) seen_.defaultButton = GetDlgCtrlID(c);
      } else if (cls == _T("Static")) {
        if ((style & SS_TYPEMASK) == SS_ICON) {
          seen_.icon = IconFlag(reinterpret_cast<HICON>(SendMessage(c, STM_GETICON, 0, 0)));
        } else if (seen_.text.empty()) {
          seen_.text = TextOf(c);
        }
      }
    }
    std::sort(seen_.buttons.begin(), seen_.buttons.end());
    // The default push button is the one with that style (the box gives it
    // the focus); DM_GETDEFID does not tell under Wine.
    if (seen_.defaultButton == 0) {
      LRESULT def = SendMessage(box, DM_GETDEFID, 0, 0);
      if (HIWORD(def) == DC_HASDEFID) seen_.defaultButton = LOWORD(def);
    }
  }

  void Stop() {
    if (timer_) KillTimer(NULL, timer_);
    timer_ = 0;
    pressed_ = NULL;
  }

  static WineBoxAnswerer* current_;
  UINT_PTR timer_ = 0;
  HWND pressed_ = NULL;  // the box the key went to
  DWORD pressedAt_ = 0;
  Press key_ = Press::Enter;
  BoxSeen seen_;
};

WineBoxAnswerer* WineBoxAnswerer::current_ = nullptr;

}  // namespace

std::unique_ptr<BoxAnswerer> MakeBoxAnswerer() { return std::make_unique<WineBoxAnswerer>(); }

}  // namespace contract
