#pragma once
// The request of one desk cursor operation and its strict decoding from JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk-cursor/pointer_geometry.h"

namespace corvio::desk {

// Every member but `type` may be absent (an absent or null key). Which members an action type uses
// and the bounds on them are the plan builder's to check.
struct PointerAction {
  std::string type;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::uint32_t> button;
  std::optional<std::int64_t> count;
  std::optional<std::vector<PointerPoint>> path;
  std::optional<std::int32_t> scrollX;
  std::optional<std::int32_t> scrollY;
  std::optional<std::string> text;  // UTF-8, as decoded
  std::optional<std::vector<PointerKey>> keys;
  std::optional<std::vector<PointerKey>> modifiers;
  friend bool operator==(const PointerAction&, const PointerAction&) = default;
};

struct PointerRequest {
  std::string id;
  std::string tag;  // decimal text; pointerTag reads it
  PointerRect viewport;
  PointerGeometry expected;
  PointerAction action;
  friend bool operator==(const PointerRequest&, const PointerRequest&) = default;
};

inline constexpr std::size_t kMaxPointerIdBytes = 128;
// The tag plus any event index (below 4096) must still fit a signed 64-bit user-data field.
inline constexpr std::int64_t kMaxPointerTag = 9223372036854767614;

// Decodes UTF-8 JSON text. Keys match exactly and unknown keys are ignored; a missing required key,
// a value of another type, an integer field given a fraction or an out-of-range number, or text
// that is not a JSON object yields nothing. Float fields accept integer literals.
std::optional<PointerRequest> decodePointerRequest(std::string_view text);

// The operation's identity: 1 to kMaxPointerIdBytes bytes of UTF-8 without U+0000, which could
// never be named again through NUL-terminated C text.
bool pointerIdValid(std::string_view id);

// "tag" read as an optional sign then decimal digits and nothing else, within 1 to kMaxPointerTag.
std::optional<std::int64_t> pointerTag(std::string_view tag);

// The constraints a decoded request must meet before it is planned: id, tag, and a valid viewport
// inside the expected content bounds.
bool pointerRequestAdmissible(const PointerRequest& request);

}  // namespace corvio::desk
