#pragma once
// Resource limits a helper places on its own process, so that no input can make it run or grow
// without end. Exceeding one ends the process without a reply.
#include <cstddef>

namespace corvio::platform {

struct ProcessLimits {
  unsigned cpuSoftSeconds = 0;  // processor time before the process is told to stop
  unsigned cpuHardSeconds = 0;  // processor time before it is killed
  std::size_t dataSegmentBytes = 0;
  unsigned wallClockSeconds = 0;  // real time before an alarm ends the process
};

// AddressSanitizer reserves terabytes of private writable address space, which the data-segment
// limit counts: in a sanitizer build that one limit is left as it is, or nothing could allocate.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kDataSegmentLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kDataSegmentLimitApplies = false;
#else
inline constexpr bool kDataSegmentLimitApplies = true;
#endif
#else
inline constexpr bool kDataSegmentLimitApplies = true;
#endif

// Applies the limits for the rest of the run. A limit the process already has tighter stays as it
// is: limits are only ever lowered.
void limitProcess(const ProcessLimits& limits);

// Memory the process frees is kept for reuse, up to about `bytes`, instead of being returned to the
// system and faulted in again; for short runs that allocate and free the same sizes repeatedly.
void keepFreedMemory(std::size_t bytes);

// Cancels the wall-clock alarm, just before a normal exit.
void cancelAlarm();

}  // namespace corvio::platform
