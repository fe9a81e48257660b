#pragma once
// The view that renders a SwitchModel into its hosting view: the platform's switch at its natural
// size, stretched about its centre to fill the requested rectangle.
#include "alert-toggle/switch_model.h"
#include "platform/controls.h"

namespace corvio::toggle {

// Small up to this height, regular above: the switch keeps proportions close to the rectangle.
inline constexpr double kSmallControlMaxHeight = 22;

platform::controls::ControlSize controlSizeFor(double height);

class NativeToggle {
public:
  // Observes the model; re-renders into hostingView on every observed change.
  NativeToggle(SwitchModel& model, platform::ViewPtr hostingView);
  NativeToggle(const NativeToggle&) = delete;
  NativeToggle& operator=(const NativeToggle&) = delete;

  void render();

private:
  SwitchModel& model_;
  platform::ViewPtr view_;
};

}  // namespace corvio::toggle
