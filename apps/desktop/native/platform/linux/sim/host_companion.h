#pragma once
// Something beside the live server that the host's loop drives on the main thread: a connection of
// its own to watch, the reading of what arrived on it, and the showing of what a turn changed
// (before the loop waits, and when the host asks: see corvio_desktop_show).
namespace corvio::platform::sim {

class HostCompanion {
public:
  virtual ~HostCompanion() = default;
  virtual int connectionFd() = 0;
  // Handles what has arrived so far, without waiting.
  virtual void readEvents() = 0;
  virtual bool eventsWaiting() = 0;
  virtual void show() = 0;
};

// Main thread; the companion lives as long as the process.
void addHostCompanion(HostCompanion* companion);

}  // namespace corvio::platform::sim
