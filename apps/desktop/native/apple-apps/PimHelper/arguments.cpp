#include "apple-apps/PimHelper/arguments.h"

#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

constexpr const char* kDayPattern = "yyyy-MM-dd";
constexpr const char* kTimedPattern = "yyyy-MM-dd'T'HH:mm:ss";
constexpr std::size_t kLocalLength = 19;  // yyyy-MM-ddTHH:mm:ss
// The four forms a date argument may take, ASCII digits at each '#'.
constexpr std::string_view kDayShape = "####-##-##";
constexpr std::string_view kLocalShape = "####-##-##T##:##:##";
constexpr std::string_view kUtcShape = "####-##-##T##:##:##Z";
constexpr std::string_view kAheadShape = "####-##-##T##:##:##+##:##";
constexpr std::string_view kBehindShape = "####-##-##T##:##:##-##:##";

[[noreturn]] void invalidDate(const char* message) { protocol::reject("invalid_date", message); }

// Offset form: the date and time are read in UTC and the offset applied by hand, so that the
// offset's own range checks come in their order and the date survives only if it round-trips.
dates::Instant offsetDate(std::string_view value) {
  static const dates::Zone utc = *dates::namedZone("UTC");
  std::string_view local = value.substr(0, kLocalLength);
  std::string_view offsetText = value.substr(kLocalLength);
  // Fields may roll over here; the round trip below catches that.
  std::optional<dates::Instant> wall = dates::parse(local, kTimedPattern, utc);
  if (!wall) invalidDate("Invalid ISO timestamp.");
  std::int64_t offsetSeconds = 0;
  if (offsetText != "Z") {
    int hours = (offsetText[1] - '0') * 10 + (offsetText[2] - '0');
    int minutes = (offsetText[4] - '0') * 10 + (offsetText[5] - '0');
    if (hours > 23 || minutes > 59) invalidDate("Invalid timestamp offset.");
    offsetSeconds = hours * 3600 + minutes * 60;
    if (offsetText[0] == '-') offsetSeconds = -offsetSeconds;
  }
  std::optional<dates::Zone> fixed = dates::fixedZone(offsetSeconds);
  if (!fixed) invalidDate("Invalid timestamp offset.");
  dates::Instant instant = *wall - offsetSeconds * 1000;
  if (dates::format(instant, kTimedPattern, *fixed) != local) {
    invalidDate("Invalid timestamp calendar components.");
  }
  return instant;
}

}  // namespace

std::string required(const json::Value& arguments, std::string_view key) {
  std::optional<std::string> text = json::stringMember(arguments, key);
  if (!text || dates::isBlank(*text)) {
    protocol::reject("invalid_arguments", std::string(key) + " must be a nonempty string.");
  }
  return *text;
}

std::int64_t whole(const json::Value& arguments, std::string_view key, std::int64_t fallback, WholeRange range) {
  const json::Value* value = json::member(arguments, key);
  if (value == nullptr) return fallback;
  std::optional<std::int64_t> integer = json::integer(*value, range.low, range.high);
  if (!integer) protocol::reject("invalid_arguments", std::string(key) + " is outside its supported integer range.");
  return *integer;
}

bool matches(std::string_view value, std::string_view pattern) { return dates::matches(value, pattern); }

dates::Zone zone(const json::Value& arguments, const dates::Zone& fallback) {
  const json::Value* value = json::member(arguments, "time_zone");
  if (value == nullptr) return fallback;
  std::optional<dates::Zone> named;
  if (value->is_string()) named = dates::namedZone(value->get_ref<const std::string&>());
  if (!named) protocol::reject("invalid_time_zone", "time_zone must be a valid IANA time zone.");
  return *named;
}

dates::Instant date(std::string_view value, const std::optional<dates::Zone>& zone, bool allowDay) {
  bool dayForm = dates::fitsShape(value, kDayShape);
  if (dayForm && !allowDay) invalidDate("A timed value requires a whole-second timestamp.");
  bool offsetForm = !dayForm && (dates::fitsShape(value, kUtcShape) || dates::fitsShape(value, kAheadShape) ||
                                 dates::fitsShape(value, kBehindShape));
  if (offsetForm) return offsetDate(value);
  if (!dayForm && !dates::fitsShape(value, kLocalShape)) {
    invalidDate("Use YYYY-MM-DD or an ISO timestamp with whole seconds.");
  }
  const dates::Zone local = zone ? *zone : dates::currentZone();
  // A day whose midnight is skipped starts at the first instant after the gap; a repeated
  // midnight starts at the earlier instant (parseExact resolves both that way).
  std::optional<dates::Instant> instant = dates::parseExact(value, dayForm ? kDayPattern : kTimedPattern, local);
  if (!instant) invalidDate("The date is invalid or falls in a daylight-saving time gap.");
  if (!dayForm && dates::isRepeatedWallTime(*instant, local)) {
    protocol::reject("ambiguous_date", "This local time occurs twice. Supply an explicit UTC offset.");
  }
  return *instant;
}

std::string timestamp(dates::Instant instant) { return dates::timestamp(instant); }

std::string day(dates::Instant instant, const std::optional<dates::Zone>& zone) {
  return dates::day(instant, zone ? *zone : dates::currentZone());
}

}  // namespace corvio::pim
