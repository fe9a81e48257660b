#include "alert-toggle/switch_model.h"

#include <cmath>

namespace corvio::toggle {

void SwitchModel::applyUpdate(const SwitchUpdate& update) {
  set(width_, update.width);
  set(height_, update.height);
  set(dark_, update.dark);
  set(reduceMotion_, update.reduceMotion);
  if (pendingValue_) {
    if (update.disabled) {
      // The host has seen the flip and is working on it: keep showing the user's value.
      observedPending_ = true;
      return;
    }
    // An update sent before the host saw the flip would undo it.
    if (!observedPending_ && update.checked != *pendingValue_) return;
    pendingValue_.reset();
  }
  set(checked_, update.checked);
  set(enabled_, !update.disabled);
}

void SwitchModel::userFlip(bool value) {
  if (!enabled_ || value == checked_) return;
  set(checked_, value);
  pendingValue_ = value;
  observedPending_ = false;
  set(enabled_, false);
  if (onChange_) {
    // Copied: the action may tear the switch down, which clears onChange_.
    std::function<void(bool)> action = onChange_;
    action(value);
  }
}

void SwitchModel::measured(Size size) {
  bool usable = size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height);
  if (usable) set(intrinsicSize_, size);
}

}  // namespace corvio::toggle
