/*
 * Builds the JSON records for rectangles and window geometry and copies finished text into a
 * caller's buffer. Non-finite numbers are refused at two points: pointerRectFields checks its
 * rectangle itself, while the geometry record is built unchecked and depends on json::tryWrite to
 * refuse it.
 */
#include "desk-cursor/pointer_output.h"

#include <cmath>
#include <cstring>

namespace corvio::desk {
namespace {

json::Value rectValue(const PointerRect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

}  // namespace

std::optional<json::Value> pointerRectFields(const PointerRect& rect) {
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
    return std::nullopt;
  }
  return rectValue(rect);
}

json::Value pointerGeometryValue(const PointerGeometry& g) {
  return {
      {"windowNumber", g.windowNumber},
      {"contentBounds", rectValue(g.contentBounds)},
      {"windowBounds", rectValue(g.windowBounds)},
      {"display", {{"id", g.display.id}, {"scaleFactor", g.display.scaleFactor}, {"bounds", rectValue(g.display.bounds)}}},
      {"foreground", g.foreground},
      {"keyWindow", g.keyWindow},
      {"visible", g.visible},
      {"accessibility", g.accessibility},
      {"listening", g.listening},
      {"humanEpoch", g.humanEpoch},
      {"monitorActive", g.monitorActive},
  };
}

std::optional<std::string> encodePointerGeometry(const PointerGeometry& geometry) {
  return json::tryWrite(pointerGeometryValue(geometry));
}

std::int32_t pointerWrite(std::optional<std::string_view> text, char* buffer, std::int32_t size) {
  // The terminating zero needs a byte too: a text of 5 bytes fits a size of 6 but not 5. Testing
  // for a size below 1 first keeps a negative size from turning into a huge unsigned number.
  if (!text || !buffer || size < 1 || text->size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(buffer, text->data(), text->size());
  buffer[text->size()] = '\0';
  return 1;
}

}  // namespace corvio::desk
