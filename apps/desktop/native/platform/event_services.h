#pragma once
// Input event services: native events, their source states, posting at the hardware level,
// session event taps and application-level event monitors.
//
// Path of an event: posting (or human input) updates the source state's keys and buttons and the
// cursor, then the event travels to the main run loop, where every enabled session tap whose mask
// holds its kind sees it first and may drop it; then, when it is aimed at a window of this
// process, the application's monitors see it in order and may drop it. In the Linux substitute
// the travel is one item on the main queue (see platform/main_thread.h), which tests may withhold.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/input_events.h"
#include "platform/window_system.h"

namespace corvio::platform {

// Kinds a tap callback receives when the platform disabled the tap.
inline constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kTapDisabledByUserInput = 0xFFFFFFFF;

// --- source states ---
// Forgets a private state and what it held down (the event factory hands out the identifiers).
void releaseSourceState(std::int32_t state);
bool sourceKeyDown(std::int32_t state, std::uint16_t code);
bool sourceButtonDown(std::int32_t state, std::uint32_t button);

// --- posting ---
// Posts at the hardware level, as if the input came from a device.
void postEvent(const InputEvent& event);
// The pointer location of a fresh event, in global display space; nothing when unreadable.
std::optional<NativePoint> currentPointerLocation();

// --- session taps ---
enum class TapVerdict { pass, drop };
using TapCallback = std::function<TapVerdict(std::uint32_t kind, InputEvent& event)>;
using TapId = std::uint64_t;
// A filtering tap at the head of the session's queue for the kinds in mask; 0 when it cannot be
// created (no input-listening permission or no accessibility trust). It starts disabled and out
// of any run loop.
TapId createSessionTap(std::uint64_t mask, TapCallback callback);
// Creates the tap's run-loop source and adds it to the main run loop; false when it cannot.
bool addTapToMainRunLoop(TapId tap);
void removeTapFromMainRunLoop(TapId tap);
void enableTap(TapId tap, bool enabled);
bool tapEnabled(TapId tap);
// Invalidates and forgets the tap. Safe from inside its own callback: it stops being called.
void invalidateTap(TapId tap);

// --- application monitors ---
struct ApplicationEvent {
  const InputEvent* native = nullptr;  // may be absent
  WindowPtr window;                     // may be absent
};
// Returns true to pass the event on, false to drop it.
using MonitorHandler = std::function<bool(const ApplicationEvent&)>;

// An installed application-level monitor; destroying it removes the monitor.
class EventMonitor {
public:
  explicit EventMonitor(std::uint64_t token) : token_(token) {}
  ~EventMonitor();
  EventMonitor(const EventMonitor&) = delete;
  EventMonitor& operator=(const EventMonitor&) = delete;

private:
  std::uint64_t token_;
};

// An application-level monitor for the kinds in mask; null when it cannot be added.
std::shared_ptr<EventMonitor> addLocalMonitor(std::uint64_t mask, MonitorHandler handler);
// The native event the application is handling now, or null.
const InputEvent* currentApplicationEvent();

}  // namespace corvio::platform
