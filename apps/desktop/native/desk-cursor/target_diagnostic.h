#pragma once
// The target diagnostic of an operation: every fact the target checks looked at, and why the last
// check failed. The checks run several times per event (step, authorize, tap and application
// dispatch), and the diagnostic is only read when a result is written, so it is recorded here as
// plain values and becomes JSON only then. All texts it holds (phase, branches) are static.
#include <cstdint>
#include <optional>
#include <string_view>

#include "desk-cursor/pointer_geometry.h"
#include "platform/json.h"

namespace corvio::desk {

// Every check the diagnostic names; target_diagnostic.cpp holds their JSON keys, in this order.
enum class TargetCheck : std::uint8_t {
  notEnded,
  handlePresent,
  rendererPresent,
  windowPresent,
  rendererWindowMatches,
  rendererVisible,
  layoutMatches,
  windowMatches,
  contentMatches,
  windowBoundsMatch,
  displayMatches,
  humanEpochMatches,
  monitorActive,
  expectedMonitorActive,
  foreground,
  keyWindow,
  visible,
  accessibility,
  listening,
  hostRendererMatches,
  rendererBoundsMatch,
  topmostWindowMatches,
  pointInViewport,
  nativeHitPresent,
  nativeHitMatches,
  responderIsView,
  responderMatches,
  permitAllowed,
  pendingEmpty,
  deliverySettled,
  beforePostAllowed,
  notHalted,
  notFinished,
  awaitingPermitEmpty,
  eventAvailable,
  applicationWindowMatches,
  count  // not a check
};

// The checks recorded so far; a check recorded again keeps its latest result.
class TargetCheckSet {
public:
  void set(TargetCheck check, bool passed);
  json::Value value() const;

private:
  static_assert(static_cast<int>(TargetCheck::count) <= 64);
  std::uint64_t present_ = 0;
  std::uint64_t passed_ = 0;
};

// What the window list walk saw of the last window it checked; each field only once looked at.
struct WindowMetadata {
  std::optional<bool> alphaPresent;
  std::optional<bool> alphaFinite;
  std::optional<bool> boundsPresent;
  std::optional<bool> boundsValid;
  std::optional<bool> windowNumberPresent;
  std::optional<bool> ownerPIDPresent;
};

// How the window list routes a point: the first opaque window covering it and the walk there.
struct WindowRouting {
  std::string_view branch = "list_unavailable";
  bool listAvailable = false;
  std::optional<std::size_t> listCount;
  std::optional<bool> listWithinBound;
  std::int64_t checkedCount = 0;
  std::int64_t transparentSkipped = 0;
  std::optional<WindowMetadata> metadata;
  std::optional<PointerRect> firstCoveringBounds;
  std::optional<bool> firstCoveringWindowMatches;
  std::optional<bool> firstCoveringPIDMatches;
  std::optional<std::int64_t> firstCoveringLayer;

  json::Value value() const;
};

// The host window and renderer placement the layout check compared.
struct TargetGeometry {
  PointerRect expectedContent;
  PointerRect actualContent;
  PointerRect expectedWindow;
  PointerRect actualWindow;
  PointerRect viewport;
  std::optional<PointerRect> renderer;

  json::Value value() const;
};

struct TargetDiagnostic {
  std::string_view phase;
  std::string_view branch = "checking";
  std::optional<std::int64_t> eventIndex;
  std::int64_t postedEvents = 0;
  std::int64_t deliveredEvents = 0;
  bool hasPointerPoint = false;
  TargetCheckSet checks;
  std::optional<TargetGeometry> geometry;
  std::optional<WindowRouting> routing;

  json::Value value(std::string_view requestId) const;
};

}  // namespace corvio::desk
