#pragma once
// Native geometry of the window and event services: points and rectangles in points, with the
// containment rules the window system applies (points half-open, rectangles inclusive).
#include <algorithm>

namespace corvio::platform {

struct NativePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const NativePoint&, const NativePoint&) = default;
};

struct NativeSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const NativeSize&, const NativeSize&) = default;
};

// A rectangle may carry a negative extent; the min/max accessors normalise it as the platform does.
struct NativeRect {
  NativePoint origin;
  NativeSize size;
  friend bool operator==(const NativeRect&, const NativeRect&) = default;
};

inline double minX(const NativeRect& r) { return std::min(r.origin.x, r.origin.x + r.size.width); }
inline double maxX(const NativeRect& r) { return std::max(r.origin.x, r.origin.x + r.size.width); }
inline double minY(const NativeRect& r) { return std::min(r.origin.y, r.origin.y + r.size.height); }
inline double maxY(const NativeRect& r) { return std::max(r.origin.y, r.origin.y + r.size.height); }

// Half-open: a point on the maximum edge lies outside. NaN anywhere yields false.
inline bool containsPoint(const NativeRect& r, NativePoint p) {
  return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

// Inclusive: an inner rectangle may touch every edge. Empty or NaN rectangles are never contained.
inline bool containsRect(const NativeRect& outer, const NativeRect& inner) {
  bool innerEmpty = !(maxX(inner) > minX(inner)) || !(maxY(inner) > minY(inner));
  if (innerEmpty) return false;
  return minX(inner) >= minX(outer) && maxX(inner) <= maxX(outer) && minY(inner) >= minY(outer) &&
         maxY(inner) <= maxY(outer);
}

}  // namespace corvio::platform
