/*
 * Turns the JSON text of one desk cursor request into typed structs and tests the result against
 * the admission rules. Small readers each check one JSON type and throw Undecodable on a mismatch;
 * larger readers combine them for rectangles, keys, geometry and the action. decodePointerRequest
 * is the one place that catches this, so a single bad field anywhere discards the whole request.
 * Decoding does not judge the id, the tag or the viewport: a caller passes the decoded request to
 * pointerRequestAdmissible for that. No state is kept between calls.
 */
#include "desk-cursor/pointer_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/json.h"
#include "platform/native_error.h"

namespace corvio::desk {
namespace {

using json::Value;

// Raised anywhere inside the decoder; the request as a whole is then undecodable.
struct Undecodable {};

[[noreturn]] void undecodable() { throw Undecodable{}; }

// Only absence is tested here. A null value is returned like any other and left to the type reader
// wrapped around the call. The reference points into the parsed document, so it must not outlive
// it.
const Value& required(const Value& object, std::string_view key) {
  const Value* value = json::member(object, key);
  if (!value) undecodable();
  return *value;
}

// Absent and null both mean "not given".
const Value* given(const Value& object, std::string_view key) {
  const Value* value = json::member(object, key);
  return value && !value->is_null() ? value : nullptr;
}

const Value& object(const Value& value) {
  if (!value.is_object()) undecodable();
  return value;
}

const Value& array(const Value& value) {
  if (!value.is_array()) undecodable();
  return value;
}

double floating(const Value& value) {
  auto number = json::number(value);
  if (!number) undecodable();
  return *number;
}

std::int64_t integer(const Value& value, std::int64_t low, std::int64_t high) {
  auto number = json::integer(value, low, high);
  if (!number) undecodable();
  return *number;
}

// json::integer stops at the signed range; the upper half of the unsigned range is read here.
std::uint64_t unsignedInteger(const Value& value) {
  if (auto number = json::integer(value, 0, std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::uint64_t>(*number);
  }
  // An integer literal above the signed maximum, such as 9223372036854775808, is stored by the
  // parser as unsigned and is taken exactly.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    constexpr double twoTo63 = 9223372036854775808.0;
    // The cast is defined only below 2^64, hence the strict upper bound. A literal 1e19 lies
    // between 2^63 and 2^64 and is whole, so it gives 10000000000000000000, while 2e19 is refused.
    if (d >= twoTo63 && d < 2 * twoTo63 && std::trunc(d) == d) return static_cast<std::uint64_t>(d);
  }
  undecodable();
}

bool boolean(const Value& value) {
  if (!value.is_boolean()) undecodable();
  return value.get<bool>();
}

std::string string(const Value& value) {
  if (!value.is_string()) undecodable();
  return value.get<std::string>();
}

PointerRect rect(const Value& value) {
  const Value& o = object(value);
  return {floating(required(o, "x")), floating(required(o, "y")), floating(required(o, "width")),
          floating(required(o, "height"))};
}

PointerPoint point(const Value& value) {
  const Value& o = object(value);
  return {floating(required(o, "x")), floating(required(o, "y"))};
}

PointerKey key(const Value& value) {
  const Value& o = object(value);
  // The range passed to integer is that of the target type, so the narrowing cast cannot change
  // the value: 65535 is accepted as a code and 65536 makes the request undecodable.
  return {static_cast<std::uint16_t>(integer(required(o, "code"), 0, std::numeric_limits<std::uint16_t>::max())),
          unsignedInteger(required(o, "flag"))};
}

PointerDisplay display(const Value& value) {
  const Value& o = object(value);
  return {static_cast<std::uint32_t>(integer(required(o, "id"), 0, std::numeric_limits<std::uint32_t>::max())),
          floating(required(o, "scaleFactor")), rect(required(o, "bounds"))};
}

PointerGeometry geometry(const Value& value) {
  const Value& o = object(value);
  PointerGeometry g;
  g.windowNumber = integer(required(o, "windowNumber"), std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max());
  g.contentBounds = rect(required(o, "contentBounds"));
  g.windowBounds = rect(required(o, "windowBounds"));
  g.display = display(required(o, "display"));
  g.foreground = boolean(required(o, "foreground"));
  g.keyWindow = boolean(required(o, "keyWindow"));
  g.visible = boolean(required(o, "visible"));
  g.accessibility = boolean(required(o, "accessibility"));
  g.listening = boolean(required(o, "listening"));
  g.humanEpoch = unsignedInteger(required(o, "humanEpoch"));
  g.monitorActive = boolean(required(o, "monitorActive"));
  return g;
}

// One element that fails to decode throws out of the loop, so a partial list is never returned. An
// empty array gives an empty vector.
template <typename Element, typename Decode>
std::vector<Element> list(const Value& value, Decode decode) {
  const Value& a = array(value);
  std::vector<Element> result;
  result.reserve(a.size());
  for (const Value& element : a) result.push_back(decode(element));
  return result;
}

// The decltype only names the decoder's result type and calls nothing. A member that is present
// but of the wrong type still throws; it is not treated as absent. An empty array therefore
// arrives as an engaged optional holding an empty vector, distinct from nullopt.
template <typename Decode>
auto ifGiven(const Value& o, std::string_view name, Decode decode) -> std::optional<decltype(decode(o))> {
  const Value* value = given(o, name);
  if (!value) return std::nullopt;
  return decode(*value);
}

PointerAction action(const Value& value) {
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  const Value& o = object(value);
  PointerAction a;
  // Any string is accepted as the type, and members are decoded whatever it says, so a malformed
  // member fails the request even if that type has no use for it.
  a.type = string(required(o, "type"));
  a.x = ifGiven(o, "x", floating);
  a.y = ifGiven(o, "y", floating);
  a.button = ifGiven(o, "button", [](const Value& v) {
    return static_cast<std::uint32_t>(integer(v, 0, std::numeric_limits<std::uint32_t>::max()));
  });
  a.count = ifGiven(o, "count", [](const Value& v) {
    return integer(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  });
  a.path = ifGiven(o, "path", [](const Value& v) { return list<PointerPoint>(v, point); });
  a.scrollX = ifGiven(o, "scrollX", [](const Value& v) { return static_cast<std::int32_t>(integer(v, i32min, i32max)); });
  a.scrollY = ifGiven(o, "scrollY", [](const Value& v) { return static_cast<std::int32_t>(integer(v, i32min, i32max)); });
  a.text = ifGiven(o, "text", string);
  a.keys = ifGiven(o, "keys", [](const Value& v) { return list<PointerKey>(v, key); });
  a.modifiers = ifGiven(o, "modifiers", [](const Value& v) { return list<PointerKey>(v, key); });
  return a;
}

}  // namespace

// Only the two listed exception types become nullopt; others, such as std::bad_alloc, pass through
// to the caller. The request is filled locally, so a half-decoded one is never returned.
std::optional<PointerRequest> decodePointerRequest(std::string_view text) {
  try {
    Value root = json::read(text);
    const Value& o = object(root);
    PointerRequest request;
    request.id = string(required(o, "id"));
    request.tag = string(required(o, "tag"));
    request.viewport = rect(required(o, "viewport"));
    request.expected = geometry(required(o, "expected"));
    request.action = action(required(o, "action"));
    return request;
  } catch (const Undecodable&) {
    return std::nullopt;
  } catch (const platform::NativeError&) {
    return std::nullopt;
  }
}

bool pointerIdValid(std::string_view id) {
  // The limit counts bytes, not characters: 64 two-byte characters fit exactly and 65 do not.
  return !id.empty() && id.size() <= kMaxPointerIdBytes && id.find('\0') == std::string_view::npos;
}

std::optional<std::int64_t> pointerTag(std::string_view tag) {
  bool negative = false;
  // At most one sign is removed. In "+-5" the minus remains and fails the digit test below, and a
  // lone "+" leaves an empty string, which is refused as well.
  if (!tag.empty() && (tag.front() == '+' || tag.front() == '-')) {
    negative = tag.front() == '-';
    tag.remove_prefix(1);
  }
  if (tag.empty() || !std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  // The digits are read as unsigned, so a value past 64 bits is reported through error instead of
  // wrapping.
  auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), magnitude);
  // Every negative value and every overflow lies outside 1 to kMaxPointerTag.
  if (error != std::errc{} || end != tag.data() + tag.size() || negative) return std::nullopt;
  // Zero is refused along with values above the maximum. Leading zeros are harmless: "007" yields
  // 7. After this test the cast to signed cannot overflow.
  if (magnitude < 1 || magnitude > static_cast<std::uint64_t>(kMaxPointerTag)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

bool pointerRequestAdmissible(const PointerRequest& request) {
  // The tests run left to right, so containment is asked only of a viewport already found valid.
  return pointerIdValid(request.id) && pointerTag(request.tag) && request.viewport.valid() &&
         request.expected.contentBounds.contains(request.viewport);
}

}  // namespace corvio::desk
