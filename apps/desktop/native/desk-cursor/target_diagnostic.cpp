/*
 * Renders the recorded check results, geometry and window routing as JSON objects.
 * TargetDiagnostic::value is the entry point and calls the value methods of the check set, the
 * geometry and the routing. Optional parts are left out when nothing was recorded, so a missing
 * key means that the fact was not looked at. The names of the checks come from a table indexed by
 * the enum's number, so the table and the enum have to change together.
 */
#include "desk-cursor/target_diagnostic.h"

#include <array>

#include "desk-cursor/pointer_output.h"

namespace corvio::desk {
namespace {

// In TargetCheck's order.
constexpr std::array<std::string_view, static_cast<std::size_t>(TargetCheck::count)> kCheckNames{
    "notEnded",
    "handlePresent",
    "rendererPresent",
    "windowPresent",
    "rendererWindowMatches",
    "rendererVisible",
    "layoutMatches",
    "windowMatches",
    "contentMatches",
    "windowBoundsMatch",
    "displayMatches",
    "humanEpochMatches",
    "monitorActive",
    "expectedMonitorActive",
    "foreground",
    "keyWindow",
    "visible",
    "accessibility",
    "listening",
    "hostRendererMatches",
    "rendererBoundsMatch",
    "topmostWindowMatches",
    "pointInViewport",
    "nativeHitPresent",
    "nativeHitMatches",
    "responderIsView",
    "responderMatches",
    "permitAllowed",
    "pendingEmpty",
    "deliverySettled",
    "beforePostAllowed",
    "notHalted",
    "notFinished",
    "awaitingPermitEmpty",
    "eventAvailable",
    "applicationWindowMatches",
};

// The enum's number is the shift: notEnded is bit 0 and layoutMatches, the seventh entry, is bit
// 6. The header's static_assert keeps the shift below 64.
std::uint64_t bit(TargetCheck check) { return std::uint64_t{1} << static_cast<unsigned>(check); }

// A rectangle without fields still gets its key, with an empty object, so the five fixed
// rectangles of the geometry are present in the output whatever they hold.
json::Value rectOrEmpty(const PointerRect& rect) { return pointerRectFields(rect).value_or(json::Value::object()); }


json::Value metadataValue(const WindowMetadata& metadata) {
  json::Value value = json::Value::object();
  json::putIfPresent(value, "alphaPresent", metadata.alphaPresent);
  json::putIfPresent(value, "alphaFinite", metadata.alphaFinite);
  json::putIfPresent(value, "boundsPresent", metadata.boundsPresent);
  json::putIfPresent(value, "boundsValid", metadata.boundsValid);
  json::putIfPresent(value, "windowNumberPresent", metadata.windowNumberPresent);
  json::putIfPresent(value, "ownerPIDPresent", metadata.ownerPIDPresent);
  return value;
}

}  // namespace

void TargetCheckSet::set(TargetCheck check, bool passed) {
  // A bit in present_ is not cleared again, which tells a failed check from one that was not
  // recorded. A false layoutMatches sets bit 6 here and clears it in passed_, also when an earlier
  // call had passed it.
  present_ |= bit(check);
  passed_ = passed ? passed_ | bit(check) : passed_ & ~bit(check);
}

json::Value TargetCheckSet::value() const {
  json::Value value = json::Value::object();
  for (std::size_t i = 0; i < kCheckNames.size(); ++i) {
    auto check = static_cast<TargetCheck>(i);
    if (present_ & bit(check)) value[std::string(kCheckNames[i])] = (passed_ & bit(check)) != 0;
  }
  return value;
}

json::Value WindowRouting::value() const {
  json::Value value{{"branch", branch}, {"listAvailable", listAvailable}, {"checkedCount", checkedCount},
                    {"transparentSkipped", transparentSkipped}};
  if (listCount) value["listCount"] = *listCount;
  json::putIfPresent(value, "listWithinBound", listWithinBound);
  if (metadata) value["metadata"] = metadataValue(*metadata);
  if (firstCoveringBounds) {
    // Unlike the fixed rectangles of the geometry, bounds without fields leave the key out
    // altogether.
    if (auto fields = pointerRectFields(*firstCoveringBounds)) value["firstCoveringBounds"] = *fields;
  }
  json::putIfPresent(value, "firstCoveringWindowMatches", firstCoveringWindowMatches);
  json::putIfPresent(value, "firstCoveringPIDMatches", firstCoveringPIDMatches);
  if (firstCoveringLayer) value["firstCoveringLayer"] = *firstCoveringLayer;
  return value;
}

json::Value TargetGeometry::value() const {
  json::Value value{{"expectedContent", rectOrEmpty(expectedContent)},
                    {"actualContent", rectOrEmpty(actualContent)},
                    {"expectedWindow", rectOrEmpty(expectedWindow)},
                    {"actualWindow", rectOrEmpty(actualWindow)},
                    {"viewport", rectOrEmpty(viewport)}};
  if (renderer) {
    if (auto fields = pointerRectFields(*renderer)) value["renderer"] = *fields;
  }
  return value;
}

json::Value TargetDiagnostic::value(std::string_view requestId) const {
  json::Value value{{"requestId", requestId},
                    {"phase", phase},
                    {"branch", branch},
                    {"checks", checks.value()},
                    {"postedEvents", postedEvents},
                    {"deliveredEvents", deliveredEvents},
                    {"hasPointerPoint", hasPointerPoint}};
  // Index 0 is a real event, so the optional itself is tested and a missing key means that no
  // index was recorded.
  if (eventIndex) value["eventIndex"] = *eventIndex;
  if (geometry) value["geometry"] = geometry->value();
  if (routing) value["routing"] = routing->value();
  return value;
}

}  // namespace corvio::desk
