#pragma once
// The simulated desktop's process-wide state, shared by the substitute's units.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/event_services.h"
#include "platform/linux/sim/live_server.h"
#include "platform/window_system.h"

namespace corvio::platform::sim {

struct Tap {
  std::uint64_t mask = 0;
  TapCallback callback;
  bool enabled = false;
  bool inRunLoop = false;
};

struct Monitor {
  std::uint64_t mask = 0;
  MonitorHandler handler;
};

struct SourceState {
  std::set<std::uint16_t> keys;
  std::set<std::uint32_t> buttons;
};

struct Desktop {
  std::thread::id mainThread = std::this_thread::get_id();
  // The live server the model mirrors, chosen once when the library loads; none: simulated.
  LiveServer* live = nullptr;
  // main queue and clock
  std::uint64_t now = 0;
  std::uint64_t sequence = 0;
  std::deque<std::function<void()>> immediate;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> delayed;
  // window system
  std::vector<Display> displays;
  std::vector<WindowPtr> windows;  // front to back
  std::weak_ptr<Window> keyWindow;
  std::unordered_map<const void*, std::weak_ptr<View>> liveViews;
  bool listReadable = true;
  // application state
  std::optional<std::int32_t> frontmost;
  bool active = true;
  bool accessibility = true;
  bool listening = true;
  // events
  NativePoint cursor;
  bool cursorReadable = true;
  std::int32_t nextSourceState = 100;
  std::map<std::int32_t, SourceState> sources;
  std::map<TapId, std::shared_ptr<Tap>> taps;  // in creation order
  TapId nextTap = 1;
  std::map<std::uint64_t, std::shared_ptr<Monitor>> monitors;
  std::uint64_t nextMonitor = 1;
  const InputEvent* current = nullptr;
  bool withholding = false;
  std::deque<InputEvent> withheld;
  std::vector<InputEvent> posted;
  std::size_t appDelivered = 0;
  std::optional<std::int64_t> misrouteNext;
};

Desktop& desktop();
// Brings the model up to date with the live server, when there is one.
inline void refreshFromServer() {
  if (auto* live = desktop().live) live->refresh();
}
// When queued work is next due on the monotonic clock (now when work waits); nothing queued: none.
std::optional<std::uint64_t> nextDue();
// Forgets everything except the clock and the main thread.
void resetDesktop();
// Converts a rectangle between global display space and the bottom-left space (the same formula
// both ways: y' = primary display height - max y).
NativeRect flipGlobal(const NativeRect& rect);
NativePoint flipGlobal(NativePoint point);
// Sends an event on its way to the taps and the application (queued on the main queue).
void travel(const InputEvent& event);
// Records what the event presses or releases in its source state.
void trackSourceState(const InputEvent& event);

}  // namespace corvio::platform::sim
