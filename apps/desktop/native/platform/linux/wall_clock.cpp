#include "platform/linux/wall_clock.h"

#include <cmath>
#include <string>

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include "platform/linux/proleptic_gregorian.h"
#include "platform/native_error.h"

namespace corvio::platform::calendar {
namespace {

constexpr const char* kIcuDomain = "ICUErrorDomain";

// U_FAILURE is true for errors alone; ICU's warnings, which are negative codes, pass.
void check(UErrorCode status) {
  if (U_FAILURE(status)) throw NativeError(kIcuDomain, status, u_errorName(status));
}

std::u16string utf16(const std::string& text) {
  // UTF-16 needs no more units than UTF-8 has bytes ("é" is two bytes, one unit); the extra one is
  // for the terminator.
  std::u16string result(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  check(status);
  result.resize(static_cast<std::size_t>(length));
  return result;
}

}  // namespace

// A name that is not UTF-8 is refused, where ICU would read it as the unknown zone.
ZoneClock::ZoneClock(const std::string& zoneId) {
  const std::u16string zone = utf16(zoneId);
  calendar_ = dates::prolepticGregorian(icu::UnicodeString(zone.data(), static_cast<int32_t>(zone.size())));
}

// Defined here because unique_ptr needs the complete Calendar type to delete it.
ZoneClock::~ZoneClock() = default;

WallClock ZoneClock::wallClock(std::int64_t instant) {
  icu::GregorianCalendar& calendar = *calendar_;
  UErrorCode status = U_ZERO_ERROR;
  // Floor to whole seconds so instants before 1970 keep their second.
  const double seconds = std::floor(static_cast<double>(instant) / 1000.0);
  calendar.setTime(seconds * 1000.0, status);
  check(status);
  auto field = [&](UCalendarDateFields which) {
    const std::int64_t value = calendar.get(which, status);
    check(status);
    return value;
  };
  WallClock clock;
  // Extended year keeps years before 1 AD counting down through 0 rather than through eras.
  clock.year = field(UCAL_EXTENDED_YEAR);
  clock.month = field(UCAL_MONTH) + 1;
  clock.day = field(UCAL_DATE);
  clock.hour = field(UCAL_HOUR_OF_DAY);
  clock.minute = field(UCAL_MINUTE);
  clock.second = field(UCAL_SECOND);
  return clock;
}

std::int64_t ZoneClock::instant(const WallClock& clock) {
  icu::GregorianCalendar& calendar = *calendar_;
  UErrorCode status = U_ZERO_ERROR;
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(clock.year));
  calendar.set(UCAL_MONTH, static_cast<int32_t>(clock.month - 1));
  calendar.set(UCAL_DATE, static_cast<int32_t>(clock.day));
  calendar.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(clock.hour));
  calendar.set(UCAL_MINUTE, static_cast<int32_t>(clock.minute));
  calendar.set(UCAL_SECOND, static_cast<int32_t>(clock.second));
  const UDate millis = calendar.getTime(status);
  check(status);
  return static_cast<std::int64_t>(millis);
}

}  // namespace corvio::platform::calendar
