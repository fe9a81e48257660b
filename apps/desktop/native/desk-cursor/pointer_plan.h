#pragma once
// The event plan of one action: a private source and every native event, in posting order, with
// the pause after each and the bookkeeping the operation needs (point, key, press or release).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk-cursor/pointer_geometry.h"
#include "desk-cursor/pointer_request.h"
#include "platform/input_events.h"

namespace corvio::desk {

struct PointerEvent {
  platform::InputEvent event;  // complete but for its identity stamp and timestamp
  double pause = 0;            // seconds after its confirmed delivery, before the next step
  std::optional<PointerPoint> point;
  std::optional<PointerKey> key;
  std::optional<bool> down;
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

struct PointerPlan {
  std::unique_ptr<platform::InputEventSource> source;
  std::vector<PointerEvent> events;
};

// Why an action cannot be planned; raised by pointerEvents.
class PointerFailure : public std::runtime_error {
public:
  explicit PointerFailure(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

inline constexpr std::size_t kMaxPlanEvents = 4096;

// Where a plan's private source comes from; the platform's unless a test supplies its own.
using EventSourceFactory = std::function<std::unique_ptr<platform::InputEventSource>()>;

// Builds and checks the whole plan before anything is posted; raises PointerFailure otherwise.
// The action's points are already in global display space and must lie inside viewport.
PointerPlan pointerEvents(const PointerAction& action, const PointerRect& viewport);
PointerPlan pointerEvents(const PointerAction& action, const PointerRect& viewport,
                          const EventSourceFactory& createSource);

}  // namespace corvio::desk
