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

// Applies the limits for the rest of the run. A limit the process already has tighter stays as it
// is: limits are only ever lowered.
void limitProcess(const ProcessLimits& limits);

// Cancels the wall-clock alarm, just before a normal exit.
void cancelAlarm();

}  // namespace corvio::platform
