// The stand-in's kernel part: virtual clock, events and waits, handles,
// files and share modes, serial ports (time-outs, pacing, XON/XOFF, DCB),
// faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "w32host/clock.h"
#include "w32host/faults.h"
#include "w32host/process.h"
#include "w32host/serial.h"
#include "windows.h"

namespace {

using w32host::Micros;

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w32host::Reset();
    w32host::SetDeadlockHandler([](const char* where) { throw std::runtime_error(where); });
  }
  void TearDown() override {
    w32host::Reset();
    w32host::SetDeadlockHandler(nullptr);
  }
};

// ---------------------------------------------------------------- clock

TEST_F(KernelTest, EventsRunInTimeThenSchedulingOrderAndSleepEndsExactly) {
  std::vector<std::string> log;
  w32host::At(5000, [&] { log.push_back("b@" + std::to_string(w32host::NowMs())); });
  w32host::At(2000, [&] { log.push_back("a@" + std::to_string(w32host::NowMs())); });
  w32host::At(5000, [&] { log.push_back("c@" + std::to_string(w32host::NowMs())); });
  uint64_t dropped = w32host::At(4000, [&] { log.push_back("cancelled"); });
  w32host::At(9000, [&] { log.push_back("late"); });
  w32host::Cancel(dropped);

  Sleep(6);
  EXPECT_EQ(w32host::Now(), 6000);
  EXPECT_EQ(log, (std::vector<std::string>{"a@2", "b@5", "c@5"}));
  EXPECT_EQ(GetTickCount(), 6u);
  EXPECT_EQ(w32host::NextEventTime(), 9000);

  // An event in the past runs at the current time, after those already due.
  w32host::At(1000, [&] { log.push_back("past@" + std::to_string(w32host::NowMs())); });
  EXPECT_TRUE(w32host::RunNext());
  EXPECT_EQ(log.back(), "past@6");
}

TEST_F(KernelTest, EndlessWaitReportsDeadlockAndFiniteWaitTimesOutOnTime) {
  HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  EXPECT_THROW(WaitForSingleObject(ev, INFINITE), std::runtime_error);

  w32host::At(3000, [] {});  // something pending, but not what we wait for
  EXPECT_EQ(WaitForSingleObject(ev, 250), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(w32host::Now(), 250000);
  CloseHandle(ev);
}

// ---------------------------------------------------------------- events and handles

TEST_F(KernelTest, ManualAndAutoResetEventsAndWaitOrder) {
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoEv = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(manual && autoEv);
  EXPECT_EQ(w32host::LiveHandles(), 2);

  // The auto-reset event is consumed by the wait that it satisfies.
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A wait returns when a scheduled callback signals, at that time.
  w32host::After(70000, [manual] { SetEvent(manual); });
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w32host::Now(), 70000);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // manual stays set
  ResetEvent(manual);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &manual, FALSE, 10, QS_ALLEVENTS), static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_FALSE(CloseHandle(manual));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(autoEv));
  EXPECT_EQ(w32host::LiveHandles(), 0);
  EXPECT_EQ(w32host::CallCount("CreateEvent"), 2);
  EXPECT_EQ(w32host::CallCount("CloseHandle"), 3);
  EXPECT_EQ(w32host::StaleHandleCloses(), 1);
}

TEST_F(KernelTest, FaultsFireOnTheNthCallOnly) {
  w32host::InjectFault(w32host::Fault::CreateEvent, ERROR_NOT_ENOUGH_MEMORY, 2);
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE c = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  SetLastError(0);
  CloseHandle(a);
  CloseHandle(c);

  w32host::InjectFault(w32host::Fault::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
  void* p = HeapAlloc(GetProcessHeap(), 0, 0);  // a zero-size block is a block
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(w32host::LiveHeapBlocks(), 1);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
  EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
}

// ---------------------------------------------------------------- files

class FileTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    char tmpl[] = "/tmp/w32k_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/image.hex") << ":00000001FF\n";
  }
  void TearDown() override {
    KernelTest::TearDown();
    std::remove((dir_ + "/image.hex").c_str());
    rmdir(dir_.c_str());
  }
  HANDLE Open(DWORD access, DWORD share, const std::string& name = "image.hex") {
    return CreateFile((dir_ + "\\" + name).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  }
  std::string dir_;
};

TEST_F(FileTest, ShareModesBetweenHandles) {
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
  };
  for (const Case& c : cases) {
    HANDLE first = Open(c.access1, c.share1);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(c.access2, c.share2);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    else
      CloseHandle(second);
    CloseHandle(first);
  }
  EXPECT_EQ(w32host::LiveHandles(), 0);
}

TEST_F(FileTest, MissingFileOrFolderAndSizedReads) {
  EXPECT_EQ(Open(GENERIC_READ, FILE_SHARE_READ, "nothere.hex"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Open(GENERIC_READ, FILE_SHARE_READ, "nodir\\image.hex"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Relative names resolve against the current directory.
  w32host::SetCurrentDirectoryOverride(dir_);
  HANDLE h = CreateFile("image.hex", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 12);
  char buf[32] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, buf, 12, &got, nullptr));
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(std::string(buf, got), ":00000001FF\n");

  w32host::InjectFault(w32host::Fault::GetFileSize, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(GetFileSizeEx(h, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  CloseHandle(h);
  h = CreateFile("image.hex", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  w32host::InjectFault(w32host::Fault::FileShortRead);
  EXPECT_TRUE(ReadFile(h, buf, 12, &got, nullptr));
  EXPECT_LT(got, 12u);
  CloseHandle(h);

  // A read that fails after its bytes came: the buffer holds them, the
  // count is 0.
  h = CreateFile("image.hex", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::memset(buf, 0, sizeof buf);
  w32host::InjectFault(w32host::Fault::FileReadFails, ERROR_READ_FAULT);
  EXPECT_FALSE(ReadFile(h, buf, 12, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(std::string(buf, 12), ":00000001FF\n");
  CloseHandle(h);
}

// ReadFile and WriteFile refuse alike, before any byte moves, with the
// count zeroed: each row once for each call.
TEST_F(FileTest, ReadAndWriteRefuseAlike) {
  struct Row {
    const char* name;
    DWORD flags;          // of the open
    bool closed;          // the handle closed before the call
    bool otherDirection;  // opened only for the other direction
    bool atOnce;          // the call's at-once fault injected
    DWORD error;
  } rows[] = {
      {"a closed handle", 0, true, false, false, ERROR_INVALID_HANDLE},
      {"opened for the other direction", 0, false, true, false, ERROR_ACCESS_DENIED},
      {"overlapped handle without an OVERLAPPED", FILE_FLAG_OVERLAPPED, false, false, false, ERROR_INVALID_PARAMETER},
      {"the call fails at once", 0, false, false, true, ERROR_GEN_FAILURE},
  };
  for (const Row& r : rows) {
    for (bool read : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (read ? ", ReadFile" : ", WriteFile"));
      const DWORD access = (read != r.otherDirection) ? GENERIC_READ : GENERIC_WRITE;
      HANDLE h = CreateFile((dir_ + "\\image.hex").c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, r.flags, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      if (r.closed) CloseHandle(h);
      if (r.atOnce)
        w32host::InjectFault(read ? w32host::Fault::ReadFileAtOnce : w32host::Fault::WriteFileAtOnce, r.error);
      char buf[16] = "0123456789";
      DWORD n = 77;
      EXPECT_FALSE(read ? ReadFile(h, buf, 4, &n, nullptr) : WriteFile(h, buf, 4, &n, nullptr));
      EXPECT_EQ(GetLastError(), r.error);
      EXPECT_EQ(n, 0u);
      if (!r.closed) CloseHandle(h);
    }
  }
  std::ifstream in(dir_ + "/image.hex");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ":00000001FF\n") << "a refused write wrote";
}

// An OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED gives the
// position of the transfer, and the file pointer moves past it.
TEST_F(FileTest, PositionedReadAndWriteMoveTheFilePointer) {
  HANDLE h = Open(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD n = 0;
  OVERLAPPED at3 = {};
  at3.Offset = 3;
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, &at3));
  EXPECT_EQ(std::string(buf, n), "0000");
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "01FF");
  OVERLAPPED at1 = {};
  at1.Offset = 1;
  ASSERT_TRUE(WriteFile(h, "AB", 2, &n, &at1));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(WriteFile(h, "C", 1, &n, nullptr));
  CloseHandle(h);
  std::ifstream in(dir_ + "/image.hex");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ":ABC00001FF\n");
}

// ---------------------------------------------------------------- serial ports

// A device that records what it hears, with the time, and sends on cue.
class Peer : public w32host::SerialDevice {
 public:
  void OnOpen(w32host::SerialLine& l) override {
    line = &l;
    ++opens;
  }
  void OnClose() override {
    line = nullptr;
    ++closes;
  }
  void OnReceive(uint8_t b) override {
    heard.push_back(b);
    times.push_back(w32host::Now());
    if (onByte) onByte(b);
  }
  void SendAt(Micros t, std::string s) {
    w32host::At(t, [this, s] {
      if (line) line->Send(s);
    });
  }
  w32host::SerialLine* line = nullptr;
  int opens = 0, closes = 0;
  std::string heard;
  std::vector<Micros> times;
  std::function<void(uint8_t)> onByte;
};

class SerialTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    w32host::AttachDevice(1, &peer);
  }
  HANDLE OpenCom(DWORD flags = FILE_FLAG_OVERLAPPED, const char* name = "COM1") {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  void SetTimeouts(HANDLE h, DWORD interval, DWORD readMult, DWORD readConst, DWORD writeConst) {
    COMMTIMEOUTS t = {interval, readMult, readConst, 0, writeConst};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
  }
  void SetFlow(HANDLE h, bool outX, bool inX, WORD xonLim = 2048, WORD xoffLim = 512) {
    DCB d;
    ASSERT_TRUE(GetCommState(h, &d));
    d.fOutX = outX;
    d.fInX = inX;
    d.XonLim = xonLim;
    d.XoffLim = xoffLim;
    ASSERT_TRUE(SetCommState(h, &d));
  }
  Peer peer;
};

TEST_F(SerialTest, OpenRulesAndCloseAbortsPendingRead) {
  HANDLE h = OpenCom();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(peer.opens, 1);
  EXPECT_EQ(OpenCom(), INVALID_HANDLE_VALUE);  // exclusive whatever the share mode
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  w32host::SetPortState(2, w32host::PortState::Absent);
  EXPECT_EQ(OpenCom(FILE_FLAG_OVERLAPPED, "COM2"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  w32host::SetPortState(3, w32host::PortState::Held);
  EXPECT_EQ(OpenCom(FILE_FLAG_OVERLAPPED, "\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE h4 = OpenCom(0, "\\\\.\\com4");
  EXPECT_NE(h4, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w32host::GetPortInfo(4).lastName, "\\\\.\\com4");
  CloseHandle(h4);

  SetTimeouts(h, 0, 0, 10000, 2000);
  HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov = {};
  ov.hEvent = ev;
  char buf[16];
  DWORD n = 99;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(peer.closes, 1);
  EXPECT_FALSE(w32host::GetPortInfo(1).open);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  CloseHandle(ev);
  EXPECT_EQ(w32host::LiveHandles(), 0);
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 1);
}

// Bytes whose write has completed have left the PC: a close right after it
// does not call them back, and they reach the device before the close.
TEST_F(SerialTest, CompletedWriteReachesTheDeviceBeforeAClose) {
  HANDLE h = OpenCom(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<int> closesAtByte;
  peer.onByte = [&](uint8_t) { closesAtByte.push_back(peer.closes); };
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(peer.heard, "abc");
  EXPECT_EQ(closesAtByte, std::vector<int>({0, 0, 0}));
  EXPECT_EQ(peer.closes, 1);
  // Nothing arrives twice, nor after the close.
  w32host::RunUntil(w32host::Now() + 1000000);
  EXPECT_EQ(peer.heard, "abc");
}

// How reads end under the read time-outs.
TEST_F(SerialTest, ReadTotals) {
  const DWORD M = MAXDWORD;
  struct Case {
    const char* what;
    COMMTIMEOUTS to;
    DWORD ask;
    Micros sendAt;  // -1: the peer stays silent; 0: bytes queued before the read
    std::string sent;
    bool pending;
    Micros endsAt;  // relative to the read's start
    DWORD count;
  } cases[] = {
      {"fewer bytes than asked: full time-out",
       {0, 0, 10000, 0, 0},
       1023,
       100000,
       std::string(34, 'x'),
       true,
       10000000,
       34},
      {"silent peer: nothing after the time-out", {0, 0, 10000, 0, 0}, 1023, -1, "", true, 10000000, 0},
      {"one byte: as soon as it arrives", {0, 0, 10000, 0, 0}, 1, 300000, "P", true, 300000, 1},
      {"already queued: at once", {0, 0, 10000, 0, 0}, 3, 0, "abc", false, 0, 3},
      {"multiplier counts per byte asked", {0, 100, 1000, 0, 0}, 10, -1, "", true, 2000000, 0},
      {"interval after the first byte", {50, 0, 10000, 0, 0}, 100, 200000, "ab", true, 250000, 2},
      {"MAXDWORD/0/0: at once with what is there", {M, 0, 0, 0, 0}, 100, 0, "xy", false, 0, 2},
      {"MAXDWORD/MAXDWORD/c: first byte ends it", {M, M, 5000, 0, 0}, 100, 40000, "hello", true, 40000, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = OpenCom();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS to = c.to;
    ASSERT_TRUE(SetCommTimeouts(h, &to));
    if (c.sendAt == 0) peer.line->Send(c.sent);
    const Micros start = w32host::Now();
    if (c.sendAt > 0) peer.SendAt(start + c.sendAt, c.sent);

    OVERLAPPED ov = {};
    ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> buf(c.ask);
    DWORD n = 0;
    BOOL ok = ReadFile(h, buf.data(), c.ask, &n, &ov);
    EXPECT_EQ(!ok && GetLastError() == ERROR_IO_PENDING, c.pending);
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(w32host::Now() - start, c.endsAt);
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, FALSE));
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(std::string(buf.data(), n), c.sent.substr(0, n));
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    Sleep(1000);  // let anything left over drain before the next case
  }
}

TEST_F(SerialTest, WritesAtLineRateAndSynchronousRead) {
  w32host::SetLineRate(1, 11520, 10);
  HANDLE h = OpenCom();
  SetTimeouts(h, 0, 0, 10000, 2000);
  OVERLAPPED ov = {};
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::string data(100, 'd');
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(h, data.data(), 100, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 100u);
  // 10 bits at 11520 baud: 868.06 us a byte, with no drift over the run.
  ASSERT_EQ(peer.times.size(), 100u);
  EXPECT_EQ(peer.times.front(), 869);
  EXPECT_EQ(peer.times.back(), 86806);
  EXPECT_EQ(w32host::Now(), 86806);
  CloseHandle(ov.hEvent);
  CloseHandle(h);

  // A handle opened without FILE_FLAG_OVERLAPPED blocks in ReadFile, on
  // virtual time, and the peer's reply crosses at the same pace.
  h = OpenCom(0);
  SetTimeouts(h, 0, 0, 10000, 2000);
  peer.SendAt(w32host::Now() + 1000, "OK");
  char buf[2];
  const Micros start = w32host::Now();
  EXPECT_TRUE(ReadFile(h, buf, 2, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(w32host::Now() - start, 1000 + 1737);
  CloseHandle(h);
}

TEST_F(SerialTest, XoffHoldsTheTransmitterUntilXonOrSetXon) {
  w32host::SetLineRate(1, 11520, 10);
  HANDLE h = OpenCom();
  SetTimeouts(h, 0, 0, 10000, 2000);
  SetFlow(h, true, false);
  // The peer stops us after the third byte and never releases.
  peer.onByte = [this](uint8_t) {
    if (peer.heard.size() == 3) peer.line->Send("\x13");
  };
  OVERLAPPED ov = {};
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::string data(10, 'w');
  DWORD n = 0;
  const Micros start = w32host::Now();
  WriteFile(h, data.data(), 10, &n, &ov);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(w32host::Now() - start, 2000000);
  EXPECT_GE(n, 3u);
  EXPECT_LT(n, 10u);
  EXPECT_EQ(peer.heard.size(), n);
  EXPECT_TRUE(w32host::GetPortInfo(1).xoffHeld);

  // SETXON releases the transmitter as a received XON would.
  peer.onByte = nullptr;
  EXPECT_TRUE(EscapeCommFunction(h, SETXON));
  EXPECT_FALSE(w32host::GetPortInfo(1).xoffHeld);
  EXPECT_EQ(w32host::GetPortInfo(1).setXonCalls, 1);
  ResetEvent(ov.hEvent);
  WriteFile(h, "zz", 2, &n, &ov);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - 2), "zz");

  // A received XOFF, then XON, pauses a write without losing bytes.
  peer.line->Send("\x13");
  Sleep(5);
  ResetEvent(ov.hEvent);
  EXPECT_FALSE(WriteFile(h, "123", 3, &n, &ov));
  peer.SendAt(w32host::Now() + 500000, "\x11");
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - 3), "123");
  EXPECT_GT(peer.times.back(), peer.times[peer.times.size() - 4] + 500000 - 10000);
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(SerialTest, InputFlowControlAndQueueCapacity) {
  HANDLE h = OpenCom();
  ASSERT_TRUE(SetupComm(h, 64, 64));
  SetTimeouts(h, MAXDWORD, 0, 0, 0);
  SetFlow(h, false, true, /*xonLim=*/2, /*xoffLim=*/16);
  peer.line->Send(std::string(40, 'a'));
  Sleep(1);
  EXPECT_EQ(peer.heard, "");  // 24 free of 64: above XoffLim
  peer.line->Send(std::string(8, 'b'));
  Sleep(1);
  EXPECT_EQ(peer.heard, "\x13");          // 16 free: XOFF sent
  peer.line->Send(std::string(30, 'c'));  // 16 fit, the rest is lost
  char buf[64];
  DWORD n = 0;
  OVERLAPPED ov = {};
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(ReadFile(h, buf, 60, &n, &ov));
  EXPECT_EQ(n, 60u);
  EXPECT_EQ(std::string(buf + 40, 8), std::string(8, 'b'));
  Sleep(1);
  EXPECT_EQ(peer.heard, "\x13");  // 4 still queued: not yet at XonLim
  ASSERT_TRUE(ReadFile(h, buf, 64, &n, &ov));
  EXPECT_EQ(n, 4u);
  Sleep(1);
  EXPECT_EQ(peer.heard, "\x13\x11");
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(SerialTest, PulledCableEndsWritesByTheirTimeOut) {
  HANDLE h = OpenCom();
  SetTimeouts(h, 0, 0, 10000, 2000);
  peer.line->Disconnect();
  OVERLAPPED ov = {};
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, &ov));
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(w32host::Now(), 2000000);
  EXPECT_EQ(peer.heard, "");
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

// On the port as it starts (hardware handshake, DSR sensitivity), what a
// cable lacking the modem inputs lets through; none of it once the
// handshake is off.
TEST_F(SerialTest, HandshakeLinesTheCableLacks) {
  struct Row {
    const char* name;
    bool dsr, cts;
    DWORD written, read;  // of 2 each way, within the time-outs
  };
  const Row rows[] = {
      {"full cable", true, true, 2, 2},
      {"no CTS: output held", true, false, 0, 2},
      {"no DSR: output held, input ignored", false, true, 0, 0},
      {"three wires", false, false, 0, 0},
  };
  for (const Row& r : rows) {
    for (bool handshakeOff : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (handshakeOff ? ", handshake off" : ""));
      peer.heard.clear();
      w32host::SetCableLines(1, r.dsr, r.cts);
      HANDLE h = OpenCom(0);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      SetTimeouts(h, 0, 0, 100, 100);
      DCB d;
      ASSERT_TRUE(GetCommState(h, &d));
      if (handshakeOff) {
        d.fOutxCtsFlow = d.fOutxDsrFlow = d.fDsrSensitivity = 0;
        ASSERT_TRUE(SetCommState(h, &d));
      }
      DWORD n = 9;
      EXPECT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
      EXPECT_EQ(n, handshakeOff ? 2u : r.written);
      peer.SendAt(w32host::Now() + 10000, "xy");
      char buf[2];
      n = 9;
      EXPECT_TRUE(ReadFile(h, buf, 2, &n, nullptr));
      EXPECT_EQ(n, handshakeOff ? 2u : r.read);
      // The port keeps its state across the close: back to how it started.
      d.fOutxCtsFlow = d.fOutxDsrFlow = d.fDsrSensitivity = 1;
      ASSERT_TRUE(SetCommState(h, &d));
      CloseHandle(h);
      EXPECT_EQ(peer.heard, (handshakeOff || r.written) ? "ab" : "");
    }
  }
}

TEST_F(SerialTest, DcbDefaultsBuildAndRoundTrip) {
  HANDLE h = OpenCom();
  DCB d;
  std::memset(&d, 0xAB, sizeof d);
  ASSERT_TRUE(GetCommState(h, &d));
  EXPECT_EQ(d.DCBlength, 28u);
  EXPECT_EQ(d.BaudRate, 9600u);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.Parity, NOPARITY);
  EXPECT_EQ(d.StopBits, ONESTOPBIT);
  EXPECT_EQ(d.fBinary, 1u);
  // Hardware handshake, as another program may leave the port.
  EXPECT_EQ(d.fOutxCtsFlow, 1u);
  EXPECT_EQ(d.fOutxDsrFlow, 1u);
  EXPECT_EQ(d.fDsrSensitivity, 1u);
  EXPECT_EQ(d.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
  EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(d.fOutX, 0u);
  EXPECT_EQ(d.fInX, 0u);
  EXPECT_EQ(d.XonChar, 0x11);
  EXPECT_EQ(d.XoffChar, 0x13);

  // The flag word is the third DWORD, fBinary its lowest bit.
  DWORD flags;
  d.fOutX = 1;
  d.fInX = 1;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  d.fDsrSensitivity = 0;
  d.fDtrControl = 1;
  d.fRtsControl = 0;
  std::memcpy(&flags, reinterpret_cast<char*>(&d) + 8, 4);
  EXPECT_EQ(flags & 0xFFFF, 0x0311u);

  ASSERT_TRUE(BuildCommDCB("baud=11520 parity=N data=8 stop=1", &d));
  EXPECT_EQ(d.BaudRate, 11520u);
  EXPECT_EQ(d.fOutX, 0u);  // flow control is off unless the string asks
  // The program's forcing of flags; bits 16..31 must come back untouched.
  std::memcpy(&flags, reinterpret_cast<char*>(&d) + 8, 4);
  flags = (flags & 0xFFFF0000u) | ((flags & 0xCF93u) | 0x0310u);
  flags |= 0xA5A50000u;
  std::memcpy(reinterpret_cast<char*>(&d) + 8, &flags, 4);
  DCB sent = d;
  ASSERT_TRUE(SetCommState(h, &d));
  DCB back;
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(std::memcmp(&back, &sent, sizeof(DCB)), 0);
  EXPECT_TRUE(w32host::GetPortInfo(1).dtr);
  EXPECT_FALSE(w32host::GetPortInfo(1).rts);

  // The settings stay with the port across a close and reopen.
  CloseHandle(h);
  h = OpenCom();
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, 11520u);
  d.XonChar = d.XoffChar;
  EXPECT_FALSE(SetCommState(h, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  w32host::InjectFault(w32host::Fault::SetCommState, ERROR_GEN_FAILURE);
  EXPECT_FALSE(SetCommState(h, &sent));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  CloseHandle(h);
}

TEST_F(KernelTest, BuildCommDcbChangesOnlyWhatTheStringNames) {
  struct Case {
    const char* def;
    bool ok;
    DWORD baud;
    BYTE data, parity, stop;
    DWORD outX, cts, dtr, rts;
  } cases[] = {
      {"baud=1200 parity=N data=8 stop=1", true, 1200, 8, NOPARITY, ONESTOPBIT, 0, 0, 2, 3},
      {"baud=11520 parity=N data=8 stop=1", true, 11520, 8, NOPARITY, ONESTOPBIT, 0, 0, 2, 3},
      {"  BAUD=9600  parity=e data=7", true, 9600, 7, EVENPARITY, ONESTOPBIT, 0, 0, 2, 3},
      {"baud=9600 stop=2", true, 9600, 6, ODDPARITY, TWOSTOPBITS, 0, 0, 2, 3},
      {"baud=9600 parity=Q", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"baud=9600 speed=3", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"baud=9600 data=9", false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    DCB d = {};
    d.BaudRate = 300;
    d.ByteSize = 6;
    d.Parity = ODDPARITY;
    d.StopBits = ONESTOPBIT;
    d.fOutX = d.fInX = 1;
    d.fOutxCtsFlow = 1;
    d.fDtrControl = DTR_CONTROL_HANDSHAKE;
    d.fRtsControl = RTS_CONTROL_TOGGLE;
    d.fParity = 1;
    d.XonLim = 77;
    const DCB before = d;
    EXPECT_EQ(BuildCommDCB(c.def, &d) != FALSE, c.ok);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
      continue;
    }
    EXPECT_EQ(d.BaudRate, c.baud);
    EXPECT_EQ(d.ByteSize, c.data);
    EXPECT_EQ(d.Parity, c.parity);
    EXPECT_EQ(d.StopBits, c.stop);
    EXPECT_EQ(d.fOutX, c.outX);
    EXPECT_EQ(d.fInX, c.outX);
    EXPECT_EQ(d.fOutxCtsFlow, c.cts);
    EXPECT_EQ(d.fDtrControl, c.dtr);
    EXPECT_EQ(d.fRtsControl, c.rts);
    EXPECT_EQ(d.fParity, 1u);
    EXPECT_EQ(d.XonLim, 77);
  }
}

TEST_F(SerialTest, TransferFaults) {
  HANDLE h = OpenCom();
  SetTimeouts(h, 0, 0, 10000, 2000);
  OVERLAPPED ov = {};
  ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  char buf[8];
  DWORD n = 77;

  w32host::InjectFault(w32host::Fault::ReadFileAtOnce, ERROR_GEN_FAILURE);
  EXPECT_FALSE(ReadFile(h, buf, 8, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(n, 0u);

  // The pending read ends at its normal time, but with the error, and
  // keeps the count of what did arrive.
  w32host::InjectFault(w32host::Fault::ReadFileCompletion, ERROR_GEN_FAILURE);
  peer.SendAt(w32host::Now() + 1000, "ab");
  EXPECT_FALSE(ReadFile(h, buf, 8, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(w32host::Now(), 10000000);

  w32host::InjectFault(w32host::Fault::CreateFileOpen, ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_EQ(OpenCom(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(w32host::GetPortInfo(1).opens, 1);
  CloseHandle(ov.hEvent);
}

// ---------------------------------------------------------------- time

TEST_F(KernelTest, SystemTimeFollowsTheVirtualClock) {
  w32host::SetWallClock(1704067200);  // 2024-01-01 00:00:00 UTC
  Sleep(90061001);                    // 1 d 1 h 1 min 1 s 1 ms
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // 100 ns ticks since 1601-01-01.
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  EXPECT_EQ(ticks, (1704067200ull + 11644473600ull) * 10000000ull + 90061001ull * 10000ull);
}

}  // namespace

// ---------------------------------------------------------------- power

// A continuous request holds until the next continuous call; a call without
// ES_CONTINUOUS only resets the idle timers. Each call returns the state
// before it; a refused call returns NULL and changes nothing.
TEST_F(KernelTest, ThreadExecutionStateHoldsUntilGivenBack) {
  EXPECT_EQ(w32host::HeldExecutionState(), 0u);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), DWORD(ES_CONTINUOUS));
  EXPECT_EQ(w32host::HeldExecutionState(), DWORD(ES_SYSTEM_REQUIRED));
  EXPECT_EQ(SetThreadExecutionState(ES_DISPLAY_REQUIRED), DWORD(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  EXPECT_EQ(w32host::HeldExecutionState(), DWORD(ES_SYSTEM_REQUIRED));
  EXPECT_EQ(w32host::IdleTimerResets(), 1);
  EXPECT_EQ(SetThreadExecutionState(ES_USER_PRESENT | ES_CONTINUOUS), 0u);
  EXPECT_EQ(SetThreadExecutionState(ES_AWAYMODE_REQUIRED), 0u);
  EXPECT_EQ(SetThreadExecutionState(0x100 | ES_CONTINUOUS), 0u);
  EXPECT_EQ(w32host::HeldExecutionState(), DWORD(ES_SYSTEM_REQUIRED));
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), DWORD(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
  EXPECT_EQ(w32host::HeldExecutionState(), 0u);
  w32host::Reset();
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), DWORD(ES_CONTINUOUS));
}
