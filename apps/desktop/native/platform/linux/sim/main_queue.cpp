// The simulated main thread, main queue and virtual monotonic clock.
#include <cmath>
#include <mutex>

#include "platform/linux/sim/sim_state.h"
#include "platform/main_thread.h"

namespace corvio::platform {
namespace {
// Like the platform's main queue, work may be queued from any thread; only the main thread runs it.
std::mutex immediateLock;
}  // namespace

bool isMainThread() { return std::this_thread::get_id() == sim::desktop().mainThread; }

// Only the immediate queue is touched here, under the lock, so the work waits for a later or
// already running runMainQueue() even when the caller is on the main thread.
void mainAsync(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(immediateLock);
  sim::desktop().immediate.push_back(std::move(work));
}

void mainAfter(double seconds, std::function<void()> work) {
  auto& d = sim::desktop();
  // NaN, infinite, zero and negative delays all become 0, so such work is due at once; 0.25
  // seconds becomes 250,000,000 nanoseconds.
  double delay = std::isfinite(seconds) && seconds > 0 ? seconds * 1e9 : 0;
  auto due = monotonicNanoseconds() + static_cast<std::uint64_t>(std::llround(delay));
  // The sequence number keeps two items due at the same nanosecond apart as map keys and runs them
  // in the order they were queued.
  d.delayed.emplace(std::make_pair(due, d.sequence++), std::move(work));
}

std::uint64_t monotonicNanoseconds() {
  const auto& d = sim::desktop();
  return d.live ? d.live->now() : d.now;
}

namespace {
// Moves delayed work that is due onto the immediate queue, in due order.
void promoteDue() {
  auto& d = sim::desktop();
  std::lock_guard<std::mutex> hold(immediateLock);
  const std::uint64_t now = monotonicNanoseconds();
  while (!d.delayed.empty() && d.delayed.begin()->first.first <= now) {
    d.immediate.push_back(std::move(d.delayed.begin()->second));
    d.delayed.erase(d.delayed.begin());
  }
}
}  // namespace

std::size_t runMainQueue() {
  auto& d = sim::desktop();
  std::size_t ran = 0;
  promoteDue();
  for (;;) {
    std::function<void()> work;
    {
      // The lock is held only while taking the item: work may call mainAsync(), which locks the
      // same non-recursive mutex.
      std::lock_guard<std::mutex> hold(immediateLock);
      if (d.immediate.empty()) break;
      work = std::move(d.immediate.front());
      d.immediate.pop_front();
    }
    if (d.live) d.live->beforeWork();
    work();
    ++ran;
    // Work that fell due meanwhile, such as a zero delay requested by the item just run, still
    // runs in this call.
    promoteDue();
  }
  return ran;
}

void advanceClock(std::uint64_t nanoseconds) {
  auto& d = sim::desktop();
  runMainQueue();
  const std::uint64_t target = d.now + nanoseconds;
  // Stops at each due time on the way, so work sees the clock at its own moment. From 100,
  // advancing by 50 runs an item due at 120; if that queues another 20 later, it runs at 140, and
  // the clock ends at 150.
  while (!d.delayed.empty() && d.delayed.begin()->first.first <= target) {
    d.now = std::max(d.now, d.delayed.begin()->first.first);
    runMainQueue();
  }
  d.now = target;
  runMainQueue();
}

std::optional<std::uint64_t> sim::nextDue() {
  auto& d = sim::desktop();
  {
    std::lock_guard<std::mutex> hold(immediateLock);
    if (!d.immediate.empty()) return monotonicNanoseconds();
  }
  if (d.delayed.empty()) return std::nullopt;
  return d.delayed.begin()->first.first;
}

std::size_t pendingMainWork() {
  std::lock_guard<std::mutex> hold(immediateLock);
  return sim::desktop().immediate.size() + sim::desktop().delayed.size();
}

}  // namespace corvio::platform
