// The serial link on the stand-in, where it shows what only the stand-in
// can: the arguments of the open, a failure at each call, and what is
// dispatched while a transfer waits. The line settings, the time-outs that
// end reads and writes, and the reports of a port that cannot be opened
// hold on both platforms and are in the contract suite.
#include <cstring>

#include "run_support.h"
#include "row_name.h"

namespace q482test {
namespace {

using w32host::Fault;

class LinkTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    w32host::AttachDevice(1, &dev);
  }
  // Opens COM1 as a run does.
  void Open() {
    dlg.m_nPort = 0;
    dlg.m_hComm = dlg.OpenPort();
    ASSERT_NE(dlg.m_hComm, INVALID_HANDLE_VALUE);
  }
  void Close() { CloseHandle(dlg.m_hComm); }

  ScriptedDevice dev;
  CUpgradeDlg dlg;
};

struct PortRow {
  const char* name;
  int port;  // m_nPort: 0 for COM1
};
void PrintTo(const PortRow& r, std::ostream* os) { *os << r.name; }

class OpenPortTest : public LinkTest, public ::testing::WithParamInterface<PortRow> {};

TEST_P(OpenPortTest, OpensTheSelectedPortExclusivelyForOverlappedIo) {
  const int nPort = GetParam().port;
  w32host::AttachDevice(nPort + 1, &dev);
  dlg.m_nPort = nPort;
  HANDLE h = dlg.OpenPort();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  w32host::PortInfo info = w32host::GetPortInfo(nPort + 1);
  EXPECT_EQ(info.lastName, "COM" + std::to_string(nPort + 1));
  EXPECT_EQ(info.lastAccess, DWORD(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(info.lastShare, 0u);
  EXPECT_EQ(info.lastCreation, DWORD(OPEN_EXISTING));
  EXPECT_EQ(info.lastFlags, DWORD(FILE_FLAG_OVERLAPPED));
  CloseHandle(h);
  EXPECT_TRUE(w32host::MessageBoxes().empty());
}

const PortRow kPortRows[] = {{"COM1", 0}, {"COM4", 3}};
INSTANTIATE_TEST_SUITE_P(Ports, OpenPortTest, ::testing::ValuesIn(kPortRows), RowName<PortRow>);

// The configuration calls in the order they are made.
struct ConfigCall {
  Fault fault;
  const char* name;
};
const ConfigCall kConfigCalls[] = {{Fault::SetupComm, "SetupComm"},
                                   {Fault::GetCommState, "GetCommState"},
                                   {Fault::BuildCommDCB, "BuildCommDCB"},
                                   {Fault::SetCommState, "SetCommState"},
                                   {Fault::SetCommTimeouts, "SetCommTimeouts"}};

void PrintTo(const ConfigCall& c, std::ostream* os) { *os << c.name; }

class ConfigFaultTest : public LinkTest, public ::testing::WithParamInterface<ConfigCall> {};

// A fault at one configuration call: the calls after it are not made, the
// port is closed before the box appears, and no handle is returned.
TEST_P(ConfigFaultTest, ConfigurationStopsAtTheFailingCall) {
  const ConfigCall& failing = GetParam();
  w32host::InjectFault(failing.fault);
  bool portOpenWhileBoxUp = true;
  op.onBox = {[&](const w32host::MessageBoxSeen&) { portOpenWhileBoxUp = w32host::GetPortInfo(1).open; }};

  dlg.m_nPort = 0;
  EXPECT_EQ(dlg.OpenPort(), INVALID_HANDLE_VALUE);

  ASSERT_EQ(w32host::MessageBoxes().size(), 1u);
  EXPECT_EQ(w32host::MessageBoxes()[0].text, LoadText(IDS_ERR_CONFIG_PORT));
  EXPECT_EQ(w32host::MessageBoxes()[0].style, UINT(MB_ICONERROR));
  EXPECT_FALSE(portOpenWhileBoxUp);
  EXPECT_EQ(w32host::LiveHandles(), 0);
  bool reached = false;
  for (const ConfigCall& c : kConfigCalls) {
    EXPECT_EQ(w32host::CallCount(c.name), reached ? 0 : 1) << c.name;
    reached = reached || std::strcmp(c.name, failing.name) == 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ConfigFaultTest, ::testing::ValuesIn(kConfigCalls), RowName<ConfigCall>);

// A window that counts what it is sent through the queue.
struct Sink {
  static int count;
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP) {
      count++;
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  }
  HWND Create() {
    WNDCLASS wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandle(NULL);
    wc.lpszClassName = _T("Q482TestSink");
    RegisterClass(&wc);
    count = 0;
    return CreateWindowEx(0, _T("Q482TestSink"), _T(""), WS_POPUP, 0, 0, 10, 10, NULL, NULL, GetModuleHandle(NULL),
                          NULL);
  }
};
int Sink::count = 0;

TEST_F(LinkTest, TransferThatCompletesAtOnceDispatchesNothing) {
  dev.sends = {{0, "abc"}};
  Open();
  w32host::RunUntil(w32host::Now() + 10 * kMs);  // the bytes are queued
  Sink sink;
  HWND hwnd = sink.Create();
  ASSERT_NE(hwnd, (HWND)NULL);
  for (int i = 0; i < 3; i++) PostMessage(hwnd, WM_APP, 0, 0);

  BYTE buf[3];
  DWORD n = 0;
  Micros t0 = w32host::Now();
  EXPECT_TRUE(dlg.ReadPort(buf, 3, &n));
  EXPECT_EQ(n, 3u);
  DWORD w = 0;
  EXPECT_TRUE(dlg.WritePort("xyz", 3, &w));  // no line rate: goes at once
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(w32host::Now(), t0);
  EXPECT_EQ(Sink::count, 0);
  EXPECT_EQ(w32host::CallCount("MsgWaitForMultipleObjects"), 0);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_NOREMOVE));
  DestroyWindow(hwnd);
  Close();
}

TEST_F(LinkTest, EveryMessageOfABurstIsDispatchedDuringAWait) {
  dev.sends = {{3000 * kMs, "."}};
  Open();
  Sink sink;
  HWND hwnd = sink.Create();
  w32host::DoAt(1000 * kMs, [hwnd] {
    for (int i = 0; i < 50; i++) PostMessage(hwnd, WM_APP, 0, 0);
  });
  w32host::DoAt(2000 * kMs, [hwnd] {
    for (int i = 0; i < 7; i++) PostMessage(hwnd, WM_APP, 0, 0);
  });
  Micros t0 = w32host::Now();
  BYTE b;
  DWORD n = 0;
  dlg.ReadPort(&b, 1, &n);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(w32host::Now() - t0, 3000 * kMs);
  EXPECT_EQ(Sink::count, 57);
  DestroyWindow(hwnd);
  Close();
}

// One way for a read or a write to fail.
struct TransferPath {
  const char* name;
  bool write;
  Fault fault;
  BOOL result;
  DWORD count;  // what *pnDone holds afterwards
};

void PrintTo(const TransferPath& p, std::ostream* os) { *os << p.name; }

const DWORD kUntouched = 77;
const TransferPath kTransferPaths[] = {
    {"read that fails at once", false, Fault::ReadFileAtOnce, FALSE, 0},
    {"read that completes with an error", false, Fault::ReadFileCompletion, FALSE, 1},  // the byte before it
    {"read without an event", false, Fault::CreateEvent, FALSE, kUntouched},
    {"write that fails at once", true, Fault::WriteFileAtOnce, FALSE, 0},
};

class TransferPathTest : public LinkTest, public ::testing::WithParamInterface<TransferPath> {};

// Whatever way a call fails, the event it made is closed, and the result
// and count are the platform's.
TEST_P(TransferPathTest, NoEventOutlivesItsCall) {
  const TransferPath& p = GetParam();
  dev.sends = {{500 * kMs, "."}};
  Open();
  const int baseline = w32host::LiveHandles();  // the port
  w32host::InjectFault(p.fault);
  BYTE b = 0;
  DWORD n = kUntouched;
  BOOL r = p.write ? dlg.WritePort("x", 1, &n) : dlg.ReadPort(&b, 1, &n);
  EXPECT_EQ(!!r, !!p.result);
  EXPECT_EQ(n, p.count);
  EXPECT_EQ(w32host::LiveHandles(), baseline);
  Close();
  EXPECT_EQ(w32host::LiveHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, TransferPathTest, ::testing::ValuesIn(kTransferPaths), RowName<TransferPath>);

// What reaches the thread while a run waits 10 s for a silent unit's
// answer: each is taken at once, whichever window of the thread it is for,
// or none, and the window never stands unanswered.
struct ArrivalRow {
  const char* name;
  UINT msg;  // the message it becomes
  void (*arrive)(HWND dialog, HWND other);
};

void PrintTo(const ArrivalRow& r, std::ostream* os) { *os << r.name; }

const ArrivalRow kArrivals[] = {
    {"mouse move over the dialog", WM_MOUSEMOVE, [](HWND dialog, HWND) { w32host::MouseMoveAt(0, dialog); }},
    {"message posted to another window", WM_APP, [](HWND, HWND other) { PostMessage(other, WM_APP, 0, 0); }},
    {"thread message", WM_APP + 1, [](HWND, HWND) { PostThreadMessage(GetCurrentThreadId(), WM_APP + 1, 0, 0); }},
};

class ArrivalDuringARead : public RunTest, public ::testing::WithParamInterface<ArrivalRow> {};

TEST_P(ArrivalDuringARead, IsTakenAtOnce) {
  const ArrivalRow& row = GetParam();
  unit.GetBehaviour().silent = true;
  Sink sink;
  HWND other = sink.Create();
  ASSERT_NE(other, (HWND)NULL);
  bool inRead = false, waiting = true;
  WithDialog([&](CUpgradeDlg& dlg) {
    // The banner read starts within the first 100 ms and lasts 10 s.
    w32host::DoAt(1000 * kMs, [&] { row.arrive(dlg.m_hWnd, other); });
    w32host::DoAt(1500 * kMs, [&] {
      inRead = w32host::GetPortInfo(1).open && w32host::MessageBoxes().empty();
      MSG m;
      waiting = PeekMessage(&m, NULL, row.msg, row.msg, PM_NOREMOVE) != FALSE;
    });
    dlg.RunProcess(MODE_RESET_CONFIG);
  });
  EXPECT_TRUE(inRead);
  EXPECT_FALSE(waiting) << "still queued half a second after it came";
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, LoadText(IDS_ERR_INIT));
  DestroyWindow(other);
}

INSTANTIATE_TEST_SUITE_P(Link, ArrivalDuringARead, ::testing::ValuesIn(kArrivals), RowName<ArrivalRow>);

}  // namespace
}  // namespace q482test
