/*
 * Builds the JSON request from nested helpers: requestJson embeds geometryJson, and both take
 * their rectangles from rectJson. Each call returns a new value, so an edit in one test does not
 * reach another.
 */
#pragma once
// A well-formed request document that tests edit one member at a time.
#include <string>

#include "platform/json.h"

namespace corvio::desk::testing {

inline json::Value rectJson(double x, double y, double width, double height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The window starts 28 above its content and is 28 taller (92 + 628 = 120 + 600), so both end at
// the same bottom edge.
inline json::Value geometryJson() {
  return {
      {"windowNumber", 42},
      {"contentBounds", rectJson(100, 120, 800, 600)},
      {"windowBounds", rectJson(100, 92, 800, 628)},
      {"display", {{"id", 1}, {"scaleFactor", 2}, {"bounds", rectJson(0, 0, 1440, 900)}}},
      {"foreground", true},
      {"keyWindow", true},
      {"visible", true},
      {"accessibility", true},
      {"listening", true},
      {"humanEpoch", 7},
      {"monitorActive", true},
  };
}

// The viewport equals contentBounds, so widening it by any amount takes it outside the content.
inline json::Value requestJson() {
  return {
      {"id", "op-1"},
      {"tag", "1000"},
      {"viewport", rectJson(100, 120, 800, 600)},
      {"expected", geometryJson()},
      {"action", {{"type", "click"}, {"x", 200.5}, {"y", 300}, {"button", 0}, {"count", 1}}},
  };
}

inline std::string text(const json::Value& value) { return json::write(value); }

}  // namespace corvio::desk::testing
