/*
 * Normalises and compares rectangles so that two measurements of one window can be matched despite
 * small rounding differences.
 */
#include "desk-cursor/pointer_geometry.h"

#include <cmath>

namespace corvio::desk {
namespace {

bool closeTo(double a, double b) { return std::fabs(a - b) < 0.1; }

}  // namespace

bool PointerRect::valid() const {
  return width > 0 && height > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(width) &&
         std::isfinite(height);
}

bool PointerRect::near(const PointerRect& other) const {
  return closeTo(x, other.x) && closeTo(y, other.y) && closeTo(width, other.width) && closeTo(height, other.height);
}

bool PointerRect::contains(PointerPoint point) const { return platform::containsPoint(rect(), {point.x, point.y}); }

bool PointerRect::contains(const PointerRect& inner) const { return platform::containsRect(rect(), inner.rect()); }

PointerRect PointerRect::from(const platform::NativeRect& native) {
  return {platform::minX(native), platform::minY(native), std::fabs(native.size.width), std::fabs(native.size.height)};
}

// The display is compared exactly: a shift of 0.05 in its bounds fails, though the same shift in
// contentBounds passes. Two identical records still do not match when their monitor was off.
bool PointerGeometry::sameLayout(const PointerGeometry& other) const {
  return windowNumber == other.windowNumber && contentBounds.near(other.contentBounds) &&
         windowBounds.near(other.windowBounds) && display == other.display && humanEpoch == other.humanEpoch &&
         monitorActive && other.monitorActive;
}

}  // namespace corvio::desk
