#include "apple-apps/GeoHelper/weather_dates.h"

#include <charconv>
#include <memory>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "apple-apps/GeoHelper/arguments.h"

namespace corvio::geo {
namespace {

constexpr dates::Instant kDay = 86400000;
constexpr dates::Instant kHalfDay = kDay / 2;
constexpr dates::Instant kMinute = 60000;

const dates::Zone& utc() {
  static const dates::Zone zone = *dates::fixedZone(0);
  return zone;
}

[[noreturn]] void unreadable() {
  invalid("Weather dates must be ISO 8601 with an explicit timezone; daily requests also accept YYYY-MM-DD in the "
          "destination timezone.");
}

// The part after the seconds: an optional fraction of at least one digit, then "Z" or +hh:mm/-hh:mm.
bool fractionAndOffset(std::string_view rest) {
  if (!rest.empty() && rest.front() == '.') {
    std::size_t end = rest.find_first_not_of("0123456789", 1);
    if (end == 1) return false;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return rest == "Z" || dates::fitsShape(rest, "+##:##") || dates::fitsShape(rest, "-##:##");
}

int digits(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// ICU patterns fix the number of fraction digits and one spelling of the offset, while an
// internet date-time allows any fraction and "Z" or +hh:mm; so the shape is matched here, the
// calendar fields are read (and refused when impossible) by the strict ICU reader, and the
// fraction and offset are applied to that instant.
std::optional<dates::Instant> internetDateTime(std::string_view value) {
  if (value.size() < 20 || !dates::fitsShape(value.substr(0, 19), "####-##-##T##:##:##") || !fractionAndOffset(value.substr(19)))
    return std::nullopt;
  std::optional<dates::Instant> base = dates::parseExact(value.substr(0, 19), "yyyy-MM-dd'T'HH:mm:ss", utc());
  if (!base) return std::nullopt;
  std::string_view rest = value.substr(19);
  dates::Instant milliseconds = 0;
  if (rest.front() == '.') {
    std::size_t end = rest.find_first_not_of("0123456789", 1);
    std::string fraction(rest.substr(1, end - 1));
    fraction.resize(3, '0');
    milliseconds = digits(fraction);
    rest = rest.substr(end);
  }
  dates::Instant offset = 0;
  if (rest != "Z") {
    int hours = digits(rest.substr(1, 2));
    int minutes = digits(rest.substr(4, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    offset = (hours * 60 + minutes) * kMinute * (rest.front() == '-' ? -1 : 1);
  }
  return *base + milliseconds - offset;
}

}  // namespace

dates::Instant weatherDate(std::string_view value, const dates::Zone& zone, bool daily) {
  if (daily && dates::fitsShape(value, "####-##-##")) {
    if (auto day = dates::parseExact(value, "yyyy-MM-dd", zone)) return *day;
  }
  if (auto instant = internetDateTime(value)) return *instant;
  unreadable();
}

dates::Instant startOfDay(dates::Instant instant, const dates::Zone& zone) {
  // Every day has a first instant; parseExact finds it also where midnight is skipped.
  return *dates::parseExact(dates::day(instant, zone), "yyyy-MM-dd", zone);
}

// Noon of the target day is at least 10 hours from either of its midnights whatever the
// daylight-saving shifts, so whole days of 24 hours from a day's start always land inside it.
dates::Instant daysLater(dates::Instant dayStart, int days, const dates::Zone& zone) {
  return startOfDay(dayStart + days * kDay + kHalfDay, zone);
}

dates::Instant sameTimeDaysLater(dates::Instant instant, int days, const dates::Zone& zone) {
  std::string target = dates::day(daysLater(startOfDay(instant, zone), days, zone), zone);
  std::string wallClock = dates::format(instant, "HH:mm:ss.SSS", zone);
  return *dates::parse(target + "T" + wallClock, "yyyy-MM-dd'T'HH:mm:ss.SSS", zone);
}

// Hours begin where the zone's minutes and seconds are zero, so the start is found by taking
// them off (also inside a repeated hour, which a wall-clock reading could not tell apart).
dates::Instant startOfHour(dates::Instant instant, const dates::Zone& zone) {
  std::string within = dates::format(instant, "mm:ss.SSS", zone);
  return instant - digits(within.substr(0, 2)) * kMinute - digits(within.substr(3, 2)) * 1000 - digits(within.substr(6, 3));
}

std::size_t perceivedLength(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text.size();
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  characters->setText(unicode);
  std::size_t count = 0;
  for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next()) ++count;
  return count;
}

}  // namespace corvio::geo
