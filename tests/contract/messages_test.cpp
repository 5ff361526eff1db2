// The wait of the port I/O: MsgWaitForMultipleObjects with the wake mask
// 0xBF returns for new queued input (posted messages, painting), and a
// PeekMessage loop then dispatches everything that is waiting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contract/contract.h"

namespace {

constexpr DWORD kWakeMask = 0xBF;

static_assert((QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT |
               QS_HOTKEY) == kWakeMask,
              "the wake mask is key, mouse, posted, timer, paint and hot-key input");
static_assert((kWakeMask & QS_SENDMESSAGE) == 0, "sent messages are not in the mask");

std::vector<UINT> g_seen;
int g_paints = 0;

LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_APP && msg < WM_APP + 100) {
    g_seen.push_back(msg);
    return 0;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    ++g_paints;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.hwnd == NULL && msg.message >= WM_APP) g_seen.push_back(msg.message);
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class MessageWaitContract : public ::testing::Test {
 protected:
  void SetUp() override {
    contract::FreshPlatform();
    g_seen.clear();
    g_paints = 0;
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = SinkProc;
    wc.hInstance = GetModuleHandle(NULL);
    wc.lpszClassName = _T("Q482ContractSink");
    RegisterClass(&wc);  // may exist from an earlier test
    hwnd_ = CreateWindowEx(0, _T("Q482ContractSink"), _T("sink"), WS_OVERLAPPEDWINDOW, 0, 0, 200,
                           100, NULL, NULL, GetModuleHandle(NULL), NULL);
    ASSERT_NE(hwnd_, (HWND)NULL);
    event_ = CreateEvent(NULL, TRUE, FALSE, NULL);
    ASSERT_NE(event_, (HANDLE)NULL);
    Pump();
  }
  void TearDown() override {
    if (event_) CloseHandle(event_);
    if (hwnd_) DestroyWindow(hwnd_);
    Pump();
  }
  DWORD Wait(DWORD ms) { return MsgWaitForMultipleObjects(1, &event_, FALSE, ms, kWakeMask); }

  HWND hwnd_ = NULL;
  HANDLE event_ = NULL;
};

TEST_F(MessageWaitContract, QueuedMessagesWakeTheWaitAndOneLoopDispatchesThemAll) {
  PostMessage(hwnd_, WM_APP + 1, 0, 0);
  PostMessage(hwnd_, WM_APP + 2, 0, 0);
  PostMessage(hwnd_, WM_APP + 3, 0, 0);
  // Posted to the thread itself, with no window: the loop takes it too.
  PostThreadMessage(GetCurrentThreadId(), WM_APP + 9, 0, 0);
  EXPECT_EQ(Wait(5000), WAIT_OBJECT_0 + 1);
  Pump();
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_APP + 9}));
  // Nothing new since the queue was emptied: the wait does not return early.
  EXPECT_EQ(Wait(0), (DWORD)WAIT_TIMEOUT);
}

TEST_F(MessageWaitContract, AMessagePostedDuringTheWaitEndsItAtOnce) {
  contract::PostLater(200, hwnd_, WM_APP + 5, 0, 0);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(Wait(5000), WAIT_OBJECT_0 + 1);
  DWORD spent = GetTickCount() - t0;
  EXPECT_GE(spent, 150u);
  EXPECT_LT(spent, 2000u);
  Pump();
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_APP + 5}));
}

TEST_F(MessageWaitContract, TheEventEndsTheWaitWithItsOwnResult) {
  SetEvent(event_);
  EXPECT_EQ(Wait(5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_seen.size(), 0u);
}

TEST_F(MessageWaitContract, AWindowToRepaintWakesTheWaitAndIsPaintedByTheLoop) {
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  Pump();
  const int paintsBefore = g_paints;
  InvalidateRect(hwnd_, NULL, TRUE);
  EXPECT_EQ(Wait(5000), WAIT_OBJECT_0 + 1);
  Pump();
  EXPECT_GT(g_paints, paintsBefore);
  // Painted means validated: no further paint input.
  EXPECT_EQ(Wait(0), (DWORD)WAIT_TIMEOUT);
}

}  // namespace
