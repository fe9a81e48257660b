/*
 * Checks the JSON arguments of the geo tools and builds the values their replies share. Each
 * reader looks up its key, tests the type and limits, and either returns a usable value or leaves
 * through invalid(), which throws, so callers need no error path of their own. A coordinate has
 * both numbers read before the range test, so a missing or non-numeric one is reported by its key
 * first.
 */
#include "apple-apps/GeoHelper/arguments.h"

#include <cmath>

#include "platform/dates.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvio::geo {
namespace {

std::string named(std::string_view key, const char* rest) { return std::string(key) + rest; }

}  // namespace

void invalid(const std::string& message) { throw ToolFailure("invalid_arguments", message); }

bool has(const json::Value& arguments, std::string_view key) { return json::member(arguments, key) != nullptr; }

std::string trimmedWhiteSpace(std::string_view value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
  const auto length = static_cast<std::int32_t>(value.size());
  std::int32_t begin = 0;
  while (begin < length) {
    // Decodes on a copy, so begin stays at the first character to keep. For a space, a tab, "Hi"
    // and a newline, begin stops at 2 and end at 4.
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(value.substr(begin, end - begin));
}

std::string text(const json::Value& arguments, std::string_view key) {
  const json::Value* value = json::member(arguments, key);
  if (value && value->is_string()) {
    const auto& raw = value->get_ref<const std::string&>();
    // Counts raw bytes before trimming: 4090 letters and 10 spaces are refused, though the trimmed
    // text would fit.
    if (raw.size() <= kMaxTextBytes) {
      std::string trimmed = trimmedWhiteSpace(raw);
      if (!trimmed.empty()) return trimmed;
    }
  }
  // Absent, non-string, oversized and blank values all end here; invalid() throws, so no return
  // follows.
  invalid(named(key, " must be a nonempty string of at most 4096 bytes."));
}

double number(const json::Value& arguments, std::string_view key) {
  const json::Value* value = json::member(arguments, key);
  std::optional<double> result = value ? json::number(*value) : std::nullopt;
  if (!result || !std::isfinite(*result)) invalid(named(key, " must be a finite number."));
  return *result;
}

bool boolean(const json::Value& arguments, std::string_view key, bool fallback) {
  const json::Value* value = json::member(arguments, key);
  if (!value) return fallback;
  // A present value of the wrong type is an error; the fallback covers only an absent key.
  if (!value->is_boolean()) invalid(named(key, " must be a boolean."));
  return value->get<bool>();
}

platform::Coordinate checkedRange(double latitude, double longitude) {
  // Written as a negated in-range test so that NaN, which fails every comparison, is refused too.
  // The limits themselves pass.
  if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180))
    invalid("Coordinates must have latitude within -90...90 and longitude within -180...180.");
  return {latitude, longitude};
}

platform::Coordinate coordinate(const json::Value& arguments, std::string_view latitudeKey, std::string_view longitudeKey) {
  double latitude = number(arguments, latitudeKey);
  double longitude = number(arguments, longitudeKey);
  return checkedRange(latitude, longitude);
}

std::string isoTimestamp(std::chrono::system_clock::time_point at) {
  return dates::timestamp(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

json::Value coordinates(platform::Coordinate at) {
  return json::Value{{"latitude", at.latitude}, {"longitude", at.longitude}};
}

}  // namespace corvio::geo
