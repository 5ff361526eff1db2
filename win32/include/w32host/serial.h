// Serial ports COM1..COM4 of the host stand-in (test-facing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "w32host/clock.h"

namespace w32host {

// The device end of a simulated cable, handed to an attached SerialDevice.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Queues bytes from the device towards the PC. With a line rate set they
  // arrive one by one at that pace, after whatever is already on the wire.
  // XON (0x11) and XOFF (0x13) act on the PC's transmitter when the port's
  // DCB has fOutX, and then never reach the PC's input queue.
  virtual void Send(const uint8_t* data, size_t n) = 0;
  void Send(const std::string& s) { Send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Pulls the cable: nothing more crosses in either direction.
  virtual void Disconnect() = 0;
};

// Whatever is plugged into a port: the simulated unit, a contract-test peer.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // The PC opened the port (CreateFile) / closed its last handle.
  virtual void OnOpen(SerialLine& line) { (void)line; }
  virtual void OnClose() {}
  // One byte from the PC has fully arrived at the device, at Now().
  virtual void OnReceive(uint8_t byte) = 0;
};

enum class PortState {
  Absent,   // no such device: CreateFile fails with ERROR_FILE_NOT_FOUND
  Present,  // exists; a device may be attached
  Held      // another program has it open: ERROR_ACCESS_DENIED
};

// port is 1..4. The device is not owned; it must outlive its attachment.
void SetPortState(int port, PortState state);
void AttachDevice(int port, SerialDevice* device);  // also makes it Present
void DetachDevice(int port);

// The modem inputs the cable drives at the PC's end (default: both high).
// A three-wire cable has neither: with the port watching DSR or CTS the
// PC's output then stops, and with DSR sensitivity its input is ignored.
void SetCableLines(int port, bool dsr, bool cts);

// Line pace for both directions, e.g. 11520 baud and 10 bits a byte. 0 turns
// pacing off: bytes then cross in no time.
void SetLineRate(int port, int baud, int bitsPerByte);

// The PC suspended from now for `duration` (a lid closed: the desktop's
// processes stopped, or the whole PC asleep) while the port's hardware stays
// powered. Bytes from the device keep arriving and wait in the input queue;
// a pending transfer takes none of them; a time-out that falls due in the
// meantime ends its transfer only at the wake, with what it had before (a
// read that had nothing completes with ERROR_TIMEOUT, as under Wine); the
// transmitter starts no new byte. At the wake a read still within its
// time-out takes what is queued, as the driver would. The program itself
// is not stopped: suspend it while it waits on the port.
void SuspendPc(int port, Micros duration);

// What the PC side did, for assertions.
struct PortInfo {
  int opens = 0;         // successful CreateFile calls so far
  bool open = false;     // a handle is open now
  std::string lastName;  // name passed to the last CreateFile on this port
  DWORD lastAccess = 0, lastShare = 0, lastCreation = 0, lastFlags = 0;
  DWORD inQueue = 0, outQueue = 0;  // SetupComm sizes
  bool xoffHeld = false;            // PC transmitter stopped by XOFF
  int setXonCalls = 0;              // EscapeCommFunction(SETXON)
  bool dtr = false, rts = false;
};
PortInfo GetPortInfo(int port);

}  // namespace w32host
