// The one simulated desktop of the process.
#include "platform/linux/sim/sim_state.h"

namespace corvio::platform::sim {

Desktop& desktop() {
  // Created while the library loads, so the loading thread is the main thread.
  static Desktop* instance = new Desktop();  // never destroyed: callbacks may run during exit
  return *instance;
}

namespace {
// The one place the desktop is chosen: a live server when the substitute's setting asks for one
// and it can serve, else the simulation.
[[maybe_unused]] const bool createdAtLoad = (desktop().live = chooseLiveServer(), true);
}

void resetDesktop() {
  auto& d = desktop();
  Desktop fresh;
  fresh.mainThread = d.mainThread;
  fresh.live = d.live;
  fresh.now = d.now;
  fresh.sequence = d.sequence;
  fresh.nextSourceState = d.nextSourceState;
  fresh.nextTap = d.nextTap;
  fresh.nextMonitor = d.nextMonitor;
  std::swap(d, fresh);
  // `fresh` now holds the old state and is destroyed here, outside any callback of it.
}

}  // namespace corvio::platform::sim
