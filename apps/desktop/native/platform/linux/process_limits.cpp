/*
 * Caps what the process may consume and tunes how the allocator returns memory. CPU time and data
 * size go through kernel resource limits, wall-clock time through the process's single alarm,
 * which cancelAlarm can still lift; the lowered hard limits stay.
 */
#include "platform/process_limits.h"

#include <algorithm>
#include <climits>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace corvio::platform {
namespace {

// Only ever tightens: with a current hard limit of 15 and no soft one, a request for 10 and 20
// sets 10 and 15. Raising a hard limit would need privileges and make setrlimit fail.
void lower(int resource, rlim_t soft, rlim_t hard) {
  rlimit current{};
  if (getrlimit(resource, &current) != 0) return;
  if (current.rlim_max != RLIM_INFINITY) hard = std::min(hard, current.rlim_max);
  if (current.rlim_cur != RLIM_INFINITY) soft = std::min(soft, current.rlim_cur);
  rlimit wanted{std::min(soft, hard), hard};
  setrlimit(resource, &wanted);
}

}  // namespace

void limitProcess(const ProcessLimits& limits) {
  lower(RLIMIT_CPU, limits.cpuSoftSeconds, limits.cpuHardSeconds);
  if (kDataSegmentLimitApplies) lower(RLIMIT_DATA, limits.dataSegmentBytes, limits.dataSegmentBytes);
  alarm(limits.wallClockSeconds);
}

void keepFreedMemory(std::size_t bytes) {
  const int limit = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
  // Setting this also stops glibc from adjusting both thresholds by itself.
  mallopt(M_TRIM_THRESHOLD, limit);
  // Large blocks from the heap too: each mapped block would be unmapped when freed.
  mallopt(M_MMAP_THRESHOLD, std::min(limit, 32 * 1024 * 1024));
}

void cancelAlarm() { alarm(0); }

}  // namespace corvio::platform
