// The controls' look (control_drawing.h). Buttons are capsules or circles of a light or dark
// material, or white when prominent; a focus ring is the glass rim its mask lets through; a switch
// is a green or grey track with a white knob, drawn at its natural size and stretched about its
// centre to its frame, as the hosting view scales it.
#include "platform/linux/control_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/controls.h"
#include "platform/json.h"

namespace corvio::platform::drawing {
namespace {

// Turns a view's property bag into cairo paint calls. kindOf sorts a view by class name and toggle
// style, and the draw functions do not check that kind themselves, so the caller has to pair them.
// Properties are read afresh on each call and nothing is cached; the cairo context is the only
// shared state. Buttons and switches are painted into a group first, so that fading applies to the
// finished picture. drawSwitch restores the context's settings, while the others leave their last
// source set.
struct Colour {
  double r, g, b, a;
};

void fill(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// A pointer over a control shades it a little, a press more: the states a live pointer shows.
constexpr double kHoverShade = 0.06;
constexpr double kPressShade = 0.18;

// A press replaces the hover shade instead of adding to it; 0 tells the callers to skip the
// shading fill.
double shadeOf(Interaction interaction) {
  return interaction.pressed ? kPressShade : interaction.hovered ? kHoverShade : 0;
}

// Only appends a closed outline and paints nothing, so several shapes can share one path, as
// drawRing needs. The new sub-path stops cairo from drawing a line from the previous shape to the
// first corner.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // Corners cannot overlap: a 40 by 20 box asked for radius 30 gets 10.
  radius = std::max(0.0, std::min(radius, std::min(w, h) / 2));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

double number(const json::Value& properties, const char* key, double fallback) {
  const json::Value* value = json::member(properties, key);
  std::optional<double> n = value ? json::number(*value) : std::nullopt;
  return n.value_or(fallback);
}

bool dark(const View& view) { return view.properties.value("appearance", std::string()) == controls::kAppearanceDarkAqua; }

void drawText(cairo_t* cr, const std::string& text, double centreX, double centreY) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // Centres the ink, not the baseline: with height 10, y_bearing -10 and centreY 20 the baseline
  // lands at 25 and the ink spans 15 to 25.
  cairo_move_to(cr, centreX - extents.width / 2 - extents.x_bearing, centreY - extents.height / 2 - extents.y_bearing);
  cairo_show_text(cr, text.c_str());
}

// A symbol image stands in as a small ring with a dot: the substitute has no symbol font.
void drawSymbol(cairo_t* cr, double centreX, double centreY) {
  // Showing text leaves a current point behind, which the arc would otherwise join to the ring
  // with a line.
  cairo_new_path(cr);
  cairo_arc(cr, centreX, centreY, 6, 0, 2 * M_PI);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_arc(cr, centreX, centreY, 2, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

Kind kindOf(const View& view) {
  if (view.className == "AgentButton") return Kind::button;
  if (view.className == "AgentFocusRing") return Kind::focusRing;
  // Switches are recognised by style whatever their class, unless one of the two class names above
  // matched first.
  if (view.properties.value("toggleStyle", std::string()) == "switch") return Kind::toggle;
  if (view.className == "RenderWidgetHostViewCocoa") return Kind::webContent;
  return Kind::other;
}

void drawButton(cairo_t* cr, const View& view, const Box& f, Interaction interaction) {
  const json::Value& p = view.properties;
  bool prominent = number(p, "tintProminence", 1) == 2;
  bool enabled = p.value("enabled", true);
  // The overlapping fill, border and label are faded together at the end; fading each one
  // separately would let the fill show through the others.
  cairo_push_group(cr);
  roundedRect(cr, f.x, f.y, f.width, f.height, std::min(f.width, f.height) / 2);
  fill(cr, prominent ? Colour{1, 1, 1, 1} : dark(view) ? Colour{0.26, 0.26, 0.28, 0.92} : Colour{0.88, 0.88, 0.9, 0.92});
  cairo_fill_preserve(cr);
  // A disabled button shows no pointer states: it takes no clicks.
  if (double shade = enabled ? shadeOf(interaction) : 0; shade > 0) {
    fill(cr, dark(view) ? Colour{1, 1, 1, shade} : Colour{0, 0, 0, shade});
    cairo_fill_preserve(cr);
  }
  fill(cr, Colour{0, 0, 0, 0.18});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  fill(cr, prominent ? Colour{10 / 255.0, 10 / 255.0, 10 / 255.0, 1} : dark(view) ? Colour{1, 1, 1, 1} : Colour{0, 0, 0, 0.85});
  std::string title = p.value("title", std::string());
  // Only the presence of a string counts; the name does not change the drawing.
  bool symbol = p.contains("imageName") && p["imageName"].is_string();
  double centreY = f.y + f.height / 2;
  if (title.empty()) {
    if (symbol) drawSymbol(cr, f.x + f.width / 2, centreY);
  } else {
    drawText(cr, title, f.x + f.width / 2 - (symbol ? 9 : 0), centreY);
    if (symbol) {
      cairo_text_extents_t extents;
      // Measures with the font drawText has just set, so it must follow that call.
      cairo_text_extents(cr, title.c_str(), &extents);
      // With a centre of 50 and a title 40 wide, the text spans 21 to 61 and the ring is centred
      // at 71.
      drawSymbol(cr, f.x + f.width / 2 + extents.width / 2 + 1, centreY);
    }
  }
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, enabled ? 1 : 0.45);
}

// The ring shows only what its rim mask lets through: the even-odd path of the mask.
void drawRing(cairo_t* cr, const View& view, const Box& f) {
  const json::Value* mask = json::member(view.properties, "rimMask");
  const json::Value* path = mask ? json::member(*mask, "path") : nullptr;
  if (!path || !path->is_array()) return;
  cairo_new_path(cr);
  for (const json::Value& shape : *path) {
    const json::Value* rect = json::member(shape, "rect");
    if (!rect) continue;
    const json::Value& r = *rect;
    // Mask rectangles are relative to the frame's origin.
    roundedRect(cr, f.x + number(r, "x", 0), f.y + number(r, "y", 0), number(r, "width", 0), number(r, "height", 0),
                number(shape, "cornerRadius", 0));
  }
  // All shapes must be filled as one path: where two nested shapes overlap the count is even and
  // stays unpainted, leaving just the rim between them.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  fill(cr, dark(view) ? Colour{0.45, 0.7, 1, 1} : Colour{0.1, 0.45, 1, 1});
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void drawSwitch(cairo_t* cr, const View& view, const Box& f, Interaction interaction, std::optional<double> knob) {
  const json::Value& p = view.properties;
  const json::Value* natural = json::member(p, "naturalSize");
  const json::Value* scale = json::member(p, "scale");
  if (!natural || !scale) return;
  double w = number(*natural, "width", 0);
  double h = number(*natural, "height", 0);
  bool on = p.value("checked", false);
  bool disabled = p.value("disabled", false);
  // The knob may stand part way, but the track colour below still follows the checked value.
  double position = std::clamp(knob.value_or(on ? 1 : 0), 0.0, 1.0);
  double alpha = number(p, "alphaValue", 1) * (disabled ? 0.5 : 1);
  cairo_save(cr);
  cairo_rectangle(cr, f.x, f.y, f.width, f.height);
  cairo_clip(cr);
  // With the origin at the centre, scaling keeps the switch centred: a 40 wide track at scale 0.5
  // covers 20 units around the frame's middle.
  cairo_translate(cr, f.x + f.width / 2, f.y + f.height / 2);
  cairo_scale(cr, number(*scale, "x", 1), number(*scale, "y", 1));
  cairo_push_group(cr);
  roundedRect(cr, -w / 2, -h / 2, w, h, h / 2);
  fill(cr, on ? Colour{0.2, 0.78, 0.35, 1} : p.value("colorScheme", std::string()) == "dark" ? Colour{0.35, 0.35, 0.37, 1}
                                                                                              : Colour{0.8, 0.8, 0.82, 1});
  cairo_fill_preserve(cr);
  if (double shade = disabled ? 0 : shadeOf(interaction); shade > 0) {
    fill(cr, Colour{0, 0, 0, shade});
    cairo_fill(cr);
  }
  // Without a shade fill the track's outline is still the current path and would be filled white
  // with the knob.
  cairo_new_path(cr);
  double radius = h / 2 - 2;
  double travel = w - h;
  // For a 40 by 24 track the travel is 16, so the knob's centre runs from -8 through 0 to 8, with
  // a margin of 2 around it.
  cairo_arc(cr, -w / 2 + h / 2 + travel * position, 0, radius, 0, 2 * M_PI);
  fill(cr, Colour{1, 1, 1, 1});
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

void drawWebContent(cairo_t* cr, const Box& f) {
  fill(cr, Colour{1, 1, 1, 1});
  cairo_rectangle(cr, f.x, f.y, f.width, f.height);
  cairo_fill(cr);
}

}  // namespace corvio::platform::drawing
