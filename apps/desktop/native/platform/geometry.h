#pragma once
// Points and rectangles of the window system. Which space a value is in (the window system's
// bottom-left space, global display space, window or view coordinates) is said where it is used.
#include <cmath>

namespace corvio::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  // Half-open, as the window system's point-in-rectangle test counts edges: the far edges are out.
  bool contains(Point p) const {
    return width > 0 && height > 0 && p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  // Inclusive, as the window system's rectangle containment counts edges.
  bool containsRect(const Rect& r) const {
    return r.width > 0 && r.height > 0 && width > 0 && height > 0 && r.x >= x && r.y >= y &&
           r.maxX() <= maxX() && r.maxY() <= maxY();
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace corvio::platform
