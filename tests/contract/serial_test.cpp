// The serial port as the program's own link code opens, configures and uses
// it: exclusive overlapped open, the line settings read back, and reads and
// writes ended by the port's total time-outs. The far end is the contract
// peer, driven in-band by "#..." command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "contract/link_fixture.h"
#include "contract/peer/peer_logic.h"
#include "resource.h"

namespace {

using contract::CommState;
using contract::Io;
using contract::kEarlyMs;
using contract::Press;
using contract::UnderWine;

// Room for a busy machine: a bound for a time-out that does not fire,
// not a measure of speed. OpenPortLeavesTheLineSettingsQueuesAndTimeOuts
// reads the exact values back.
constexpr DWORD kLateMs = 5000;

// The flag word of the DCB (the 32 bits after DCBlength and BaudRate).
DWORD& Flags(DCB& d) { return *reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(&d) + 8); }
// The flags the program leaves as the driver and BuildCommDCB have them:
// fBinary, fParity, fTXContinueOnXoff, fErrorChar, fNull, fAbortOnError and
// the reserved bits above them.
constexpr DWORD kUnforcedFlags = 0xFFFF0000u | 0xCC83u;

HANDLE OpenRaw(int comPort) {
  contract::tstring name = _T("COM");
  name += static_cast<TCHAR>(_T('0') + comPort);
  return CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
}

using SerialContract = contract::LinkContract;

TEST_F(SerialContract, OpenPortLeavesTheLineSettingsQueuesAndTimeOuts) {
  DCB d = CommState(dlg_->m_hComm);
  EXPECT_EQ(d.DCBlength, 28u);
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

  COMMTIMEOUTS t;
  memset(&t, 0xFF, sizeof t);
  ASSERT_TRUE(GetCommTimeouts(dlg_->m_hComm, &t));
  EXPECT_EQ(t.ReadIntervalTimeout, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, kReadTotalTimeout);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, kWriteTotalTimeout);

  const contract::Requested asked = contract::RequestedSoFar();
  EXPECT_EQ(asked.inQueue, 1024u);
  EXPECT_EQ(asked.outQueue, 1024u);
}

TEST_F(SerialContract, UnforcedFlagsAndTheHighHalfStayAsTheDriverHadThem) {
  // Give the port unusual values in everything the program does not force,
  // see what the driver keeps of them, and let the program open it again.
  ClosePort();
  HANDLE raw = OpenRaw(contract::kPeerComPort);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DCB pattern = CommState(raw);
  Flags(pattern) ^= 0xA5A50000u | 0x4C02u;  // fParity, fErrorChar, fNull, fAbortOnError
  pattern.XonLim = 77;
  pattern.XoffLim = 99;
  SetCommState(raw, &pattern);
  DCB kept = CommState(raw);
  ASSERT_TRUE(CloseHandle(raw));
  // BuildCommDCB is the program's one other source of these members.
  ASSERT_TRUE(BuildCommDCB(_T("baud=11520 parity=N data=8 stop=1"), &kept));

  dlg_->m_hComm = dlg_->OpenPort();
  ASSERT_NE(dlg_->m_hComm, INVALID_HANDLE_VALUE);
  DCB after = contract::StateAsSet(dlg_->m_hComm);
  EXPECT_EQ(Flags(after) & kUnforcedFlags, Flags(kept) & kUnforcedFlags)
      << std::hex << "after 0x" << Flags(after) << ", kept 0x" << Flags(kept);
  EXPECT_EQ(after.XonChar, kept.XonChar);
  EXPECT_EQ(after.XoffChar, kept.XoffChar);
  EXPECT_EQ(after.XonLim, kept.XonLim);
  EXPECT_EQ(after.XoffLim, kept.XoffLim);
}

TEST_F(SerialContract, OpenPortUndoesTheHandshakeAnotherProgramLeft) {
  // Hardware handshake both ways and DSR sensitivity, XON/XOFF off: all the
  // other way from what the program needs. What the driver keeps of it
  // across the close is its own affair; the program must undo whatever it
  // finds.
  ClosePort();
  HANDLE raw = OpenRaw(contract::kPeerComPort);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DCB left = CommState(raw);
  left.fOutxCtsFlow = 1;
  left.fOutxDsrFlow = 1;
  left.fDsrSensitivity = 1;
  left.fDtrControl = DTR_CONTROL_HANDSHAKE;
  left.fRtsControl = RTS_CONTROL_HANDSHAKE;
  left.fOutX = 0;
  left.fInX = 0;
  SetCommState(raw, &left);
  ASSERT_TRUE(CloseHandle(raw));

  dlg_->m_hComm = dlg_->OpenPort();
  ASSERT_NE(dlg_->m_hComm, INVALID_HANDLE_VALUE);
  DCB d = contract::StateAsSet(dlg_->m_hComm);
  EXPECT_EQ(d.fOutxCtsFlow, 0u);
  EXPECT_EQ(d.fOutxDsrFlow, 0u);
  EXPECT_EQ(d.fDsrSensitivity, 0u);
  EXPECT_EQ(d.fDtrControl, (DWORD)DTR_CONTROL_ENABLE);
  EXPECT_EQ(d.fRtsControl, (DWORD)RTS_CONTROL_DISABLE);
  EXPECT_EQ(d.fOutX, 1u);
  EXPECT_EQ(d.fInX, 1u);
}

TEST_F(SerialContract, ReadOfMoreThanArrivesEndsAtTheTotalTimeOutWithWhatCame) {
  const std::string command = "#send 34\n";
  ASSERT_EQ(Write(command).count, command.size());
  std::string got;
  Io io = Read(got, 1023);
  EXPECT_TRUE(io.result);
  EXPECT_EQ(io.count, 34u);
  EXPECT_EQ(got, contract::PeerPattern(34));
  EXPECT_GE(io.elapsedMs, kReadTotalTimeout - kEarlyMs);
  EXPECT_LE(io.elapsedMs, kReadTotalTimeout + kLateMs);
}

int g_sentSeen = 0;
LRESULT CALLBACK SentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) {
    ++g_sentSeen;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(SerialContract, ReadFromASilentPeerEndsAtTheTotalTimeOutWithNothing) {
  // A message another thread sends is no input that ends the wait: it is
  // taken only when the thread next looks at its queue.
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = SentProc;
  wc.hInstance = GetModuleHandle(NULL);
  wc.lpszClassName = _T("Q482ContractSent");
  RegisterClass(&wc);  // may exist from an earlier test
  HWND hwnd = CreateWindowEx(0, _T("Q482ContractSent"), _T("sent"), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                             GetModuleHandle(NULL), NULL);
  ASSERT_NE(hwnd, (HWND)NULL);
  g_sentSeen = 0;
  const bool sent = contract::SendNotifyFromAnotherThread(hwnd, WM_APP);
  const long waitsBefore = contract::RequestedSoFar().waits;

  std::string got;
  Io io = Read(got, 1023);
  if (!UnderWine()) {
    // A time-out is no error, also when nothing came at all.
    EXPECT_TRUE(io.result);
  } else {
    // Wine completes a read that timed out with no byte as ERROR_TIMEOUT
    // (with some bytes, as a success).
    EXPECT_FALSE(io.result);
    EXPECT_EQ(io.error, (DWORD)ERROR_TIMEOUT);
  }
  EXPECT_EQ(io.count, 0u);
  EXPECT_GE(io.elapsedMs, kReadTotalTimeout - kEarlyMs);
  EXPECT_LE(io.elapsedMs, kReadTotalTimeout + kLateMs);
  // Nothing came in but the transfer's end: one wait, no polling.
  EXPECT_EQ(contract::RequestedSoFar().waits - waitsBefore, 1);
  if (sent) {
    EXPECT_EQ(g_sentSeen, 0) << "a sent message was handled during the read";
    dlg_->PumpMessages();
    EXPECT_EQ(g_sentSeen, 1);
  }
  DestroyWindow(hwnd);
}

TEST_F(SerialContract, ReadEndsAsSoonAsTheBytesAskedForHaveArrived) {
  Write("#later 300 1\n");
  std::string got;
  Io io = Read(got, 1);
  EXPECT_TRUE(io.result);
  EXPECT_EQ(got, "A");
  EXPECT_GE(io.elapsedMs, 300 - kEarlyMs);
  EXPECT_LT(io.elapsedMs, kReadTotalTimeout / 2);
}

TEST_F(SerialContract, WrittenBytesReachThePeerAndTheCountSaysHowMany) {
  const std::string data(300, 'x');
  Io io = Write(data);
  EXPECT_TRUE(io.result);
  EXPECT_EQ(io.count, 300u);
  EXPECT_EQ(PeerCount(), 300);
}

TEST_F(SerialContract, EveryReadAndWriteClosesItsEvent) {
  const int before = contract::OpenHandles();
  Write("#send 5\n");
  std::string got;
  Read(got, 5);
  EXPECT_EQ(got, "ABCDE");
  Write("#later 100 2\n");
  Read(got, 2);
  EXPECT_EQ(got, "AB");
  EXPECT_EQ(contract::OpenHandles(), before);
}

TEST_F(SerialContract, WriteAgainstXoffEndsAtTheWriteTimeOutShort) {
  // XOFF now, XON 5 s later: well after the write has given up.
  Write("#xoff 5000\n");
  Sleep(200);
  std::string data(4096, 'x');
  Io io = Write(data);
  EXPECT_LT(io.count, 4096u);
  EXPECT_GE(io.elapsedMs, kWriteTotalTimeout - kEarlyMs);
  EXPECT_LE(io.elapsedMs, kWriteTotalTimeout + kLateMs);
  if (!UnderWine()) {
    // A time-out is no error: the transfer succeeds with a short count.
    EXPECT_TRUE(io.result);
  } else {
    // Wine completes a timed-out serial write with ERROR_TIMEOUT.
    EXPECT_FALSE(io.result);
    EXPECT_EQ(io.error, (DWORD)ERROR_TIMEOUT);
  }
  // Once the peer's XON has come, the line works again, and what the peer
  // got of the write is what the count said; neither flow-control byte
  // shows up among the received data.
  DWORD waited = 200 + io.elapsedMs;
  if (waited < 5300) Sleep(5300 - waited);
  EXPECT_EQ(PeerCount(), static_cast<long>(io.count));
  Write("#send 3\n");
  std::string got;
  Read(got, 3);
  EXPECT_EQ(got, "ABC");
}

TEST_F(SerialContract, SetXonResumesATransmitterStoppedByXoff) {
  Write("#xoff 4000\n");
  Sleep(200);
  ASSERT_TRUE(EscapeCommFunction(dlg_->m_hComm, SETXON));
  Io io = Write("#count\n");
  if (!UnderWine()) {
    EXPECT_TRUE(io.result);
    EXPECT_EQ(io.count, 7u);
    EXPECT_LT(io.elapsedMs, 1000u);
  } else {
    // Wine's SETXON does not restart a pty that the peer's XOFF stopped:
    // the write waits out its time-out, and only the peer's own XON
    // (4 s after the XOFF) frees the line for the next test.
    EXPECT_EQ(io.count, 0u);
    EXPECT_GE(io.elapsedMs, kWriteTotalTimeout - kEarlyMs);
    Sleep(4000);
  }
}

TEST_F(SerialContract, APortIsOpenedByOneProgramAtATime) {
  CUpgradeDlg other;
  other.m_nPort = contract::kPeerComPort - 1;
  answerer_->Arm(Press::Enter);
  HANDLE second = other.OpenPort();
  if (!UnderWine()) {
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(answerer_->Last().text, contract::StringResource(IDS_ERR_OPEN_PORT));
  } else {
    // Wine does not hold a serial device exclusively.
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(answerer_->Last().shown);
  }
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  // Closed, the port is free again.
  ClosePort();
  answerer_->Arm(Press::Enter);
  dlg_->m_hComm = dlg_->OpenPort();
  EXPECT_NE(dlg_->m_hComm, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(answerer_->Last().shown);
}

TEST_F(SerialContract, APortWithNoDeviceIsReportedAndGivesNoHandle) {
  CUpgradeDlg other;
  other.m_nPort = contract::kMissingComPort - 1;
  answerer_->Arm(Press::Enter);
  EXPECT_EQ(other.OpenPort(), INVALID_HANDLE_VALUE);
  const contract::BoxSeen box = answerer_->Last();
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.icon, (UINT)MB_ICONHAND);
  // Wine opens a COM port whose device path does not exist and fails at
  // the first configuration call instead, so the program reports a
  // configuration error where Windows reports an open error.
  EXPECT_EQ(box.text, contract::StringResource(UnderWine() ? IDS_ERR_CONFIG_PORT : IDS_ERR_OPEN_PORT));
}

// The flags sit where the documentation puts them in the flag word: the
// program names them, the platform reads the word.
TEST(DcbContract, FlagsSitAtTheirDocumentedBits) {
  EXPECT_EQ(sizeof(DCB), 28u);
  DCB d;
  auto only = [&](DWORD word) {
    memset(&d, 0, sizeof d);
    Flags(d) = word;
  };
  only(0x0001u);
  EXPECT_EQ(d.fBinary, 1u);
  only(0x0002u);
  EXPECT_EQ(d.fParity, 1u);
  only(0x0004u);
  EXPECT_EQ(d.fOutxCtsFlow, 1u);
  only(0x0008u);
  EXPECT_EQ(d.fOutxDsrFlow, 1u);
  only(0x0010u);
  EXPECT_EQ(d.fDtrControl, 1u);
  only(0x0020u);
  EXPECT_EQ(d.fDtrControl, 2u);
  only(0x0040u);
  EXPECT_EQ(d.fDsrSensitivity, 1u);
  only(0x0080u);
  EXPECT_EQ(d.fTXContinueOnXoff, 1u);
  only(0x0100u);
  EXPECT_EQ(d.fOutX, 1u);
  only(0x0200u);
  EXPECT_EQ(d.fInX, 1u);
  only(0x0400u);
  EXPECT_EQ(d.fErrorChar, 1u);
  only(0x0800u);
  EXPECT_EQ(d.fNull, 1u);
  only(0x1000u);
  EXPECT_EQ(d.fRtsControl, 1u);
  only(0x2000u);
  EXPECT_EQ(d.fRtsControl, 2u);
  only(0x4000u);
  EXPECT_EQ(d.fAbortOnError, 1u);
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
  d.fOutX = d.fInX = 1;
  d.fOutxCtsFlow = d.fOutxDsrFlow = 1;
  d.fDsrSensitivity = 1;
  d.fDtrControl = DTR_CONTROL_HANDSHAKE;
  d.fRtsControl = RTS_CONTROL_HANDSHAKE;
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
  // Flow control the string does not name: Windows turns XON/XOFF and the
  // output handshakes off (so documented); Wine's keeps them as they were.
  const DWORD flowLeft = UnderWine() ? 1u : 0u;
  EXPECT_EQ(d.fOutX, flowLeft);
  EXPECT_EQ(d.fInX, flowLeft);
  EXPECT_EQ(d.fOutxCtsFlow, flowLeft);
  EXPECT_EQ(d.fOutxDsrFlow, flowLeft);
  // Neither touches DSR sensitivity or the DTR and RTS lines.
  EXPECT_EQ(d.fDsrSensitivity, 1u);
  EXPECT_EQ(d.fDtrControl, (DWORD)DTR_CONTROL_HANDSHAKE);
  EXPECT_EQ(d.fRtsControl, (DWORD)RTS_CONTROL_HANDSHAKE);
}

}  // namespace
