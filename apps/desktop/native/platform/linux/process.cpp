#include "platform/process.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace corvio::platform {

void protectProcess() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace corvio::platform
