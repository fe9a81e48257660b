#pragma once
// The control JSON the host sends on each sync: one description per native control of a scope.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvio::crew {

enum class ControlType { button, focusRing };

// A rectangle in window-content coordinates: origin top-left of the content view, y downwards.
struct ControlBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct ControlDescription {
  std::string id;
  ControlType type = ControlType::button;
  ControlBounds bounds;
  std::string title;
  std::string accessibilityLabel;
  std::string symbol;
  bool enabled = false;
  bool visible = false;
  bool focused = false;
  bool dark = false;
  bool prominent = false;
  double cornerRadius = 0;
};

inline constexpr std::size_t kMaxDescriptions = 64;
inline constexpr std::size_t kMaxIdBytes = 128;

// The descriptions of one sync, decoded and checked in full (types, limits, unique identifiers),
// or nothing when the sync must be refused. Never raises.
std::optional<std::vector<ControlDescription>> readControlDescriptions(std::string_view json);

// True for 1 to 128 bytes with no zero byte: an identifier that can be named again across the C
// interface (a zero byte would cut it short there and could name another control).
bool validIdentifier(std::string_view id);

}  // namespace corvio::crew
