// The virtual clock: an ordered queue of callbacks on simulated time. Nobody
// sleeps; whoever waits pops the next callback and the clock jumps to it.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "kernel_private.h"
#include "w32host/internal.h"

namespace w32host {
namespace {

struct Clock {
  Micros now = 0;
  uint64_t nextId = 1;
  // (time, id): ids grow, so events due at the same time keep their order.
  std::map<std::pair<Micros, uint64_t>, std::function<void()>> queue;
  std::unordered_map<uint64_t, Micros> whenById;
};

Clock& C() {
  static Clock c;
  return c;
}

DeadlockHandler& Handler() {
  static DeadlockHandler h;
  return h;
}

}  // namespace

Micros Now() { return C().now; }

uint64_t At(Micros when, std::function<void()> fn) {
  Clock& c = C();
  if (when < c.now) when = c.now;
  uint64_t id = c.nextId++;
  c.queue.emplace(std::make_pair(when, id), std::move(fn));
  c.whenById.emplace(id, when);
  return id;
}

uint64_t After(Micros delay, std::function<void()> fn) { return At(C().now + (delay > 0 ? delay : 0), std::move(fn)); }

void Cancel(uint64_t id) {
  Clock& c = C();
  auto it = c.whenById.find(id);
  if (it == c.whenById.end()) return;
  c.queue.erase(std::make_pair(it->second, id));
  c.whenById.erase(it);
}

bool RunNext() {
  Clock& c = C();
  if (c.queue.empty()) return false;
  auto it = c.queue.begin();
  Micros when = it->first.first;
  uint64_t id = it->first.second;
  std::function<void()> fn = std::move(it->second);
  c.queue.erase(it);
  c.whenById.erase(id);
  if (when > c.now) c.now = when;
  fn();
  return true;
}

void RunUntil(Micros t) {
  Clock& c = C();
  while (!c.queue.empty() && c.queue.begin()->first.first <= t) RunNext();
  if (t > c.now) c.now = t;
}

Micros NextEventTime() {
  Clock& c = C();
  return c.queue.empty() ? -1 : c.queue.begin()->first.first;
}

void SetDeadlockHandler(DeadlockHandler h) { Handler() = std::move(h); }

void Deadlock(const char* where) {
  if (Handler()) Handler()(where);
  std::fprintf(stderr, "w32host: %s would wait forever at t=%lld us (nothing pending, nothing signalled)\n",
               where ? where : "?", static_cast<long long>(C().now));
  std::abort();
}

void Reset() {
  internal::ResetUser();
  internal::ResetKernel();
}

namespace k {
void ResetClock() {
  Clock& c = C();
  c.queue.clear();
  c.whenById.clear();
  c.now = 0;
  // Ids keep growing across resets so a stale id never cancels a new event.
}
}  // namespace k

}  // namespace w32host
