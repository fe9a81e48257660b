#pragma once
// Dates, calendars, time zones and whole-value pattern matching for every helper, on ICU.
//
// Instants are whole milliseconds since 1970-01-01T00:00:00Z (`Instant`), which covers every
// date the helpers exchange and keeps ICU's floating-point UDate out of callers' code. All
// day and time-of-day computations use the proleptic Gregorian calendar (no Julian dates before
// 1582), locale-independent, with ASCII digits only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvio::dates {

using Instant = std::int64_t;

// The current instant of the system clock.
Instant now();

// A time zone, known by its IANA identifier (or a fixed-offset "GMT+hh:mm" identifier).
class Zone {
public:
  const std::string& id() const { return id_; }

private:
  explicit Zone(std::string id) : id_(std::move(id)) {}
  std::string id_;
  friend std::optional<Zone> namedZone(std::string_view id);
  friend std::optional<Zone> fixedZone(std::int64_t offsetSeconds);
  friend Zone currentZone();
};

// The zone of that IANA identifier; nothing when the time-zone database does not know it.
std::optional<Zone> namedZone(std::string_view id);

// The zone a Windows zone name ("W. Europe Standard Time") stands for, through the mapping of
// ICU's data; nothing when the name is not one.
std::optional<Zone> windowsZone(std::string_view windowsId);

// The process's local zone: TZ, else the system setting. UTC when neither names a known zone,
// as the C library does.
Zone currentZone();

// A zone with a constant offset from UTC; nothing beyond +-18 hours, the platform's limit.
std::optional<Zone> fixedZone(std::int64_t offsetSeconds);

// Parses the whole of value with a fixed ICU date pattern in the proleptic Gregorian calendar
// of zone, letting out-of-range fields roll over (30 February becomes 1 March); nothing when the
// text cannot be read at all or has text left over.
std::optional<Instant> parse(std::string_view value, std::string_view pattern, const Zone& zone);

// Parses value with a fixed ICU date pattern (such as "yyyy-MM-dd'T'HH:mm:ss") in the
// proleptic Gregorian calendar of zone. Accepts only values that use the whole text and that
// format back to exactly the same text, so out-of-range fields, rolled-over dates, non-ASCII
// digits and wall-clock times skipped by a daylight-saving change are all refused.
// A wall-clock time missing from the zone resolves to the first valid instant after it before
// the round trip: for a date-only pattern that is the first instant of a day whose midnight is
// skipped (01:00 in zones that start daylight saving at midnight); for a timed pattern it no
// longer formats back and is refused. A repeated wall-clock time resolves to the earlier instant.
std::optional<Instant> parseExact(std::string_view value, std::string_view pattern, const Zone& zone);

// The instant written with a fixed ICU date pattern in the proleptic Gregorian calendar of zone.
std::string format(Instant instant, std::string_view pattern, const Zone& zone);

// True when the wall-clock time of instant in zone occurs twice there (the hour repeated when
// daylight saving ends). Decided from the zone's offsets before and after the transition.
bool isRepeatedWallTime(Instant instant, const Zone& zone);

// ISO 8601 in UTC with whole seconds and "Z", e.g. 2024-05-01T08:30:00Z. Milliseconds are
// dropped by flooring, so an instant just before 1970 still reports 1969-12-31T23:59:59Z.
std::string timestamp(Instant instant);

// The calendar date of instant in zone, "yyyy-MM-dd".
std::string day(Instant instant, const Zone& zone);

// True when value has exactly the characters of shape, where each '#' of shape stands for one
// ASCII digit (0-9) and every other character for itself: "####-##-##" for a day. This is the
// cheap test of the fixed ASCII shapes readers accept; what the digits mean is parse's question.
bool fitsShape(std::string_view value, std::string_view shape);

// True when the ICU regular expression pattern matches the whole of value (not merely a prefix,
// and never up to a final line feed). "\d" means ASCII [0-9] only, not every Unicode digit.
bool matches(std::string_view value, std::string_view pattern);

// True when the UTF-8 text holds nothing but Unicode white space and line breaks (NBSP,
// U+2028 and the rest included). The empty text is blank.
bool isBlank(std::string_view text);

// Calendar systems, by the platform's identifiers.
enum class CalendarSystem {
  gregorian, buddhist, chinese, hebrew, islamic, islamicCivil, indian, japanese, persian,
  coptic, ethiopicAmeteMihret, ethiopicAmeteAlem, iso8601
};

// The system of that identifier ("islamicCivil", ...); exact and case-sensitive.
std::optional<CalendarSystem> calendarSystemNamed(std::string_view identifier);

// An instant seen in a calendar system. Months count from 1. Weekday 1 is Sunday, 7 Saturday.
// Hebrew months keep one number per month in every year: Tishri 1, Heshvan 2, Kislev 3, Tevet 4,
// Shevat 5, Adar I 6 (leap years only), Adar (Adar II in leap years) 7, Nisan 8, ..., Elul 13;
// a common year has no month 6. So a month number always names the same month, and
// isLeapMonth stays false for Hebrew dates (Adar I is told by its number).
// isLeapMonth is true for the Chinese calendar's intercalary months.
struct CalendarDate {
  std::int64_t era = 0;
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t weekday = 0;
  bool isLeapMonth = false;
};

CalendarDate calendarDate(CalendarSystem system, Instant instant, const Zone& zone);

}  // namespace corvio::dates
