// The simulated unit behind one of the stand-in's COM ports, on its virtual
// clock. Host build only:
//   q482sim::StandInUnit unit(behaviour);
//   w32host::AttachDevice(1, &unit);
#pragma once

#include <memory>
#include <set>
#include <utility>

#include "q482sim/model.h"
#include "w32/types.h"
#include "w32host/clock.h"
#include "w32host/serial.h"

namespace q482sim {

class StandInUnit : public w32host::SerialDevice, private Environment {
 public:
  // port: the COM port whose line rate is set when the behaviour asks for the
  // real one (the port the unit is attached to).
  explicit StandInUnit(Behaviour behaviour = {}, int port = 1) : port_(port), unit_(*this, std::move(behaviour)) {}
  ~StandInUnit() override {
    for (uint64_t id : timers_) w32host::Cancel(id);
  }
  StandInUnit(const StandInUnit&) = delete;
  StandInUnit& operator=(const StandInUnit&) = delete;

  Unit& Model() { return unit_; }
  Behaviour& GetBehaviour() { return unit_.GetBehaviour(); }
  const Transcript& GetTranscript() const { return unit_.GetTranscript(); }

  // Each open starts from normal operation with the cable in.
  void OnOpen(w32host::SerialLine& line) override {
    line_ = &line;
    if (unit_.GetBehaviour().realLineRate) w32host::SetLineRate(port_, kLineBaud, kLineBitsPerByte);
    unit_.Reset();
    unit_.Note("port opened");
  }
  void OnClose() override {
    unit_.Note("port closed");
    unit_.Reset();
    line_ = nullptr;
  }
  void OnReceive(uint8_t byte) override { unit_.Receive(byte); }

 private:
  Micros Now() override { return w32host::Now(); }
  void Send(const uint8_t* data, size_t n) override {
    if (line_) line_->Send(data, n);
  }
  void After(Micros delay, std::function<void()> fn) override {
    auto id = std::make_shared<uint64_t>(0);
    *id = w32host::After(delay, [this, id, fn = std::move(fn)] {
      timers_.erase(*id);
      fn();
    });
    timers_.insert(*id);
  }
  void PullCable() override {
    if (line_) line_->Disconnect();
  }

  int port_;
  w32host::SerialLine* line_ = nullptr;
  std::set<uint64_t> timers_;  // pending, cancelled if the unit goes first
  Unit unit_;
};

}  // namespace q482sim
