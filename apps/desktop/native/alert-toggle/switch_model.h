#pragma once
// The observable state of one native switch and its flip/confirm state machine: a user flip holds
// the switch at the flipped value, disabled, until an update from the host ends the pending state.
#include <functional>
#include <optional>

#include "platform/controls.h"

namespace corvio::toggle {

using Size = platform::controls::Size;

// The values of one update call that reach the model.
struct SwitchUpdate {
  bool checked = false;
  bool disabled = false;
  bool dark = false;
  bool reduceMotion = false;
  double width = 0;
  double height = 0;
};

class SwitchModel {
public:
  SwitchModel(bool checked, bool disabled, bool dark, bool reduceMotion)
      : checked_(checked), enabled_(!disabled), dark_(dark), reduceMotion_(reduceMotion) {}

  bool checked() const { return checked_; }
  bool enabled() const { return enabled_; }
  bool dark() const { return dark_; }
  bool reduceMotion() const { return reduceMotion_; }
  double width() const { return width_; }
  double height() const { return height_; }
  Size intrinsicSize() const { return intrinsicSize_; }
  std::optional<bool> pendingValue() const { return pendingValue_; }
  bool observedPending() const { return observedPending_; }

  // Called after every change of an observed field; the view re-renders from it.
  void observe(std::function<void()> observer) { observer_ = std::move(observer); }
  // Reports a user flip; cleared at tear-down so nothing reaches the host afterwards.
  void setOnChange(std::function<void(bool)> onChange) { onChange_ = std::move(onChange); }

  void applyUpdate(const SwitchUpdate& update);
  // The switch's value binding written by the user.
  void userFlip(bool value);
  // A measured natural size; stored only when usable and different.
  void measured(Size size);

private:
  template <typename T>
  void set(T& field, T value) {
    if (field == value) return;
    field = value;
    if (observer_) observer_();
  }

  bool checked_;
  bool enabled_;
  bool dark_;
  bool reduceMotion_;
  double width_ = 32;
  double height_ = 20;
  Size intrinsicSize_{32, 20};
  std::optional<bool> pendingValue_;
  bool observedPending_ = false;
  std::function<void()> observer_;
  std::function<void(bool)> onChange_;
};

}  // namespace corvio::toggle
