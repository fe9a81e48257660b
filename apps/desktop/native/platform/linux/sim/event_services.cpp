// The simulated event services: source states, posting, session taps, application monitors.
#include <unistd.h>

#include "platform/app_state.h"
#include "platform/event_services.h"
#include "platform/linux/sim/sim_state.h"
#include "platform/main_thread.h"

namespace corvio::platform {

namespace {
using Type = InputEventType;

// Carries input events from posting to the application's monitors on the simulated desktop.
// postEvent records an event, updates the source state and, without a live server, calls travel,
// which sets the event aside or queues deliver on the main queue. There deliver offers it to the
// session taps, picks the target window and then runs the local monitors. All steps share the
// state in sim::desktop(), so key and button queries answer at once while delivery follows later.
// With a live server, posting and pointer reads go to that server.
std::uint32_t eventKind(const InputEvent& event) { return static_cast<std::uint32_t>(event.type); }

// Scroll events count as pointer events because they are routed by location, though
// trackSourceState does not let them move the cursor.
bool isPointerEvent(const InputEvent& event) {
  switch (event.type) {
    case Type::leftMouseDown: case Type::leftMouseUp: case Type::rightMouseDown: case Type::rightMouseUp:
    case Type::mouseMoved: case Type::leftMouseDragged: case Type::rightMouseDragged: case Type::scrollWheel:
    case Type::otherMouseDown: case Type::otherMouseUp: case Type::otherMouseDragged:
      return true;
    default:
      return false;
  }
}

// The window of this process that the application would receive the event in, or nothing when
// the event does not reach this application at all.
std::optional<WindowPtr> applicationTarget(const InputEvent& event) {
  sim::refreshFromServer();
  auto& d = sim::desktop();
  // A one-shot override: it is cleared on use and skips the frontmost, visibility and ownership
  // checks. An event dropped by a tap never gets here and leaves it in place.
  if (d.misrouteNext) {
    auto number = *d.misrouteNext;
    d.misrouteNext.reset();
    return windowWithNumber(number);
  }
  const auto self = currentProcessId();
  if (!isPointerEvent(event)) {
    if (d.frontmost != self) return std::nullopt;
    // Without a key window this is still a filled optional, holding a null window, so deliver goes
    // on to the monitors.
    return d.keyWindow.lock();
  }
  // Event locations count y from the top and window frames from the bottom. On a display 900 high,
  // y 120 becomes 780, which lies inside a host window spanning 200 to 800.
  NativePoint screen = sim::flipGlobal(event.location);
  for (const auto& window : d.windows) {
    if (!window->visible || window->miniaturized || window->alpha <= 0) continue;
    if (containsPoint(window->frame, screen)) {
      // The first window in the list that holds the point decides. If it belongs to another
      // process the search ends, because that window covers whatever comes after it.
      if (window->ownerPid != self) return std::nullopt;
      return window;
    }
  }
  return std::nullopt;
}

void deliver(InputEvent event) {
  auto& d = sim::desktop();
  // Callbacks may add or invalidate taps, which would disturb a loop over the map itself. Walking
  // a copy of the ids and looking each one up again skips removed taps and leaves new ones for the
  // next event.
  std::vector<TapId> taps;
  for (const auto& entry : d.taps) taps.push_back(entry.first);
  for (auto id : taps) {
    auto found = d.taps.find(id);
    if (found == d.taps.end()) continue;
    std::shared_ptr<sim::Tap> tap = found->second;  // kept alive while its callback runs
    if (!tap->enabled || !tap->inRunLoop || !inMask(tap->mask, eventKind(event))) continue;
    // A drop ends everything: later taps, the monitors and the delivered count are not reached.
    if (tap->callback(eventKind(event), event) == TapVerdict::drop) return;
  }
  auto window = applicationTarget(event);
  if (!window) return;
  std::vector<std::uint64_t> tokens;
  for (const auto& entry : d.monitors) tokens.push_back(entry.first);
  // A handler may run the main queue and so deliver another event inside this one. Putting the
  // outer pointer back keeps currentApplicationEvent right for the outer handler, and leaves no
  // pointer to this local event behind.
  const InputEvent* outer = d.current;
  d.current = &event;
  bool passed = true;
  for (auto token : tokens) {
    auto found = d.monitors.find(token);
    if (found == d.monitors.end()) continue;
    std::shared_ptr<sim::Monitor> monitor = found->second;
    if (!inMask(monitor->mask, eventKind(event))) continue;
    // A handler that returns false swallows the event, so later monitors miss it and it is not
    // counted. An event that no monitor's mask matches still counts as delivered.
    if (!monitor->handler(ApplicationEvent{&event, *window})) {
      passed = false;
      break;
    }
  }
  d.current = outer;
  if (passed) ++d.appDelivered;
}
}  // namespace

namespace sim {

// The flip is its own inverse, so it serves both directions. The new y comes from the rectangle's
// far edge: on a height of 900, y 200 with height 600 gives 100, and 100 gives 200 again. Without
// displays the height is taken as 0.
NativeRect flipGlobal(const NativeRect& rect) {
  const auto& all = desktop().displays;
  double primaryHeight = all.empty() ? 0 : maxY(all.front().bounds);
  return NativeRect{{minX(rect), primaryHeight - maxY(rect)}, {maxX(rect) - minX(rect), maxY(rect) - minY(rect)}};
}

NativePoint flipGlobal(NativePoint point) {
  const auto& all = desktop().displays;
  double primaryHeight = all.empty() ? 0 : maxY(all.front().bounds);
  return NativePoint{point.x, primaryHeight - point.y};
}

void trackSourceState(const InputEvent& event) {
  // Indexing creates the entry on first use, so a source state needs no setup.
  auto& state = desktop().sources[static_cast<std::int32_t>(event.sourceStateId)];
  auto code = static_cast<std::uint16_t>(event.keyCode);
  auto button = static_cast<std::uint32_t>(event.buttonNumber);
  switch (event.type) {
    case Type::keyDown: state.keys.insert(code); break;
    case Type::keyUp: state.keys.erase(code); break;
    case Type::flagsChanged: {
      auto flag = modifier::ofKey(code);
      // These events do not say whether the key went down or up. A known modifier is read from its
      // flag bit; for another code each event toggles the key, down on the first and up on the
      // second.
      bool down = flag != 0 ? (event.flags & flag) != 0 : !state.keys.contains(code);
      if (down) state.keys.insert(code);
      else state.keys.erase(code);
      break;
    }
    case Type::leftMouseDown: case Type::rightMouseDown: case Type::otherMouseDown: state.buttons.insert(button); break;
    case Type::leftMouseUp: case Type::rightMouseUp: case Type::otherMouseUp: state.buttons.erase(button); break;
    default: break;
  }
  if (isPointerEvent(event) && event.type != Type::scrollWheel) desktop().cursor = event.location;
}

void travel(const InputEvent& event) {
  auto& d = desktop();
  if (d.withholding) {
    d.withheld.push_back(event);
    return;
  }
  // The lambda holds its own copy, since the caller's event may be gone when the queue runs.
  mainAsync([event] { deliver(event); });
}

}  // namespace sim


// The HID state stands for the hardware and is left alone. For other states the live server lets
// go first, then the local record is dropped.
void releaseSourceState(std::int32_t state) {
  if (auto* live = sim::desktop().live; live && state != hidSystemStateId) live->releaseState(state);
  if (state != hidSystemStateId) sim::desktop().sources.erase(state);
}

// Uses find rather than indexing, so asking about an unknown state answers false without creating
// it.
bool sourceKeyDown(std::int32_t state, std::uint16_t code) {
  const auto& sources = sim::desktop().sources;
  auto found = sources.find(state);
  return found != sources.end() && found->second.keys.contains(code);
}

bool sourceButtonDown(std::int32_t state, std::uint32_t button) {
  const auto& sources = sim::desktop().sources;
  auto found = sources.find(state);
  return found != sources.end() && found->second.buttons.contains(button);
}

void postEvent(const InputEvent& event) {
  auto& d = sim::desktop();
  d.posted.push_back(event);
  sim::trackSourceState(event);
  // A live server sends the event on its way once it has seen it come back.
  if (d.live) d.live->post(event);
  else sim::travel(event);
}

std::optional<NativePoint> currentPointerLocation() {
  const auto& d = sim::desktop();
  if (d.live) return d.live->pointer();
  // The readable switch affects only the simulation; a live server has already answered above.
  if (!d.cursorReadable) return std::nullopt;
  return d.cursor;
}

// Returns 0 when either permission is off or the callback is empty. A tap receives events only
// while it is both enabled and in the run loop.
TapId createSessionTap(std::uint64_t mask, TapCallback callback) {
  auto& d = sim::desktop();
  if (!d.listening || !d.accessibility || !callback) return 0;
  auto tap = std::make_shared<sim::Tap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  auto id = d.nextTap++;
  d.taps.emplace(id, std::move(tap));
  return id;
}

namespace {
// The pointer is borrowed and dies with the map entry, so use it at once and do not keep it across
// a callback.
sim::Tap* findTap(TapId id) {
  auto& taps = sim::desktop().taps;
  auto found = taps.find(id);
  return found == taps.end() ? nullptr : found->second.get();
}
}  // namespace

bool addTapToMainRunLoop(TapId id) {
  auto* tap = findTap(id);
  if (tap) tap->inRunLoop = true;
  return tap != nullptr;
}

void removeTapFromMainRunLoop(TapId id) {
  if (auto* tap = findTap(id)) tap->inRunLoop = false;
}

void enableTap(TapId id, bool enabled) {
  if (auto* tap = findTap(id)) tap->enabled = enabled;
}

bool tapEnabled(TapId id) {
  auto* tap = findTap(id);
  return tap && tap->enabled;
}

// Drops only the registry's share; a callback in progress finishes on the one deliver holds.
void invalidateTap(TapId id) { sim::desktop().taps.erase(id); }

// The returned object is the registration: when its last owner lets go, the monitor is removed. An
// empty handler gives null.
std::shared_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, MonitorHandler handler) {
  if (!handler) return nullptr;
  auto& d = sim::desktop();
  auto monitor = std::make_shared<sim::Monitor>();
  monitor->mask = mask;
  monitor->handler = std::move(handler);
  auto token = d.nextMonitor++;
  d.monitors.emplace(token, std::move(monitor));
  return std::make_shared<EventMonitor>(token);
}

// The registry entry goes at once; a handler running now finishes on its own copy.
EventMonitor::~EventMonitor() { sim::desktop().monitors.erase(token_); }

// Points at deliver's own copy while monitors run, so it must not be kept after the handler
// returns.
const InputEvent* currentApplicationEvent() { return sim::desktop().current; }

std::int32_t currentProcessId() {
  static const auto pid = static_cast<std::int32_t>(::getpid());  // asked per event: no system call each time
  return pid;
}
std::optional<std::int32_t> frontmostApplicationPid() {
  sim::refreshFromServer();
  return sim::desktop().frontmost;
}
bool applicationIsActive() {
  sim::refreshFromServer();
  return sim::desktop().active;
}
bool accessibilityTrusted() { return sim::desktop().accessibility; }
bool inputListeningAllowed() { return sim::desktop().listening; }

}  // namespace corvio::platform
