#include "platform/process.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace corvio::platform {

void protectProcess() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::signal(SIGPIPE, SIG_IGN);
}

// The top block is what the C library holds from the kernel beyond every allocation so far; the
// next allocations are cut from it. On a kernel older than 5.14 the request fails and the pages
// fault in as before; mapping a page never changes what it holds.
void mapHeapTop() {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::size_t top = mallinfo2().keepcost;
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t start = (end - top + page - 1) & ~(page - 1);  // its first page is in use
  if (top == 0 || top > end || start >= end) return;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace corvio::platform
