#pragma once
// The look of the substitute's controls, drawn with cairo: push buttons, focus rings and switches
// from the values their libraries keep in the views' property bags. One set of rules for every
// place that shows them: the PNG picture of a simulated window and the X11 desktop's control
// windows. Coordinates are whatever the cairo context is set up for; boxes are in its units.
#include <cairo.h>

#include <optional>

#include "platform/window_system.h"

namespace corvio::platform::drawing {

// A frame as drawn.
struct Box {
  double x, y, width, height;
};

enum class Kind { other, button, focusRing, toggle, webContent };
// What a view shows, by its class and properties.
Kind kindOf(const View& view);

// The pointer's relation to a control, for the states only a live pointer produces.
struct Interaction {
  bool hovered = false;
  bool pressed = false;
};

void drawButton(cairo_t* cr, const View& view, const Box& frame, Interaction interaction);
void drawRing(cairo_t* cr, const View& view, const Box& frame);
// knob: where the knob stands, 0 at the off end and 1 at the on end; by default where the
// switch's value puts it (a moving knob is drawn part way).
void drawSwitch(cairo_t* cr, const View& view, const Box& frame, Interaction interaction,
                std::optional<double> knob = std::nullopt);
// The web content's page, plain white.
void drawWebContent(cairo_t* cr, const Box& frame);

}  // namespace corvio::platform::drawing
