// The host's event loop drives a live desktop's main queue (desktop_host_loop.h).
#include <algorithm>
#include <vector>

#include "platform/desktop_host_loop.h"
#include "platform/linux/sim/host_companion.h"
#include "platform/linux/sim/sim_state.h"
#include "platform/main_thread.h"

using namespace corvio::platform;

namespace {
sim::LiveServer* drivenServer() { return isMainThread() ? sim::desktop().live : nullptr; }

// Work run by the queue may read more events off the connection while it waits for replies:
// those would not wake the loop, so they are handled here, a bounded number of rounds.
constexpr int kMaxRounds = 64;

std::vector<sim::HostCompanion*>& companions() {
  static auto* all = new std::vector<sim::HostCompanion*>();
  return *all;
}

bool companionEventsWaiting() {
  return std::any_of(companions().begin(), companions().end(), [](auto* c) { return c->eventsWaiting(); });
}

bool loopClaimed = false;
}  // namespace

void sim::addHostCompanion(HostCompanion* companion) { companions().push_back(companion); }

extern "C" {

int32_t corvio_desktop_host_driven(void) { return drivenServer() ? 1 : 0; }

int32_t corvio_desktop_connection_fd(void) {
  auto* server = drivenServer();
  return server ? server->connectionFd() : -1;
}

int32_t corvio_desktop_connection_fds(int32_t* fds, int32_t capacity) {
  auto* server = drivenServer();
  if (!server) return 0;
  std::vector<int> all{server->connectionFd()};
  for (auto* companion : companions()) all.push_back(companion->connectionFd());
  for (int32_t i = 0; fds && i < capacity && i < static_cast<int32_t>(all.size()); ++i) fds[i] = all[static_cast<std::size_t>(i)];
  return static_cast<int32_t>(all.size());
}

int32_t corvio_desktop_claim_loop(void) {
  if (!drivenServer() || loopClaimed) return 0;
  loopClaimed = true;
  return 1;
}

void corvio_desktop_release_loop(void) {
  if (isMainThread()) loopClaimed = false;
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
    for (auto* companion : companions()) companion->readEvents();
    std::size_t ran = runMainQueue();
    if (ran == 0 && !server->eventsWaiting() && !companionEventsWaiting()) break;
  }
  server->newTurn();
}

void corvio_desktop_show(void) {
  if (!drivenServer()) return;
  for (auto* companion : companions()) companion->show();
}

int64_t corvio_desktop_next_due_ms(void) {
  auto* server = drivenServer();
  if (!server) return -1;
  if (server->eventsWaiting() || companionEventsWaiting()) return 0;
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
