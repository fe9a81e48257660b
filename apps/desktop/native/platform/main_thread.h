#pragma once
// The main thread, its run loop and main dispatch queue, and the monotonic clock.
//
// The Linux substitute is simulated and deterministic: the main thread is the thread that loaded
// the simulated desktop (or that claimed it through the test control); work queued on the main
// queue runs only when someone drains it (`runMainQueue`), and delayed work only when the virtual
// clock is advanced past its due time (`advanceClock`). Nothing runs behind the caller's back.
#include <cstdint>
#include <functional>

namespace corvio::platform {

// True on the main thread (the thread of the main run loop and the main queue).
bool isMainThread();

// Queues work on the main queue; it runs after everything queued before it.
void mainAsync(std::function<void()> work);

// Queues work on the main queue once the monotonic clock has advanced by `seconds` (>= 0).
void mainAfter(double seconds, std::function<void()> work);

// The monotonic clock, in nanoseconds.
std::uint64_t monotonicNanoseconds();

// Runs queued work that is due, including work queued while draining, until none is left.
// Returns how many items ran. Main thread only.
std::size_t runMainQueue();

// Advances the clock by `nanoseconds`, running due delayed work in due order (and the main
// queue after each item) as the clock passes it. Main thread only.
void advanceClock(std::uint64_t nanoseconds);

// Number of items waiting on the main queue, immediate and delayed.
std::size_t pendingMainWork();

}  // namespace corvio::platform
