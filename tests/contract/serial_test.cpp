// The serial port as the program opens, configures and uses it: exclusive
// overlapped open, the line settings read back, and reads and writes ended
// by the port's total time-outs (10,000 ms read, 2,000 ms write). The far
// end is the contract peer, driven in-band by "#..." command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "contract/contract.h"
#include "contract/peer/peer_logic.h"

namespace {

using contract::UnderWine;

constexpr DWORD kWakeMask = 0xBF;  // QS_ALLEVENTS without the newer QS_RAWINPUT
constexpr DWORD kReadTotalMs = 10000;
constexpr DWORD kWriteTotalMs = 2000;
// GetTickCount on Windows moves in steps of 10 to 16 ms; a time-out can end
// a little later than due on a busy machine, never much earlier.
constexpr DWORD kEarlyMs = 40;
constexpr DWORD kLateMs = 1000;

// The flag word of the DCB (the 32 bits after DCBlength and BaudRate).
DWORD& Flags(DCB& d) { return *reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(&d) + 8); }

// What the program does to the low half of the flag word: CTS/DSR output
// flow, DSR sensitivity and RTS control cleared; DTR enable, XON/XOFF in
// both directions set; bits 16..31 left alone.
DWORD ForceFlags(DWORD flags) {
  return (flags & 0xFFFF0000u) | ((flags & 0xCF93u) | 0x0310u);
}

BOOL ConfigureLikeProgram(HANDLE h) {
  COMMTIMEOUTS t = {0, 0, kReadTotalMs, 0, kWriteTotalMs};
  DCB dcb;
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof(DCB);
  if (!SetupComm(h, 1024, 1024)) return FALSE;
  if (!GetCommState(h, &dcb)) return FALSE;
  if (!BuildCommDCB(_T("baud=11520 parity=N data=8 stop=1"), &dcb)) return FALSE;
  Flags(dcb) = ForceFlags(Flags(dcb));
  if (!SetCommState(h, &dcb)) return FALSE;
  if (!SetCommTimeouts(h, &t)) return FALSE;
  return TRUE;
}

HANDLE OpenExclusive(const TCHAR* name) {
  return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED, NULL);
}

// One overlapped transfer, waited for as the program waits: on the event
// and on new input, dispatching what arrives. A cap turns a transfer that
// never ends into a failure instead of a hung run.
struct Transfer {
  BOOL issued = FALSE;           // what ReadFile/WriteFile returned
  DWORD issueError = 0;          // GetLastError when it returned FALSE
  bool sawIncomplete = false;    // GetOverlappedResult(FALSE) while pending
  bool signalledEarly = false;   // the event was set while still pending
  bool completed = false;        // ended before the cap
  BOOL result = FALSE;           // GetOverlappedResult, or the issuing call
  DWORD resultError = 0;
  DWORD count = 0;
  DWORD elapsedMs = 0;
};

Transfer RunTransfer(HANDLE port, bool write, void* buf, DWORD n, DWORD capMs = 30000) {
  Transfer t;
  // Heap, not stack: if the cap is hit the transfer may still be pending.
  OVERLAPPED* ov = new OVERLAPPED;
  memset(ov, 0, sizeof *ov);
  ov->hEvent = CreateEvent(NULL, TRUE, FALSE, NULL);
  if (!ov->hEvent) {
    ADD_FAILURE() << "CreateEvent failed";
    delete ov;
    return t;
  }
  DWORD t0 = GetTickCount();
  DWORD done = 0xDEADu;
  t.issued = write ? WriteFile(port, buf, n, &done, ov) : ReadFile(port, buf, n, &done, ov);
  if (t.issued) {
    t.completed = true;
    t.result = TRUE;
    t.count = done;
  } else {
    t.issueError = GetLastError();
    if (t.issueError != ERROR_IO_PENDING) {
      t.completed = true;
    } else {
      DWORD probe = 0;
      if (WaitForSingleObject(ov->hEvent, 0) == WAIT_TIMEOUT) {
        SetLastError(0);
        t.sawIncomplete = !GetOverlappedResult(port, ov, &probe, FALSE) &&
                          GetLastError() == ERROR_IO_INCOMPLETE;
      } else {
        t.signalledEarly = true;
      }
      for (;;) {
        DWORD spent = GetTickCount() - t0;
        if (spent >= capMs) break;
        DWORD r = MsgWaitForMultipleObjects(1, &ov->hEvent, FALSE, capMs - spent, kWakeMask);
        if (r == WAIT_OBJECT_0) {
          t.completed = true;
          break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
          MSG msg;
          while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
          }
        }
      }
      if (t.completed) {
        SetLastError(0);
        t.result = GetOverlappedResult(port, ov, &t.count, FALSE);
        if (!t.result) t.resultError = GetLastError();
      }
    }
  }
  t.elapsedMs = GetTickCount() - t0;
  if (!t.completed && t.issueError == ERROR_IO_PENDING) {
    ADD_FAILURE() << "transfer still pending after " << capMs << " ms";
    return t;  // the record and its event stay alive for the pending transfer
  }
  CloseHandle(ov->hEvent);
  delete ov;
  return t;
}

class SerialContract : public ::testing::Test {
 protected:
  void SetUp() override {
    contract::FreshPlatform();
    port_ = OpenExclusive(contract::PeerPort());
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    ASSERT_TRUE(ConfigureLikeProgram(port_));
    // Start from a quiet line: the peer forgets earlier commands, and
    // nothing an earlier test left unread is still queued.
    Send("#reset\n");
    Sleep(50);
    PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  Transfer Send(const std::string& s) {
    return RunTransfer(port_, true, const_cast<char*>(s.data()), static_cast<DWORD>(s.size()));
  }
  Transfer Receive(std::string& into, DWORD n) {
    into.assign(n, '\0');
    Transfer t = RunTransfer(port_, false, &into[0], n);
    into.resize(t.count <= n ? t.count : 0);
    return t;
  }
  // The number of data bytes the peer got since the last count.
  long PeerCount() {
    Send("#count\n");
    std::string reply;
    std::string line;
    for (int i = 0; i < 12; ++i) {
      if (Receive(reply, 1).count != 1) break;
      if (reply == "\n") return std::stol(line.empty() ? "-1" : line);
      line += reply;
    }
    ADD_FAILURE() << "no count from the peer (got '" << line << "')";
    return -1;
  }

  HANDLE port_ = INVALID_HANDLE_VALUE;
};

void ExpectPendingThenComplete(const Transfer& t) {
  EXPECT_FALSE(t.issued);
  EXPECT_EQ(t.issueError, (DWORD)ERROR_IO_PENDING);
  EXPECT_TRUE(t.sawIncomplete) << "GetOverlappedResult(FALSE) of a pending transfer";
  EXPECT_FALSE(t.signalledEarly);
  EXPECT_TRUE(t.completed);
}

TEST_F(SerialContract, ReadOfMoreThanArrivesEndsAtTheTotalTimeOutWithWhatCame) {
  const std::string command = "#send 34\n";
  ASSERT_EQ(Send(command).count, command.size());
  std::string got;
  Transfer t = Receive(got, 1023);
  ExpectPendingThenComplete(t);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.count, 34u);
  EXPECT_EQ(got, contract::PeerPattern(34));
  EXPECT_GE(t.elapsedMs, kReadTotalMs - kEarlyMs);
  EXPECT_LE(t.elapsedMs, kReadTotalMs + kLateMs);
}

TEST_F(SerialContract, ReadFromASilentPeerEndsAtTheTotalTimeOutWithNothing) {
  std::string got;
  Transfer t = Receive(got, 1023);
  ExpectPendingThenComplete(t);
  if (!UnderWine()) {
    // A time-out is no error, also when nothing came at all.
    EXPECT_TRUE(t.result);
  } else {
    // Wine completes a read that timed out with no byte as ERROR_TIMEOUT
    // (with some bytes, as a success).
    EXPECT_FALSE(t.result);
    EXPECT_EQ(t.resultError, (DWORD)ERROR_TIMEOUT);
  }
  EXPECT_EQ(t.count, 0u);
  EXPECT_GE(t.elapsedMs, kReadTotalMs - kEarlyMs);
  EXPECT_LE(t.elapsedMs, kReadTotalMs + kLateMs);
}

TEST_F(SerialContract, ReadEndsAsSoonAsTheBytesAskedForHaveArrived) {
  Send("#later 300 1\n");
  std::string got;
  Transfer t = Receive(got, 1);
  ExpectPendingThenComplete(t);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(got, "A");
  EXPECT_GE(t.elapsedMs, 300 - kEarlyMs);
  EXPECT_LT(t.elapsedMs, 2000u);
}

int g_dispatched = 0;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) {
    ++g_dispatched;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(SerialContract, MessagesArrivingDuringAPendingReadAreDispatchedAndTheReadGoesOn) {
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandle(NULL);
  wc.lpszClassName = _T("Q482ContractCounter");
  RegisterClass(&wc);  // may exist from an earlier test
  HWND hwnd = CreateWindowEx(0, _T("Q482ContractCounter"), _T("counter"), WS_OVERLAPPEDWINDOW, 0,
                             0, 100, 100, NULL, NULL, GetModuleHandle(NULL), NULL);
  ASSERT_NE(hwnd, (HWND)NULL);
  g_dispatched = 0;
  Send("#later 1500 1\n");
  for (int ms : {300, 600, 900}) contract::PostLater(ms, hwnd, WM_APP, 0, 0);
  std::string got;
  Transfer t = Receive(got, 1);
  EXPECT_EQ(g_dispatched, 3);
  EXPECT_EQ(got, "A");
  EXPECT_GE(t.elapsedMs, 1500 - kEarlyMs);
  EXPECT_LT(t.elapsedMs, 3000u);
  DestroyWindow(hwnd);
}

TEST_F(SerialContract, WrittenBytesReachThePeerAndTheCountSaysHowMany) {
  const std::string data(300, 'x');
  Transfer t = Send(data);
  EXPECT_TRUE(t.completed);
  EXPECT_TRUE(t.result);
  EXPECT_EQ(t.count, 300u);
  EXPECT_EQ(PeerCount(), 300);
}

TEST_F(SerialContract, WriteAgainstXoffEndsAtTheWriteTimeOutShort) {
  // XOFF now, XON 3 s later: after the write has given up.
  Send("#xoff 3000\n");
  Sleep(200);
  std::string data(4096, 'x');
  Transfer t = Send(data);
  EXPECT_TRUE(t.completed);
  EXPECT_LT(t.count, 4096u);
  EXPECT_GE(t.elapsedMs, kWriteTotalMs - kEarlyMs);
  EXPECT_LE(t.elapsedMs, kWriteTotalMs + kLateMs);
  if (!UnderWine()) {
    // A time-out is no error: the transfer succeeds with a short count.
    EXPECT_TRUE(t.result);
  } else {
    // Wine completes a timed-out serial write with ERROR_TIMEOUT.
    EXPECT_FALSE(t.result);
    EXPECT_EQ(t.resultError, (DWORD)ERROR_TIMEOUT);
  }
  // Once the peer's XON has come, the line works again, and what the peer
  // got of the write is what the count said; neither flow-control byte
  // shows up among the received data.
  DWORD waited = 200 + t.elapsedMs;
  if (waited < 3300) Sleep(3300 - waited);
  EXPECT_EQ(PeerCount(), static_cast<long>(t.count));
  Send("#send 3\n");
  std::string got;
  Receive(got, 3);
  EXPECT_EQ(got, "ABC");
}

TEST_F(SerialContract, SetXonResumesATransmitterStoppedByXoff) {
  Send("#xoff 4000\n");
  Sleep(200);
  ASSERT_TRUE(EscapeCommFunction(port_, SETXON));
  Transfer t = Send("#count\n");
  if (!UnderWine()) {
    EXPECT_TRUE(t.result);
    EXPECT_EQ(t.count, 7u);
    EXPECT_LT(t.elapsedMs, 1000u);
  } else {
    // Wine's SETXON does not restart a pty that the peer's XOFF stopped:
    // the write waits out its time-out, and only the peer's own XON
    // (4 s after the XOFF) frees the line for the next test.
    EXPECT_EQ(t.count, 0u);
    EXPECT_GE(t.elapsedMs, kWriteTotalMs - kEarlyMs);
    Sleep(4000);
  }
}

TEST_F(SerialContract, SettingsReadBackAfterSetCommState) {
  DCB d;
  memset(&d, 0, sizeof d);
  d.DCBlength = sizeof(DCB);
  ASSERT_TRUE(GetCommState(port_, &d));
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, NOPARITY);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  EXPECT_EQ(d.fOutX, 1u);
  EXPECT_EQ(d.fInX, 1u);
  EXPECT_EQ(d.fOutxCtsFlow, 0u);
  EXPECT_EQ(d.fOutxDsrFlow, 0u);
  EXPECT_EQ(d.fDsrSensitivity, 0u);
  EXPECT_EQ(d.fDtrControl, (DWORD)DTR_CONTROL_ENABLE);
  if (!UnderWine()) {
    EXPECT_EQ(d.BaudRate, 11520u);
    EXPECT_EQ(d.fRtsControl, (DWORD)RTS_CONTROL_DISABLE);
  } else {
    // A pty has neither a baud rate nor an RTS line: Wine reads back the
    // terminal's nominal 38400 and RTS as enabled.
    EXPECT_EQ(d.BaudRate, 38400u);
    EXPECT_EQ(d.fRtsControl, (DWORD)RTS_CONTROL_ENABLE);
  }
}

TEST_F(SerialContract, UnforcedFlagsAndTheHighHalfSurviveTheRoundTrip) {
  DCB before;
  memset(&before, 0, sizeof before);
  before.DCBlength = sizeof(DCB);
  ASSERT_TRUE(GetCommState(port_, &before));
  ASSERT_TRUE(BuildCommDCB(_T("baud=11520 parity=N data=8 stop=1"), &before));
  DCB set = before;
  Flags(set) = ForceFlags(Flags(set));
  ASSERT_TRUE(SetCommState(port_, &set));
  DCB after;
  memset(&after, 0, sizeof after);
  after.DCBlength = sizeof(DCB);
  ASSERT_TRUE(GetCommState(port_, &after));
  const DWORD unforced = 0xFFFF0000u | 0xCC83u;
  EXPECT_EQ(Flags(after) & unforced, Flags(set) & unforced);
  EXPECT_EQ(after.XonChar, before.XonChar);
  EXPECT_EQ(after.XoffChar, before.XoffChar);
}

TEST_F(SerialContract, APortIsOpenedByOneHandleAtATime) {
  HANDLE second = OpenExclusive(contract::PeerPort());
  DWORD err = GetLastError();
  if (!UnderWine()) {
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(err, (DWORD)ERROR_ACCESS_DENIED);
  } else {
    // Wine does not hold a serial device exclusively.
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
  }
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  // Closed, the port is free again.
  ASSERT_TRUE(CloseHandle(port_));
  port_ = OpenExclusive(contract::PeerPort());
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);
}

TEST(SerialOpenContract, APortWithNoDeviceDoesNotOpen) {
  contract::FreshPlatform();
  SetLastError(0);
  HANDLE h = OpenExclusive(contract::MissingPort());
  if (!UnderWine()) {
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  } else {
    // Wine opens a COM port whose device path does not exist; it fails at
    // the first configuration call instead, so the program reports a
    // configuration error where Windows reports an open error.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ConfigureLikeProgram(h));
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

TEST(DcbContract, TheMaskArithmeticSetsExactlyTheProgramsFlags) {
  EXPECT_EQ(sizeof(DCB), 28u);
  for (DWORD start : {0x00000000u, 0xFFFFFFFFu, 0x00001011u, 0xA5A5A5A5u}) {
    DCB d;
    memset(&d, 0, sizeof d);
    Flags(d) = ForceFlags(start);
    SCOPED_TRACE(start);
    EXPECT_EQ(d.fOutxCtsFlow, 0u);
    EXPECT_EQ(d.fOutxDsrFlow, 0u);
    EXPECT_EQ(d.fDtrControl, (DWORD)DTR_CONTROL_ENABLE);
    EXPECT_EQ(d.fDsrSensitivity, 0u);
    EXPECT_EQ(d.fOutX, 1u);
    EXPECT_EQ(d.fInX, 1u);
    EXPECT_EQ(d.fRtsControl, (DWORD)RTS_CONTROL_DISABLE);
    DCB s;
    memset(&s, 0, sizeof s);
    Flags(s) = start;
    EXPECT_EQ(d.fBinary, s.fBinary);
    EXPECT_EQ(d.fParity, s.fParity);
    EXPECT_EQ(d.fTXContinueOnXoff, s.fTXContinueOnXoff);
    EXPECT_EQ(d.fErrorChar, s.fErrorChar);
    EXPECT_EQ(d.fNull, s.fNull);
    EXPECT_EQ(d.fAbortOnError, s.fAbortOnError);
    EXPECT_EQ(Flags(d) >> 16, start >> 16);
  }
}

TEST(DcbContract, BuildCommDcbSetsWhatTheStringNamesAndKeepsTheCharacters) {
  contract::FreshPlatform();
  DCB d;
  memset(&d, 0, sizeof d);
  d.DCBlength = sizeof(DCB);
  d.BaudRate = 9600;
  d.ByteSize = 7;
  d.Parity = EVENPARITY;
  d.StopBits = TWOSTOPBITS;
  d.XonLim = 123;
  d.XoffLim = 45;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  d.ErrorChar = 'e';
  d.EofChar = 'z';
  d.EvtChar = 'v';
  ASSERT_TRUE(BuildCommDCB(_T("baud=11520 parity=N data=8 stop=1"), &d));
  EXPECT_EQ(d.DCBlength, sizeof(DCB));
  EXPECT_EQ(d.BaudRate, 11520u);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, NOPARITY);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  EXPECT_EQ(d.XonLim, 123);
  EXPECT_EQ(d.XoffLim, 45);
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);
  EXPECT_EQ(d.ErrorChar, 'e');
  EXPECT_EQ(d.EofChar, 'z');
  EXPECT_EQ(d.EvtChar, 'v');
}

}  // namespace
