#pragma once
// A live window server behind the desktop model. Without one (the default), the model is the
// simulated desktop. With one, the model mirrors the server: the units of the simulated desktop
// ask it to refresh windows, displays and focus before they read them, hand it what is posted,
// and take their clock from it; delivered and human events come back through sim::travel.
#include <cstdint>
#include <optional>

#include "platform/input_events.h"
#include "platform/window_system.h"

namespace corvio::platform::sim {

class LiveServer {
public:
  virtual ~LiveServer() = default;
  // Brings the model's windows, key window, frontmost application and displays up to date.
  virtual void refresh() = 0;
  // The facts read by refresh are kept for the rest of one turn of main-thread work only.
  virtual void newTurn() = 0;
  // Before each item of main-queue work within a turn: handles what the server sent meanwhile,
  // so that an item never reads facts older than the events already received.
  virtual void beforeWork() = 0;
  // The content view of this process's window behind a host handle, or nothing.
  virtual ViewPtr viewForHandle(const void* handle) = 0;
  virtual void post(const InputEvent& event) = 0;
  // Lets go of everything the private state still holds down on the server.
  virtual void releaseState(std::int32_t state) = 0;
  virtual std::optional<NativePoint> pointer() = 0;
  virtual std::uint64_t now() = 0;
  // The connection the host's loop watches, and the reading of what arrived on it.
  virtual int connectionFd() = 0;
  virtual void readEvents() = 0;
  // Whether events already read wait to be handled (the connection will not wake the loop).
  virtual bool eventsWaiting() = 0;
};

// The live server asked for by the substitute's setting, when it can serve; else nothing.
LiveServer* chooseLiveServer();

}  // namespace corvio::platform::sim
