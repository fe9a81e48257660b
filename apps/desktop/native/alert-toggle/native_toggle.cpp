/*
 * Turns the state of a switch model into properties on its hosting view. Construction writes the
 * fixed properties and subscribes to the model, after which each observed change writes the
 * variable ones again.
 */
#include "alert-toggle/native_toggle.h"

namespace corvio::toggle {

namespace controls = platform::controls;

controls::ControlSize controlSizeFor(double height) {
  return height <= kSmallControlMaxHeight ? controls::ControlSize::small : controls::ControlSize::regular;
}

NativeToggle::NativeToggle(SwitchModel& model, platform::ViewPtr hostingView)
    : model_(model), view_(std::move(hostingView)) {
  json::Value& p = view_->properties;
  p["toggleStyle"] = "switch";
  p["label"] = "";
  p["labelsHidden"] = true;
  p["tint"] = "green";
  p["focusable"] = false;
  p["accessibilityHidden"] = true;
  p["renderCount"] = 0;
  model_.observe([this] { render(); });
}

// Storing a new natural size notifies the observer, so this method re-enters itself once; the
// nested call measures the same size and stops there. The divisions below are sound because the
// model keeps only positive sizes. A 64 by 22 rectangle over a 32 by 18 switch gives scales of 2
// and about 1.22.
void NativeToggle::render() {
  controls::ControlSize size = controlSizeFor(model_.height());
  // Measuring while rendering: a changed natural size is stored, which renders again.
  model_.measured(controls::naturalSwitchSize(size));
  Size intrinsic = model_.intrinsicSize();
  json::Value& p = view_->properties;
  p["checked"] = model_.checked();
  p["disabled"] = !model_.enabled();
  p["controlSize"] = size == controls::ControlSize::small ? "small" : "regular";
  p["colorScheme"] = model_.dark() ? "dark" : "light";
  p["animated"] = !model_.reduceMotion();
  p["naturalSize"] = {{"width", intrinsic.width}, {"height", intrinsic.height}};
  p["scale"] = {{"x", model_.width() / intrinsic.width}, {"y", model_.height() / intrinsic.height}};
  p["frame"] = {{"width", model_.width()}, {"height", model_.height()}};
  p["renderCount"] = p["renderCount"].get<std::int64_t>() + 1;
}

}  // namespace corvio::toggle
