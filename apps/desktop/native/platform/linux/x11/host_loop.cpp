// The host's event loop drives a live desktop's main queue (desktop_host_loop.h).
#include <algorithm>

#include "platform/desktop_host_loop.h"
#include "platform/linux/sim/sim_state.h"
#include "platform/main_thread.h"

using namespace corvio::platform;

namespace {
sim::LiveServer* drivenServer() { return isMainThread() ? sim::desktop().live : nullptr; }

// Work run by the queue may read more events off the connection while it waits for replies:
// those would not wake the loop, so they are handled here, a bounded number of rounds.
constexpr int kMaxRounds = 64;
}  // namespace

extern "C" {

int32_t corvio_desktop_host_driven(void) { return drivenServer() ? 1 : 0; }

int32_t corvio_desktop_connection_fd(void) {
  auto* server = drivenServer();
  return server ? server->connectionFd() : -1;
}

// One turn of the host's loop reads the server's facts at most once, plus whatever events arrive
// during it: the work it runs takes microseconds, and an event tells of every change but focus,
// which the confirmation of a delivery brings along.
void corvio_desktop_turn(void) {
  auto* server = drivenServer();
  if (!server) return;
  server->newTurn();
  for (int round = 0; round < kMaxRounds; ++round) {
    server->readEvents();
    std::size_t ran = runMainQueue();
    if (ran == 0 && !server->eventsWaiting()) break;
  }
  server->newTurn();
}

int64_t corvio_desktop_next_due_ms(void) {
  auto* server = drivenServer();
  if (!server) return -1;
  if (server->eventsWaiting()) return 0;
  auto due = sim::nextDue();
  if (!due) return -1;
  auto now = monotonicNanoseconds();
  if (*due <= now) return 0;
  return static_cast<int64_t>((*due - now + 999'999) / 1'000'000);
}

void corvio_desktop_new_turn(void) {
  if (auto* server = drivenServer()) server->newTurn();
}

}  // extern "C"
