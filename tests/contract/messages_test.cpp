// The wait inside the program's ReadPort: what wakes it (posted messages,
// a window to repaint, a key, a click), that every message waiting is
// dispatched at each wake, and that a read which is over at once
// dispatches nothing.
// Each test has the peer send the byte the read waits for only from inside
// a handler, so the read ends early only if that message got dispatched;
// otherwise it runs into the port's 10-s time-out with nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "contract/link_fixture.h"

namespace {

using contract::Io;

constexpr int kButtonId = 100;  // the child button of the click test

struct Sink {
  std::vector<UINT> seen;  // WM_APP.. messages, in the order handled
  std::string chars;       // WM_CHAR
  int clicks = 0;          // BN_CLICKED from the child button
  int paints = 0;
  std::function<bool()> release;  // true: now ask the peer for the byte
  bool released = false;
};
Sink g_sink;
CUpgradeDlg* g_dlg = nullptr;

void MaybeRelease() {
  if (g_sink.released || !g_sink.release || !g_sink.release()) return;
  g_sink.released = true;
  static const char kCommand[] = "#send 1\n";
  DWORD done = 0;
  g_dlg->WritePort(kCommand, sizeof kCommand - 1, &done);
}

LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_APP && msg < WM_APP + 100) {
    g_sink.seen.push_back(msg);
    MaybeRelease();
    return 0;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
    ++g_sink.clicks;
    MaybeRelease();
    return 0;
  }
  if (msg == WM_CHAR) {
    g_sink.chars.push_back(static_cast<char>(wParam));
    MaybeRelease();
    return 0;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    ++g_sink.paints;
    MaybeRelease();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class MessageWaitContract : public contract::LinkContract {
 protected:
  void SetUp() override {
    LinkContract::SetUp();
    if (HasFatalFailure()) return;
    g_sink = Sink();
    g_dlg = dlg_.get();
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = SinkProc;
    wc.hInstance = GetModuleHandle(NULL);
    wc.lpszClassName = _T("Q482ContractSink");
    RegisterClass(&wc);  // may exist from an earlier test
    hwnd_ = CreateWindowEx(0, _T("Q482ContractSink"), _T("sink"), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                           GetModuleHandle(NULL), NULL);
    ASSERT_NE(hwnd_, (HWND)NULL);
    dlg_->PumpMessages();
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    if (dlg_) dlg_->PumpMessages();
    g_sink = Sink();
    g_dlg = nullptr;
    LinkContract::TearDown();
  }
  // The one byte the peer sends once released.
  void ExpectReleasedByte(const std::string& got, const Io& io) {
    EXPECT_TRUE(g_sink.released);
    EXPECT_EQ(got, "A") << "the read ended after " << io.elapsedMs << " ms";
    EXPECT_TRUE(io.result);
  }
  bool QueueEmpty() {
    MSG msg;
    return !PeekMessage(&msg, NULL, 0, 0, PM_NOREMOVE);
  }

  HWND hwnd_ = NULL;
};

TEST_F(MessageWaitContract, MessagesWaitingWhenTheReadBeginsAreAllDispatchedAtTheFirstWake) {
  PostMessage(hwnd_, WM_APP + 1, 0, 0);
  PostMessage(hwnd_, WM_APP + 2, 0, 0);
  PostMessage(hwnd_, WM_APP + 3, 0, 0);
  // Posted to the thread itself, with no window: taken off the queue too.
  PostThreadMessage(GetCurrentThreadId(), WM_APP + 9, 0, 0);
  // Released by the last window message: only a wake that empties the
  // queue gets that far, as the later ones no longer count as new input.
  g_sink.release = [] { return g_sink.seen.size() == 3; };
  std::string got;
  Io io = Read(got, 1);
  ExpectReleasedByte(got, io);
  EXPECT_EQ(g_sink.seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}));
  EXPECT_TRUE(QueueEmpty());
}

TEST_F(MessageWaitContract, MessagesPostedDuringTheReadAreDispatchedAndTheReadGoesOn) {
  for (int i : {1, 2, 3}) contract::PostLater(300 * i, hwnd_, WM_APP + i, 0, 0);
  g_sink.release = [] { return g_sink.seen.size() == 3; };
  std::string got;
  Io io = Read(got, 1);
  ExpectReleasedByte(got, io);
  std::vector<UINT> seen = g_sink.seen;
  std::sort(seen.begin(), seen.end());  // three threads post them on Windows
  EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}));
}

TEST_F(MessageWaitContract, AWindowToRepaintWakesTheReadAndIsPainted) {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  dlg_->PumpMessages();
  const int paintsBefore = g_sink.paints;
  InvalidateRect(hwnd_, NULL, TRUE);
  g_sink.release = [=] { return g_sink.paints > paintsBefore; };
  std::string got;
  Io io = Read(got, 1);
  ExpectReleasedByte(got, io);
}

TEST_F(MessageWaitContract, AKeyPressedDuringTheReadArrivesWithItsCharacter) {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  dlg_->PumpMessages();
  g_sink.release = [] { return !g_sink.chars.empty(); };
  contract::PressKey(hwnd_, 'A');
  std::string got;
  Io io = Read(got, 1);
  ExpectReleasedByte(got, io);
  EXPECT_EQ(g_sink.chars, "a");
}

TEST_F(MessageWaitContract, AClickDuringTheReadReachesTheButton) {
  HWND button = CreateWindowEx(0, _T("Button"), _T("press"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 120, 40,
                               hwnd_, reinterpret_cast<HMENU>(kButtonId), GetModuleHandle(NULL), NULL);
  ASSERT_NE(button, (HWND)NULL);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  dlg_->PumpMessages();
  g_sink.release = [] { return g_sink.clicks > 0; };
  contract::ClickOn(hwnd_, kButtonId);
  std::string got;
  Io io = Read(got, 1);
  ExpectReleasedByte(got, io);
  EXPECT_EQ(g_sink.clicks, 1);
}

TEST_F(MessageWaitContract, AReadThatIsOverAtOnceDispatchesNothing) {
  Write("#send 3\n");
  // Time enough for the three bytes to reach the driver's input queue (on
  // the stand-in's clock, exactly so).
  Sleep(500);
  PostMessage(hwnd_, WM_APP + 1, 0, 0);
  const long waitsBefore = contract::RequestedSoFar().waits;
  std::string got;
  Io io = Read(got, 3);
  EXPECT_TRUE(io.result);
  EXPECT_EQ(got, "ABC");
  if (!contract::UnderWine()) {
    EXPECT_EQ(contract::RequestedSoFar().waits, waitsBefore);
    EXPECT_TRUE(g_sink.seen.empty());
    EXPECT_FALSE(QueueEmpty());
  }
  // Wine leaves a serial read pending even when its bytes are already
  // there; it completes a moment later, and the wait in between may wake
  // for the message first. The read still returns the bytes at once.
  EXPECT_LT(io.elapsedMs, kReadTotalTimeout / 2);
}

}  // namespace
