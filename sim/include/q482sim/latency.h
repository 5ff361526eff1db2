// A USB-serial adapter's receive side between the unit's line and the PC:
// bytes off the line gather in the adapter and reach the PC in packets, when
// a packet is full or when the adapter's latency timer runs out. The timer
// counts from the last packet sent to the PC and starts again with every
// packet, also the empty one it sends when it runs out with nothing held, so
// on an idle line it ticks every latency period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "q482sim/model.h"

namespace q482sim {

class LatencyTimer {
 public:
  static constexpr size_t kPacketBytes = 62;  // a packet's data bytes

  // latencyUs 0: no adapter, every byte passes at once.
  explicit LatencyTimer(Micros latencyUs = 0) : latencyUs_(latencyUs) {}

  bool Enabled() const { return latencyUs_ > 0; }

  // A byte fully off the line into the adapter at time t.
  void Arrive(Micros t, uint8_t b) {
    Catch(t);
    held_.push_back(char(b));
    if (Enabled() && held_.size() >= kPacketBytes) {
      ready_.append(held_, 0, kPacketBytes);
      held_.erase(0, kPacketBytes);
      lastPacket_ = t;
    }
  }

  // Takes what has reached the PC by time now.
  std::string Take(Micros now) {
    Catch(now);
    std::string out;
    out.swap(ready_);
    return out;
  }

  // When the bytes held will reach the PC if nothing else arrives; -1 when
  // none are held.
  Micros NextDelivery() const {
    if (!ready_.empty()) return lastPacket_;
    if (held_.empty()) return -1;
    return lastPacket_ + latencyUs_;
  }

 private:
  // Runs the timer up to time t: each period that ended sends what is held
  // (or an empty packet) and starts the next period.
  void Catch(Micros t) {
    if (!Enabled()) {
      ready_ += held_;
      held_.clear();
      return;
    }
    if (t < lastPacket_ + latencyUs_) return;
    Micros periods = (t - lastPacket_) / latencyUs_;
    if (!held_.empty()) {
      // The held bytes left at the first of these periods' ends.
      ready_ += held_;
      held_.clear();
    }
    lastPacket_ += periods * latencyUs_;
  }

  Micros latencyUs_;
  Micros lastPacket_ = 0;
  std::string held_, ready_;
};

}  // namespace q482sim
