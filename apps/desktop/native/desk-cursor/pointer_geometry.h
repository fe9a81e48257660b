#pragma once
// The geometry records of the desk cursor: rectangles, points and keys as requests carry them, and
// the window geometry the host measures with inspect and sends back as "expected".
// All coordinates are in global display space: points, origin at the top-left of the primary
// display, y growing downward.
#include <cstdint>

#include "platform/geometry.h"

namespace corvio::desk {

struct PointerPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointerPoint&, const PointerPoint&) = default;
};

struct PointerRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // Positive extent and finite components.
  bool valid() const;
  // Every component differs by less than 0.1; NaN is never near.
  bool near(const PointerRect& other) const;
  platform::NativeRect rect() const { return {{x, y}, {width, height}}; }
  // Half-open, as the native containment test counts edges.
  bool contains(PointerPoint point) const;
  // Inclusive: a rectangle equal to this one is inside.
  bool contains(const PointerRect& inner) const;

  // Normalises a negative extent through the rectangle's minimum corner.
  static PointerRect from(const platform::NativeRect& native);

  friend bool operator==(const PointerRect&, const PointerRect&) = default;
};

struct PointerKey {
  std::uint16_t code = 0;
  std::uint64_t flag = 0;
  friend bool operator==(const PointerKey&, const PointerKey&) = default;
};

struct PointerDisplay {
  std::uint32_t id = 0;
  double scaleFactor = 0;
  PointerRect bounds;
  friend bool operator==(const PointerDisplay&, const PointerDisplay&) = default;
};

struct PointerGeometry {
  std::int64_t windowNumber = 0;
  PointerRect contentBounds;
  PointerRect windowBounds;
  PointerDisplay display;
  bool foreground = false;
  bool keyWindow = false;
  bool visible = false;
  bool accessibility = false;
  bool listening = false;
  std::uint64_t humanEpoch = 0;
  bool monitorActive = false;

  // The placement the host measured still holds. Focus, visibility and permissions are checked on
  // their own, so they take no part here.
  bool sameLayout(const PointerGeometry& other) const;

  friend bool operator==(const PointerGeometry&, const PointerGeometry&) = default;
};

}  // namespace corvio::desk
