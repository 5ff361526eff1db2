// The contract suite's platform glue for the Windows build: the real Win32,
// with the peer process behind COM1 (scripts/wine-test puts it there).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "contract/contract.h"

namespace contract {

bool UnderWine() {
  static const bool wine =
      GetProcAddress(GetModuleHandle(_T("ntdll.dll")), "wine_get_version") != NULL;
  return wine;
}

void FreshPlatform() {}

const TCHAR* PeerPort() { return _T("COM1"); }
const TCHAR* MissingPort() { return _T("COM2"); }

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
    HWND focus = GetFocus();
    HWND target = focus && (focus == box || IsChild(box, focus)) ? focus : box;
    WPARAM vk = key_ == Press::Enter ? VK_RETURN : VK_ESCAPE;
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
