/*
 * Turns the control JSON of one sync into checked descriptions, or into nothing. The work runs in
 * stages over the whole array: decode() checks presence and JSON types and throws MissingMember at
 * the first fault, acceptable() then checks type names, ranges and lengths, and last the ids are
 * compared for duplicates. Descriptions are handed out only when every element has passed, so the
 * caller never sees part of a sync.
 */
#include "CorvioCrewButtons/control_description.h"

#include <cmath>
#include <set>

#include "platform/json.h"
#include "platform/native_error.h"

namespace corvio::crew {
namespace {

// This and the limits below are inclusive. The offset limit holds in both directions, and the text
// limits count bytes, not characters.
constexpr double kMaxOffset = 800000;
constexpr double kMaxExtent = 65536;
constexpr double kMaxCornerRadius = 2048;
constexpr std::size_t kMaxTextBytes = 512;
constexpr std::size_t kMaxSymbolBytes = 96;

// Every member is required with its JSON type; a missing or mistyped one refuses the whole sync.
struct MissingMember {};

const json::Value& required(const json::Value& object, std::string_view key) {
  const json::Value* value = json::member(object, key);
  if (value == nullptr) throw MissingMember{};
  return *value;
}

std::string text(const json::Value& object, std::string_view key) {
  const json::Value& value = required(object, key);
  if (!value.is_string()) throw MissingMember{};
  return value.get<std::string>();
}

bool flag(const json::Value& object, std::string_view key) {
  const json::Value& value = required(object, key);
  if (!value.is_boolean()) throw MissingMember{};
  return value.get<bool>();
}

// Infinity and NaN are refused here, so the range checks later work on ordinary numbers.
double finite(const json::Value& object, std::string_view key) {
  std::optional<double> value = json::number(required(object, key));
  if (!value || !std::isfinite(*value)) throw MissingMember{};
  return *value;
}

// Names match exactly, case included: "Button" yields nothing.
std::optional<ControlType> controlType(const std::string& name) {
  if (name == "button") return ControlType::button;
  if (name == "focus-ring") return ControlType::focusRing;
  return std::nullopt;
}

// Both ends belong to the range, and NaN would fail it, since its comparisons are false.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// Decodes one element; the type rule of "type" is checked later with the other value rules.
struct Decoded {
  ControlDescription description;
  std::string typeName;
};

// Throws at the first member that is missing or mistyped. Members it does not ask for are ignored,
// so a host may send more than is read here.
Decoded decode(const json::Value& element) {
  if (!element.is_object()) throw MissingMember{};
  Decoded decoded;
  ControlDescription& d = decoded.description;
  d.id = text(element, "id");
  decoded.typeName = text(element, "type");
  const json::Value& bounds = required(element, "bounds");
  if (!bounds.is_object()) throw MissingMember{};
  d.bounds = {finite(bounds, "x"), finite(bounds, "y"), finite(bounds, "width"), finite(bounds, "height")};
  d.title = text(element, "title");
  d.accessibilityLabel = text(element, "accessibilityLabel");
  d.symbol = text(element, "symbol");
  d.enabled = flag(element, "enabled");
  d.visible = flag(element, "visible");
  d.focused = flag(element, "focused");
  d.dark = flag(element, "dark");
  d.prominent = flag(element, "prominent");
  d.cornerRadius = finite(element, "cornerRadius");
  return decoded;
}

// Also fills in the type, which decode() leaves at its default; a description is complete only
// after this returns true.
bool acceptable(Decoded& decoded) {
  ControlDescription& d = decoded.description;
  std::optional<ControlType> type = controlType(decoded.typeName);
  if (!type) return false;
  d.type = *type;
  const ControlBounds& b = d.bounds;
  return validIdentifier(d.id) && within(b.x, -kMaxOffset, kMaxOffset) && within(b.y, -kMaxOffset, kMaxOffset) &&
         within(b.width, 0, kMaxExtent) && within(b.height, 0, kMaxExtent) && d.title.size() <= kMaxTextBytes &&
         d.accessibilityLabel.size() <= kMaxTextBytes && d.symbol.size() <= kMaxSymbolBytes &&
         within(d.cornerRadius, 0, kMaxCornerRadius);
}

}  // namespace

bool validIdentifier(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdBytes && id.find('\0') == std::string_view::npos;
}

std::optional<std::vector<ControlDescription>> readControlDescriptions(std::string_view json) {
  std::vector<Decoded> decoded;
  try {
    json::Value root = json::read(json);
    if (!root.is_array()) return std::nullopt;
    // Tested before any element is decoded, so an oversized array is refused without that work.
    if (root.size() > kMaxDescriptions) return std::nullopt;
    for (const json::Value& element : root) decoded.push_back(decode(element));
  } catch (const MissingMember&) {
    return std::nullopt;
  } catch (const platform::NativeError&) {
    return std::nullopt;
  }
  // Holds views into the id strings of decoded, so it must not be used once the descriptions are
  // moved out below.
  std::set<std::string_view> seen;
  for (Decoded& d : decoded) {
    if (!acceptable(d)) return std::nullopt;
  }
  for (const Decoded& d : decoded) {
    if (!seen.insert(d.description.id).second) return std::nullopt;
  }
  std::vector<ControlDescription> descriptions;
  for (Decoded& d : decoded) descriptions.push_back(std::move(d.description));
  return descriptions;
}

}  // namespace corvio::crew
