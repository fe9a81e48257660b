// Renders a simulated window to a PNG with cairo, so a person can see what the host would show:
// the web content, the crew buttons, their focus rings and the switches, at twice the point size.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/linux/control_drawing.h"
#include "platform/linux/sim_controls_state.h"
#include "platform/sim_controls_control.h"

using namespace corvio::platform;

namespace {

constexpr double kScale = 2;

using drawing::Box;

Box box(const NativeRect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

void drawView(cairo_t* cr, const ViewPtr& view) {
  if (view->hidden) return;
  Box f = box(sim::frameInContent(view));
  switch (drawing::kindOf(*view)) {
    case drawing::Kind::button: drawing::drawButton(cr, *view, f, {}); break;
    case drawing::Kind::focusRing: drawing::drawRing(cr, *view, f); break;
    case drawing::Kind::toggle: drawing::drawSwitch(cr, *view, f, {}); break;
    case drawing::Kind::webContent: drawing::drawWebContent(cr, f); break;
    case drawing::Kind::other: break;
  }
  for (const ViewPtr& child : view->subviews) drawView(cr, child);
}

}  // namespace

extern "C" int32_t corvio_sim_render_png(void* handle, const char* path) {
  ViewPtr view = viewFromHandle(handle);
  WindowPtr window = windowOf(view);
  if (!window || !window->contentView || path == nullptr) return 0;
  const ViewPtr& content = window->contentView;
  int width = static_cast<int>(std::ceil(content->frame.size.width * kScale));
  int height = static_cast<int>(std::ceil(content->frame.size.height * kScale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kScale, kScale);
  cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);  // the window's own background
  cairo_paint(cr);
  drawView(cr, content);
  cairo_destroy(cr);
  bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written ? 1 : 0;
}
