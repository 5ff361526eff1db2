// The contract suite's platform glue for the host build: the stand-in, with
// the peer attached to COM1 in-process on the virtual clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "contract/contract.h"
#include "contract/peer/peer_logic.h"
#include "w32host/clock.h"
#include "w32host/faults.h"
#include "w32host/operator.h"
#include "w32host/serial.h"

namespace contract {

bool UnderWine() { return false; }

namespace {

class PeerDevice : public w32host::SerialDevice {
 public:
  void Fresh() {
    logic_ = PeerLogic();
    pending_.clear();  // the stand-in's reset has dropped them already
    line_ = nullptr;
  }
  void OnOpen(w32host::SerialLine& line) override { line_ = &line; }
  void OnClose() override { line_ = nullptr; }
  void OnReceive(uint8_t byte) override {
    bool cancel = false;
    std::vector<PeerLogic::Action> actions = logic_.OnByte(byte, cancel);
    if (cancel) {
      for (uint64_t id : pending_) w32host::Cancel(id);
      pending_.clear();
    }
    for (PeerLogic::Action& a : actions) {
      if (a.delayMs == 0) {
        if (line_) line_->Send(a.bytes);
      } else {
        pending_.push_back(w32host::After(a.delayMs * w32host::Micros{1000}, [this, bytes = a.bytes] {
          if (line_) line_->Send(bytes);
        }));
      }
    }
  }

 private:
  PeerLogic logic_;
  std::vector<uint64_t> pending_;
  w32host::SerialLine* line_ = nullptr;
};

PeerDevice g_peer;

}  // namespace

void FreshPlatform() {
  w32host::Reset();
  g_peer.Fresh();
  w32host::AttachDevice(kPeerComPort, &g_peer);
  // The unit's line rate, so transfers take time as they do on a cable.
  w32host::SetLineRate(kPeerComPort, 11520, 10);
  w32host::SetPortState(kMissingComPort, w32host::PortState::Absent);
}

void PressKey(HWND window, UINT vk) {
  SetFocus(window);
  w32host::KeyAt(0, vk);
}

void ClickOn(HWND parent, int controlId) { w32host::ClickAt(0, parent, controlId); }

void BringToFront(HWND window) { ShowWindow(window, SW_SHOW); }

// The stand-in's operator posts the input at the current virtual time; a
// moment of that time lets it arrive.
void TypeToDialog(HWND dlg, UINT vk, int mods) {
  w32host::KeyChordAt(0, vk, (mods & kShift) != 0, (mods & kAlt) != 0);
  w32host::RunUntil(w32host::Now() + 1000);
  PumpDialog(dlg);
}

void ClickCloseBox(HWND dlg) {
  w32host::CloseBoxAt(0, dlg);
  w32host::RunUntil(w32host::Now() + 1000);
  PumpDialog(dlg);
}

bool SendNotifyFromAnotherThread(HWND hwnd, UINT msg) {
  w32host::SendFromAnotherThreadAt(0, hwnd, msg);
  w32host::RunUntil(w32host::Now());  // it has been sent when this returns
  return true;
}

// The stand-in's kernel handles are its events, files and ports.
int OpenHandles() { return w32host::LiveHandles(); }

DCB StateAsSet(HANDLE port) { return CommState(port); }

Requested RequestedSoFar() {
  Requested r;
  const w32host::PortInfo port = w32host::GetPortInfo(kPeerComPort);
  r.inQueue = port.inQueue;
  r.outQueue = port.outQueue;
  r.waits = static_cast<long>(w32host::CallCount("MsgWaitForMultipleObjects"));
  return r;
}

void PostLater(int delayMs, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  w32host::After(delayMs * w32host::Micros{1000}, [=] { PostMessage(hwnd, msg, wParam, lParam); });
}

namespace {


// The stand-in's operator reads the style the box was given: the buttons,
// the icon and the default button are what that style shows on Windows.
class HostBoxAnswerer : public BoxAnswerer, public w32host::Operator {
 public:
  HostBoxAnswerer() { w32host::SetOperator(this); }
  ~HostBoxAnswerer() override { w32host::SetOperator(nullptr); }
  void Arm(Press key) override {
    key_ = key;
    seen_ = BoxSeen();
  }
  BoxSeen Last() override { return seen_; }

  int OnMessageBox(const w32host::MessageBoxSeen& box) override {
    const std::vector<int> shown = w32host::MessageBoxButtons(box.style);
    if (shown.empty()) {
      ADD_FAILURE() << "message box with an unknown button set, style 0x" << std::hex << box.style;
      return IDOK;
    }
    seen_.shown = true;
    seen_.caption = box.caption;
    seen_.text = box.text;
    seen_.icon = box.style & 0xF0u;
    const size_t def = (box.style & MB_DEFMASK) >> 8;
    seen_.defaultButton = shown[def < shown.size() ? def : 0];
    seen_.buttons = shown;
    std::sort(seen_.buttons.begin(), seen_.buttons.end());
    if (key_ == Press::Enter) return seen_.defaultButton;
    // Escape closes a box with a Cancel button, or one with OK alone.
    if (std::find(shown.begin(), shown.end(), IDCANCEL) != shown.end()) return IDCANCEL;
    if (shown.size() == 1 && shown[0] == IDOK) return IDOK;
    if (key_ != Press::EscapeThenEnter) ADD_FAILURE() << "Escape does not close a box without Cancel";
    seen_.escapeIgnored = true;
    return seen_.defaultButton;
  }

 private:
  Press key_ = Press::Enter;
  BoxSeen seen_;
};

}  // namespace

std::unique_ptr<BoxAnswerer> MakeBoxAnswerer() { return std::make_unique<HostBoxAnswerer>(); }

}  // namespace contract
