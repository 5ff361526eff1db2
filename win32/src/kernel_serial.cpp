// Serial ports COM1..COM4: a driver model with an input queue, time-outs as
// COMMTIMEOUTS define them, XON/XOFF both ways, and a simulated cable whose
// far end is a SerialDevice. Transfers are queued in order per direction,
// as the real driver does.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "kernel_private.h"
#include "w32host/serial.h"

namespace w32host {
namespace k {
namespace {

const int kPorts = 4;
const DWORD kDefaultQueue = 4096;

struct Op {
  bool read = false;
  uint8_t* rbuf = nullptr;
  std::vector<uint8_t> wdata;
  DWORD n = 0, done = 0;
  OVERLAPPED* ov = nullptr;
  bool finished = false;
  DWORD error = 0;
  DWORD injected = 0;  // complete with this error instead of success
  uint64_t totalTimer = 0, intervalTimer = 0;
  bool anyByte = false;    // ends as soon as anything has arrived
  DWORD interval = 0;      // ms between bytes, 0 = not used
  bool dueAtWake = false;  // its time-out fell due while the PC was suspended
};
using OpPtr = std::shared_ptr<Op>;

class Line : public SerialLine {
 public:
  int port = 0;
  void Send(const uint8_t* data, size_t n) override;
  void Disconnect() override;
};

struct Port {
  PortState state = PortState::Present;
  SerialDevice* device = nullptr;
  bool pulled = false;
  bool cableDsr = true, cableCts = true;  // the modem inputs the cable drives
  int baud = 0, bits = 10;
  PortInfo info;
  DCB dcb{};
  COMMTIMEOUTS to{};
  bool open = false;
  FileObj* file = nullptr;
  std::deque<uint8_t> inq;
  DWORD inCap = kDefaultQueue;
  bool xoffSent = false;
  DWORD errors = 0;
  std::deque<OpPtr> reads, writes;
  std::deque<uint8_t> prio;  // flow-control characters, sent ahead of data
  bool txBusy = false;
  uint64_t txEvent = 0;
  int64_t txFreeNs = 0, rxFreeNs = 0;
  uint64_t epoch = 1;  // bumped on close: stale callbacks drop out
  // Unpaced bytes that have left the PC (their write completed) but are not
  // yet at the device, oldest first.
  std::deque<std::vector<uint8_t>> inFlight;
  bool suspended = false;  // the PC is suspended: see SuspendPc
  Line line;
};

Port g_ports[kPorts + 1];

// A port as the driver reports it before the program configures it, the
// way another program may have left it: 9600 baud 8N1, binary, hardware
// handshake both ways (CTS and DSR watched for output, DTR and RTS as
// handshake lines, received bytes ignored while DSR is low), no XON/XOFF,
// XonLim 2048, XoffLim 512, XON 0x11, XOFF 0x13, other characters 0;
// time-outs all 0 (no time-outs); 4096-byte input queue. Each flag the
// program must set is the other way round here.
DCB DefaultDcb() {
  DCB d{};
  d.DCBlength = sizeof(DCB);
  d.BaudRate = CBR_9600;
  d.fBinary = 1;
  d.fOutxCtsFlow = 1;
  d.fOutxDsrFlow = 1;
  d.fDtrControl = DTR_CONTROL_HANDSHAKE;
  d.fDsrSensitivity = 1;
  d.fRtsControl = RTS_CONTROL_HANDSHAKE;
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.ByteSize = 8;
  d.Parity = NOPARITY;
  d.StopBits = ONESTOPBIT;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  return d;
}

void InitPort(int i) {
  Port& p = g_ports[i];
  uint64_t epoch = p.epoch + 1;
  p = Port();
  p.epoch = epoch;
  p.line.port = i;
  p.dcb = DefaultDcb();
}

struct Init {
  Init() {
    for (int i = 1; i <= kPorts; ++i) InitPort(i);
  }
} g_init;

int64_t NowNs() { return Now() * 1000; }
Micros CeilMicros(int64_t ns) { return (ns + 999) / 1000; }
int64_t ByteNs(const Port& p) { return static_cast<int64_t>(p.bits) * 1000000000LL / p.baud; }
// When the next byte follows on a busy wire it starts where the last one
// ended, not at the microsecond the clock was rounded up to: no drift.
int64_t NextStartNs(int64_t freeAtNs) {
  const int64_t now = NowNs();
  return freeAtNs > now - 1000 ? freeAtNs : now;
}

// Output stops for XOFF, and for a watched modem input that is low.
bool TxHeld(const Port& p) {
  return p.suspended || p.info.xoffHeld || (p.dcb.fOutxCtsFlow && !p.cableCts) || (p.dcb.fOutxDsrFlow && !p.cableDsr);
}

void ApplyLines(Port& p) {
  p.info.dtr = p.dcb.fDtrControl != DTR_CONTROL_DISABLE;
  p.info.rts = p.dcb.fRtsControl == RTS_CONTROL_ENABLE || p.dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

Port* PortOf(HANDLE h, const char* api, Fault* fault = nullptr) {
  Count(api);
  FileObj* f = LookupFile(h);
  if (!f) {
    k::SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (f->port < 1 || f->port > kPorts) {
    k::SetError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  DWORD err = 0;
  if (fault && FaultFires(*fault, &err)) {
    k::SetError(err);
    return nullptr;
  }
  return &g_ports[f->port];
}

void StartRead(Port& p, const OpPtr& op);
void StartWrite(Port& p, const OpPtr& op);
void TxKick(Port& p);

void Finish(Port& p, const OpPtr& op, DWORD error) {
  if (op->finished) return;
  op->finished = true;
  op->error = op->injected && error == 0 ? op->injected : error;
  Cancel(op->totalTimer);
  Cancel(op->intervalTimer);
  if (op->ov) {
    op->ov->InternalHigh = op->done;
    op->ov->Internal = StatusFromError(op->error);
    SignalEventHandle(op->ov->hEvent);
  }
  if (p.file) p.file->signaled = true;
}

// Ends the transfer at the head of its queue and starts the next one.
void Complete(Port& p, const OpPtr& op, DWORD error) {
  if (op->finished) return;
  Finish(p, op, error);
  std::deque<OpPtr>& q = op->read ? p.reads : p.writes;
  q.erase(std::remove(q.begin(), q.end(), op), q.end());
  if (!q.empty()) {
    if (op->read)
      StartRead(p, q.front());
    else
      StartWrite(p, q.front());
  }
}

int PortIndex(const Port& p) { return static_cast<int>(&p - g_ports); }

uint64_t TimerFor(Port& p, const OpPtr& op, DWORD ms) {
  int idx = PortIndex(p);
  uint64_t epoch = p.epoch;
  std::weak_ptr<Op> weak = op;
  return After(static_cast<Micros>(ms) * 1000, [idx, epoch, weak] {
    Port& port = g_ports[idx];
    OpPtr o = weak.lock();
    if (!o || o->finished || port.epoch != epoch) return;
    if (port.suspended) {
      o->dueAtWake = true;
      return;
    }
    Complete(port, o, 0);
  });
}

void FlowAfterDrain(Port& p) {
  if (p.xoffSent && p.inq.size() <= p.dcb.XonLim) {
    p.xoffSent = false;
    p.prio.push_back(static_cast<uint8_t>(p.dcb.XonChar));
    TxKick(p);
  }
}

void FlowAfterFill(Port& p) {
  if (p.dcb.fInX && !p.xoffSent &&
      p.inCap - std::min<DWORD>(p.inCap, static_cast<DWORD>(p.inq.size())) <= p.dcb.XoffLim) {
    p.xoffSent = true;
    p.prio.push_back(static_cast<uint8_t>(p.dcb.XoffChar));
    TxKick(p);
  }
}

void StartRead(Port& p, const OpPtr& op) {
  while (op->done < op->n && !p.inq.empty()) {
    op->rbuf[op->done++] = p.inq.front();
    p.inq.pop_front();
  }
  FlowAfterDrain(p);
  const COMMTIMEOUTS& t = p.to;
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
    Complete(p, op, 0);  // return at once with whatever was there
    return;
  }
  if (op->done == op->n) {
    Complete(p, op, 0);
    return;
  }
  if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
      t.ReadTotalTimeoutConstant != MAXDWORD) {
    if (op->done > 0) {
      Complete(p, op, 0);
      return;
    }
    op->anyByte = true;
    if (t.ReadTotalTimeoutConstant) op->totalTimer = TimerFor(p, op, t.ReadTotalTimeoutConstant);
    return;
  }
  uint64_t total = static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * op->n + t.ReadTotalTimeoutConstant;
  if (total) op->totalTimer = TimerFor(p, op, static_cast<DWORD>(std::min<uint64_t>(total, 0xFFFFFFFEu)));
  if (t.ReadIntervalTimeout && t.ReadIntervalTimeout != MAXDWORD) {
    op->interval = t.ReadIntervalTimeout;
    if (op->done > 0) op->intervalTimer = TimerFor(p, op, op->interval);
  }
}

void StartWrite(Port& p, const OpPtr& op) {
  if (op->n == 0) {
    Complete(p, op, 0);
    return;
  }
  const COMMTIMEOUTS& t = p.to;
  uint64_t total = static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * op->n + t.WriteTotalTimeoutConstant;
  if (total) op->totalTimer = TimerFor(p, op, static_cast<DWORD>(std::min<uint64_t>(total, 0xFFFFFFFEu)));
}

// Bytes that have fully crossed the cable reach the device one by one.
void Deliver(int idx, uint64_t epoch, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    Port& p = g_ports[idx];
    if (p.epoch != epoch || p.pulled || !p.device) return;
    p.device->OnReceive(b);
  }
}

void TxKick(Port& p) {
  if (!p.open || p.txBusy) return;
  const int idx = PortIndex(p);
  const uint64_t epoch = p.epoch;
  if (p.baud <= 0) {
    // No pacing: everything the transmitter may send goes out now.
    std::vector<uint8_t> batch;
    for (;;) {
      while (!p.prio.empty()) {
        if (!p.pulled) batch.push_back(p.prio.front());
        p.prio.pop_front();
      }
      if (p.pulled || TxHeld(p) || p.writes.empty()) break;
      OpPtr op = p.writes.front();
      while (op->done < op->n) batch.push_back(op->wdata[op->done++]);
      Complete(p, op, 0);
    }
    if (!batch.empty()) {
      p.inFlight.push_back(batch);
      After(0, [idx, epoch] {
        Port& port = g_ports[idx];
        if (port.epoch != epoch || port.inFlight.empty()) return;
        std::vector<uint8_t> bytes = std::move(port.inFlight.front());
        port.inFlight.pop_front();
        Deliver(idx, epoch, bytes);
      });
    }
    return;
  }
  uint8_t b = 0;
  OpPtr op;
  if (!p.prio.empty()) {
    if (p.pulled) {
      p.prio.clear();
      return;
    }
    b = p.prio.front();
    p.prio.pop_front();
  } else if (!p.pulled && !TxHeld(p) && !p.writes.empty() && p.writes.front()->done < p.writes.front()->n) {
    op = p.writes.front();
    b = op->wdata[op->done];
  } else {
    return;
  }
  p.txFreeNs = NextStartNs(p.txFreeNs) + ByteNs(p);
  p.txBusy = true;
  p.txEvent = At(CeilMicros(p.txFreeNs), [idx, epoch, b, op] {
    Port& port = g_ports[idx];
    if (port.epoch != epoch) return;
    port.txBusy = false;
    // A byte still on the wire when its write timed out is not counted
    // and does not arrive.
    if (!op || !op->finished) {
      if (op) ++op->done;
      Deliver(idx, epoch, {b});
      if (op && op->done == op->n) {
        if (port.suspended)
          op->dueAtWake = true;  // the byte left, but the PC learns of it on the wake
        else
          Complete(port, op, 0);
      }
    }
    TxKick(port);
  });
}

// Bytes from the device reach the PC's driver.
void Arrive(Port& p, const uint8_t* data, size_t n) {
  if (!p.open) return;
  if (p.dcb.fDsrSensitivity && !p.cableDsr) return;  // ignored while DSR is low
  bool resume = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    if (p.dcb.fOutX && b == static_cast<uint8_t>(p.dcb.XoffChar)) {
      p.info.xoffHeld = true;
      continue;
    }
    if (p.dcb.fOutX && b == static_cast<uint8_t>(p.dcb.XonChar)) {
      if (p.info.xoffHeld) resume = true;
      p.info.xoffHeld = false;
      continue;
    }
    if (!p.reads.empty() && !p.suspended) {
      OpPtr op = p.reads.front();
      if (op->done < op->n) {
        op->rbuf[op->done++] = b;
        if (op->done == op->n) {
          Complete(p, op, 0);
        } else if (op->interval) {
          Cancel(op->intervalTimer);
          op->intervalTimer = TimerFor(p, op, op->interval);
        }
        continue;
      }
    }
    if (p.inq.size() >= p.inCap) {
      p.errors |= CE_RXOVER;  // no room: the byte is lost
      continue;
    }
    p.inq.push_back(b);
    FlowAfterFill(p);
  }
  if (!p.reads.empty() && !p.suspended) {
    OpPtr op = p.reads.front();
    if (op->anyByte && op->done > 0) Complete(p, op, 0);
  }
  if (resume) TxKick(p);
}

void Line::Send(const uint8_t* data, size_t n) {
  Port& p = g_ports[port];
  if (!p.open || p.pulled || n == 0) return;
  if (p.baud <= 0) {
    Arrive(p, data, n);
    return;
  }
  const uint64_t epoch = p.epoch;
  const int idx = port;
  for (size_t i = 0; i < n; ++i) {
    p.rxFreeNs = NextStartNs(p.rxFreeNs) + ByteNs(p);
    const uint8_t b = data[i];
    At(CeilMicros(p.rxFreeNs), [idx, epoch, b] {
      Port& q = g_ports[idx];
      if (q.epoch != epoch || q.pulled) return;
      Arrive(q, &b, 1);
    });
  }
}

void Line::Disconnect() { g_ports[port].pulled = true; }

// The PC wakes: transfers whose time-out passed end now, with what they had;
// a read still running takes the bytes that waited in the queue. A read that
// had nothing reports the time-out as its failure, as Wine's does (a read
// that ends by its time-out undisturbed reports success).
void Wake(Port& p) {
  p.suspended = false;
  for (std::deque<OpPtr>* q : {&p.reads, &p.writes}) {
    if (q->empty()) continue;
    OpPtr op = q->front();
    if (op->dueAtWake) Complete(p, op, op->read && op->done == 0 ? ERROR_TIMEOUT : 0);
  }
  if (!p.reads.empty()) {
    OpPtr op = p.reads.front();
    while (op->done < op->n && !p.inq.empty()) {
      op->rbuf[op->done++] = p.inq.front();
      p.inq.pop_front();
    }
    FlowAfterDrain(p);
    if (op->done == op->n || (op->anyByte && op->done > 0)) Complete(p, op, 0);
  }
  TxKick(p);
}

void AbortAll(Port& p, std::deque<OpPtr>& q) {
  std::deque<OpPtr> ops;
  ops.swap(q);
  for (OpPtr& op : ops) Finish(p, op, ERROR_OPERATION_ABORTED);
}

BOOL Transfer(FileObj& f, const OpPtr& op, LPDWORD done, LPOVERLAPPED ov, const char* api) {
  Port& p = g_ports[f.port];
  const bool overlapped = (f.flags & FILE_FLAG_OVERLAPPED) != 0;
  if (overlapped && !ov) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  op->ov = ov;
  if (ov) {
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
    ResetEventHandle(ov->hEvent);  // as the transfer begins, like the real call
  }
  f.signaled = false;
  std::deque<OpPtr>& q = op->read ? p.reads : p.writes;
  q.push_back(op);
  if (q.size() == 1) {
    if (op->read) {
      StartRead(p, op);
    } else {
      StartWrite(p, op);
      TxKick(p);
    }
  }
  if (!op->finished) {
    DWORD err = 0;
    if (FaultFires(op->read ? Fault::ReadFileCompletion : Fault::WriteFileCompletion, &err)) op->injected = err;
    if (!overlapped) RunUntilTrue([&] { return op->finished; }, api);
  }
  if (op->finished) {
    if (done) *done = op->done;
    if (op->error) {
      k::SetError(op->error);
      return FALSE;
    }
    return TRUE;
  }
  k::SetError(ERROR_IO_PENDING);
  return FALSE;
}

bool ParseBaud(const std::string& v, DWORD* baud) {
  if (v.empty() || v.size() > 7 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  DWORD b = static_cast<DWORD>(std::stoul(v));
  if (b == 0) return false;
  *baud = b;
  return true;
}

bool ParseParity(const std::string& v, BYTE* parity) {
  static const char kLetters[] = "noems";
  static const BYTE kValues[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
  if (v.size() != 1) return false;
  const char* at = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(v[0])));
  if (!at || !*at) return false;
  *parity = kValues[at - kLetters];
  return true;
}

bool ParseData(const std::string& v, BYTE* bits) {
  if (v.size() != 1 || v[0] < '5' || v[0] > '8') return false;
  *bits = static_cast<BYTE>(v[0] - '0');
  return true;
}

bool ParseStop(const std::string& v, BYTE* stop) {
  if (v == "1")
    *stop = ONESTOPBIT;
  else if (v == "1.5")
    *stop = ONE5STOPBITS;
  else if (v == "2")
    *stop = TWOSTOPBITS;
  else
    return false;
  return true;
}

// The keyword form of a mode string, "baud=... parity=... data=...
// stop=...", the one form the program passes; d is only meaningful on
// success. Any other word fails the call.
bool ParseModeString(const std::string& s, DCB& d) {
  size_t pos = s.find_first_not_of(" \t");
  if (pos == std::string::npos) return false;
  while (pos < s.size()) {
    size_t end = s.find_first_of(" \t", pos);
    std::string word = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? s.size() : s.find_first_not_of(" \t", end);
    if (pos == std::string::npos) pos = s.size();
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = word.substr(0, eq), v = word.substr(eq + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool ok;
    if (key == "baud")
      ok = ParseBaud(v, &d.BaudRate);
    else if (key == "parity")
      ok = ParseParity(v, &d.Parity);
    else if (key == "data")
      ok = ParseData(v, &d.ByteSize);
    else if (key == "stop")
      ok = ParseStop(v, &d.StopBits);
    else
      ok = false;
    if (!ok) return false;
  }
  // Flow control is off unless the string turns it on, which this form
  // without xon=, octs= or odsr= never does.
  d.fInX = d.fOutX = 0;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  return true;
}

bool ValidDcb(const DCB& d) {
  if (d.BaudRate == 0 || d.ByteSize < 5 || d.ByteSize > 8 || d.Parity > SPACEPARITY || d.StopBits > TWOSTOPBITS)
    return false;
  if (d.ByteSize == 5 && d.StopBits == TWOSTOPBITS) return false;
  if (d.ByteSize > 5 && d.StopBits == ONE5STOPBITS) return false;
  return d.XonChar != d.XoffChar;
}

}  // namespace

int PortNumberFromName(const std::string& name) {
  std::string n = name;
  if (n.size() > 4 && n.compare(0, 4, "\\\\.\\") == 0)
    n = n.substr(4);
  else if (!n.empty() && n.back() == ':')
    n.pop_back();
  if (n.size() != 4 || strncasecmp(n.c_str(), "com", 3) != 0 || n[3] < '1' || n[3] > '9') return 0;
  return n[3] - '0';
}

HANDLE OpenPort(int port, const std::string& name, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  if (port > kPorts || g_ports[port].state == PortState::Absent) {
    k::SetError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Port& p = g_ports[port];
  if (p.state == PortState::Held || p.open) {
    k::SetError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileObj>();
  f->port = port;
  f->access = access;
  f->share = share;
  f->flags = flags;
  f->path = name;
  HANDLE h = AddHandle(f);
  p.open = true;
  p.file = f.get();
  ++p.epoch;
  p.inq.clear();
  p.prio.clear();
  p.errors = 0;
  p.xoffSent = false;
  p.txBusy = false;
  p.txFreeNs = p.rxFreeNs = NowNs();
  p.info.opens++;
  p.info.open = true;
  p.info.lastName = name;
  p.info.lastAccess = access;
  p.info.lastShare = share;
  p.info.lastCreation = creation;
  p.info.lastFlags = flags;
  p.info.xoffHeld = false;
  ApplyLines(p);
  k::SetError(ERROR_SUCCESS);
  if (p.device) p.device->OnOpen(p.line);
  return h;
}

void ClosePort(FileObj& f) {
  Port& p = g_ports[f.port];
  if (p.file != &f) return;
  AbortAll(p, p.reads);
  AbortAll(p, p.writes);
  Cancel(p.txEvent);
  // What a completed write sent reaches the device before the close does,
  // as on a real line: closing the port does not call back bytes that left.
  while (!p.inFlight.empty()) {
    std::vector<uint8_t> bytes = std::move(p.inFlight.front());
    p.inFlight.pop_front();
    Deliver(f.port, p.epoch, bytes);
  }
  ++p.epoch;
  p.txBusy = false;
  p.prio.clear();
  p.inq.clear();
  p.xoffSent = false;
  p.info.xoffHeld = false;
  p.open = false;
  p.file = nullptr;
  p.info.open = false;
  p.info.dtr = p.info.rts = false;
  if (p.device) p.device->OnClose();
}

BOOL PortRead(FileObj& f, LPVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  auto op = std::make_shared<Op>();
  op->read = true;
  op->rbuf = static_cast<uint8_t*>(buf);
  op->n = n;
  return Transfer(f, op, done, ov, "ReadFile");
}

BOOL PortWrite(FileObj& f, LPCVOID buf, DWORD n, LPDWORD done, LPOVERLAPPED ov) {
  auto op = std::make_shared<Op>();
  op->read = false;
  op->wdata.assign(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
  op->n = n;
  return Transfer(f, op, done, ov, "WriteFile");
}

void ResetSerial() {
  for (int i = 1; i <= kPorts; ++i) InitPort(i);
}

}  // namespace k

// ---------------------------------------------------------------- test-facing

static k::Port* TestPort(int port) { return port >= 1 && port <= k::kPorts ? &k::g_ports[port] : nullptr; }

void SetPortState(int port, PortState state) {
  if (k::Port* p = TestPort(port)) p->state = state;
}

void AttachDevice(int port, SerialDevice* device) {
  k::Port* p = TestPort(port);
  if (!p) return;
  p->device = device;
  p->state = PortState::Present;
  p->pulled = false;
  if (p->open && device) device->OnOpen(p->line);
}

void DetachDevice(int port) {
  if (k::Port* p = TestPort(port)) {
    p->device = nullptr;
    p->pulled = false;
  }
}

void SetCableLines(int port, bool dsr, bool cts) {
  if (k::Port* p = TestPort(port)) {
    p->cableDsr = dsr;
    p->cableCts = cts;
    k::TxKick(*p);
  }
}

void SetLineRate(int port, int baud, int bitsPerByte) {
  if (k::Port* p = TestPort(port)) {
    p->baud = baud > 0 ? baud : 0;
    p->bits = bitsPerByte > 0 ? bitsPerByte : 10;
  }
}

void SuspendPc(int port, Micros duration) {
  k::Port* p = TestPort(port);
  if (!p || !p->open) return;
  p->suspended = true;
  const uint64_t epoch = p->epoch;
  After(duration, [port, epoch] {
    k::Port& q = k::g_ports[port];
    if (q.epoch == epoch) k::Wake(q);
  });
}

PortInfo GetPortInfo(int port) {
  k::Port* p = TestPort(port);
  return p ? p->info : PortInfo();
}

}  // namespace w32host

using namespace w32host;

BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  Fault fault = Fault::SetupComm;
  k::Port* p = k::PortOf(hFile, "SetupComm", &fault);
  if (!p) return FALSE;
  p->inCap = dwInQueue;
  p->info.inQueue = dwInQueue;
  p->info.outQueue = dwOutQueue;
  return TRUE;
}

BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  Fault fault = Fault::GetCommState;
  k::Port* p = k::PortOf(hFile, "GetCommState", &fault);
  if (!p) return FALSE;
  *lpDCB = p->dcb;
  lpDCB->DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  Fault fault = Fault::SetCommState;
  k::Port* p = k::PortOf(hFile, "SetCommState", &fault);
  if (!p) return FALSE;
  if (!lpDCB || !k::ValidDcb(*lpDCB)) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Stored whole: reserved bits come back from GetCommState as given.
  p->dcb = *lpDCB;
  k::ApplyLines(*p);
  if (!p->dcb.fOutX && p->info.xoffHeld) p->info.xoffHeld = false;
  k::TxKick(*p);  // a handshake no longer watched may free the output
  return TRUE;
}

BOOL WINAPI BuildCommDCB(LPCTSTR lpDef, LPDCB lpDCB) {
  k::Count("BuildCommDCB");
  DWORD err = 0;
  if (k::FaultFires(Fault::BuildCommDCB, &err)) {
    k::SetError(err);
    return FALSE;
  }
  if (!lpDef || !lpDCB) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DCB d = *lpDCB;
  if (!k::ParseModeString(lpDef, d)) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpDCB = d;
  return TRUE;
}

BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  k::Port* p = k::PortOf(hFile, "GetCommTimeouts");
  if (!p) return FALSE;
  *lpCommTimeouts = p->to;
  return TRUE;
}

BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  Fault fault = Fault::SetCommTimeouts;
  k::Port* p = k::PortOf(hFile, "SetCommTimeouts", &fault);
  if (!p) return FALSE;
  if (!lpCommTimeouts) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  p->to = *lpCommTimeouts;
  return TRUE;
}

BOOL WINAPI EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  k::Port* p = k::PortOf(hFile, "EscapeCommFunction");
  if (!p) return FALSE;
  switch (dwFunc) {
    case SETXOFF: p->info.xoffHeld = true; break;
    case SETXON:
      p->info.setXonCalls++;
      p->info.xoffHeld = false;
      k::TxKick(*p);
      break;
    case SETRTS: p->info.rts = true; break;
    case CLRRTS: p->info.rts = false; break;
    case SETDTR: p->info.dtr = true; break;
    case CLRDTR: p->info.dtr = false; break;
    case RESETDEV:
    case SETBREAK:
    case CLRBREAK: break;
    default: k::SetError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  return TRUE;
}

BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  k::Port* p = k::PortOf(hFile, "ClearCommError");
  if (!p) return FALSE;
  if (lpErrors) *lpErrors = p->errors;
  p->errors = 0;
  if (lpStat) {
    std::memset(lpStat, 0, sizeof *lpStat);
    lpStat->fXoffHold = p->info.xoffHeld;
    lpStat->fXoffSent = p->xoffSent;
    lpStat->cbInQue = static_cast<DWORD>(p->inq.size());
    DWORD out = 0;
    for (const k::OpPtr& op : p->writes) out += op->n - op->done;
    lpStat->cbOutQue = out;
  }
  return TRUE;
}

BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  k::Port* p = k::PortOf(hFile, "PurgeComm");
  if (!p) return FALSE;
  if (dwFlags & ~static_cast<DWORD>(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwFlags & PURGE_TXABORT) k::AbortAll(*p, p->writes);
  if (dwFlags & PURGE_RXABORT) k::AbortAll(*p, p->reads);
  if (dwFlags & PURGE_RXCLEAR) {
    p->inq.clear();
    k::FlowAfterDrain(*p);
  }
  return TRUE;
}
