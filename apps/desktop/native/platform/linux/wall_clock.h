#pragma once
// Wall-clock times of a time zone and the instants they denote, on ICU's proleptic Gregorian
// calendar. The calendar store's substitute expands repeating events in wall-clock time and turns
// each occurrence into an instant here.
#include <cstdint>
#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class GregorianCalendar;
U_NAMESPACE_END

namespace corvio::platform::calendar {

struct WallClock {
  std::int64_t year = 1970;
  std::int64_t month = 1;  // 1...12
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  friend bool operator==(const WallClock&, const WallClock&) = default;
};

class ZoneClock {
public:
  // An unknown zone identifier falls back to UTC, as ICU does.
  explicit ZoneClock(const std::string& zoneId);
  ~ZoneClock();
  ZoneClock(const ZoneClock&) = delete;
  ZoneClock& operator=(const ZoneClock&) = delete;

  // Milliseconds are dropped (the wall clock has whole seconds).
  WallClock wallClock(std::int64_t instant);
  // A wall-clock time that occurs twice denotes the earlier instant. One that a daylight-saving
  // change skips denotes the first valid instant after the gap (02:30 on a spring-forward night
  // becomes 03:00): the same resolution the date readers use for days whose midnight is skipped.
  std::int64_t instant(const WallClock& wallClock);

private:
  std::unique_ptr<icu::GregorianCalendar> calendar_;
};

}  // namespace corvio::platform::calendar
