// Drawing a control window: the control is drawn with the controls' look into an image of the
// window's size; the pixels it covers become the window's shape (the rest shows the host), and the
// image is laid over the host's background inside it. One point is one pixel.
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/linux/x11/controls_windows.h"
#include "platform/main_thread.h"

namespace corvio::platform::x11 {
namespace {

// A moving knob takes this many frames of this length from one end to the other.
constexpr double kKnobSteps = 6;
constexpr double kKnobFrameSeconds = 0.02;

// The rows of pixels the drawing covers at all, as one-pixel-high runs.
std::vector<XRectangle> coveredRuns(cairo_surface_t* image) {
  std::vector<XRectangle> runs;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width;) {
      if ((row[x] >> 24) == 0) {
        ++x;
        continue;
      }
      int start = x;
      while (x < width && (row[x] >> 24) != 0) ++x;
      runs.push_back(XRectangle{static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1});
    }
  }
  return runs;
}

}  // namespace

std::string ControlWindows::lookOf(const ControlWindow& control, const View& view) const {
  std::string look = view.properties.dump();
  look += '|' + std::to_string(control.hovered) + std::to_string(control.tracking) + '|' + std::to_string(control.knob);
  return look;
}

void ControlWindows::paint(ControlWindow& control, const View& view) {
  control.look = lookOf(control, view);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, control.width, control.height);
  cairo_t* cr = cairo_create(image);
  drawing::Box box{control.frame.origin.x - control.x, control.frame.origin.y - control.y, control.frame.size.width,
                   control.frame.size.height};
  // Pressed only while the pointer that went down on the control is still over it.
  drawing::Interaction interaction{control.hovered, control.tracking && control.hovered};
  switch (control.kind) {
    case drawing::Kind::button: drawing::drawButton(cr, view, box, interaction); break;
    case drawing::Kind::focusRing: drawing::drawRing(cr, view, box); break;
    case drawing::Kind::toggle: drawing::drawSwitch(cr, view, box, interaction, control.knob); break;
    default: break;
  }
  cairo_destroy(cr);
  cairo_surface_flush(image);
  std::vector<XRectangle> runs = coveredRuns(image);
  XShapeCombineRectangles(display_, control.xid, ShapeBounding, 0, 0, runs.data(), static_cast<int>(runs.size()), ShapeSet,
                          YXBanded);
  XClearWindow(display_, control.xid);
  cairo_surface_t* target = cairo_xlib_surface_create(display_, control.xid, control.visual, control.width, control.height);
  cairo_t* onWindow = cairo_create(target);
  cairo_set_source_surface(onWindow, image, 0, 0);
  cairo_paint(onWindow);
  cairo_destroy(onWindow);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(image);
}

// The knob stands where the switch's value puts it; after a flip it travels there frame by frame,
// or jumps when the switch is not to animate (reduced motion).
void ControlWindows::moveKnob(ControlWindow& control, const View& view) {
  const double target = view.properties.value("checked", false) ? 1 : 0;
  if (control.knob < 0 || !view.properties.value("animated", true)) {
    control.knob = target;
    return;
  }
  if (control.knob == target || control.knobMoving) return;
  control.knobMoving = true;
  mainAfter(kKnobFrameSeconds, [this, key = &view, weak = control.view] {
    auto found = controls_.find(key);
    ViewPtr alive = weak.lock();
    if (found == controls_.end() || !alive || found->second.view.lock() != alive) return;
    ControlWindow& moving = found->second;
    moving.knobMoving = false;
    const double to = alive->properties.value("checked", false) ? 1 : 0;
    moving.knob += std::clamp(to - moving.knob, -1 / kKnobSteps, 1 / kKnobSteps);
    if (std::abs(moving.knob - to) < 1e-9) moving.knob = to;
  });
}

}  // namespace corvio::platform::x11
