/*
 * Converts between instants in milliseconds and the wall-clock fields of one time zone by driving
 * a single ICU calendar. The constructor opens and configures it; wallClock then sets a time and
 * reads the fields, and instant sets the fields and reads the time. Each conversion loads its own
 * input first, so calls can come in any order, but they change the shared calendar and must not
 * overlap between threads. ICU failures surface as NativeError.
 */
#include "platform/linux/wall_clock.h"

#include <cmath>
#include <vector>

#include <unicode/ucal.h>
#include <unicode/ustring.h>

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

struct ZoneClock::Calendar {
  UCalendar* handle = nullptr;
  // Also runs when ZoneClock's constructor throws after opening the handle, because calendar_ is
  // already built by then.
  ~Calendar() { ucal_close(handle); }
};

ZoneClock::ZoneClock(const std::string& zoneId) : calendar_(std::make_unique<Calendar>()) {
  const std::u16string zone = utf16(zoneId);
  UErrorCode status = U_ZERO_ERROR;
  calendar_->handle = ucal_open(reinterpret_cast<const UChar*>(zone.data()), static_cast<int32_t>(zone.size()),
                                "en_US_POSIX", UCAL_GREGORIAN, &status);
  check(status);
  // Proleptic Gregorian: no Julian dates before 1582.
  ucal_setGregorianChange(calendar_->handle, -8.64e15, &status);
  check(status);
  ucal_setAttribute(calendar_->handle, UCAL_REPEATED_WALL_TIME, UCAL_WALLTIME_FIRST);
  ucal_setAttribute(calendar_->handle, UCAL_SKIPPED_WALL_TIME, UCAL_WALLTIME_NEXT_VALID);
  // ICU applies the next-valid rule for skipped times only in lenient mode. Lenient also carries
  // overflow: January 32 becomes February 1.
  ucal_setAttribute(calendar_->handle, UCAL_LENIENT, 1);
}

// Defined here because unique_ptr needs the complete Calendar type to delete it.
ZoneClock::~ZoneClock() = default;

WallClock ZoneClock::wallClock(std::int64_t instant) {
  UErrorCode status = U_ZERO_ERROR;
  // Floor to whole seconds so instants before 1970 keep their second.
  const double seconds = std::floor(static_cast<double>(instant) / 1000.0);
  // For -1 the floor gives second -1, 23:59:59 in UTC; truncation would give 00:00:00 of the next
  // day.
  ucal_setMillis(calendar_->handle, seconds * 1000.0, &status);
  check(status);
  auto field = [&](UCalendarDateFields which) {
    const std::int64_t value = ucal_get(calendar_->handle, which, &status);
    check(status);
    return value;
  };
  WallClock clock;
  // Extended year keeps years before 1 AD counting down through 0 rather than through eras.
  clock.year = field(UCAL_EXTENDED_YEAR);
  // ICU counts months from 0.
  clock.month = field(UCAL_MONTH) + 1;
  clock.day = field(UCAL_DATE);
  clock.hour = field(UCAL_HOUR_OF_DAY);
  clock.minute = field(UCAL_MINUTE);
  clock.second = field(UCAL_SECOND);
  return clock;
}

std::int64_t ZoneClock::instant(const WallClock& clock) {
  UErrorCode status = U_ZERO_ERROR;
  // Without this, fields of the previous conversion, milliseconds included, would leak into the
  // result.
  ucal_clear(calendar_->handle);
  ucal_set(calendar_->handle, UCAL_EXTENDED_YEAR, static_cast<int32_t>(clock.year));
  ucal_set(calendar_->handle, UCAL_MONTH, static_cast<int32_t>(clock.month - 1));
  ucal_set(calendar_->handle, UCAL_DATE, static_cast<int32_t>(clock.day));
  ucal_set(calendar_->handle, UCAL_HOUR_OF_DAY, static_cast<int32_t>(clock.hour));
  ucal_set(calendar_->handle, UCAL_MINUTE, static_cast<int32_t>(clock.minute));
  ucal_set(calendar_->handle, UCAL_SECOND, static_cast<int32_t>(clock.second));
  const UDate millis = ucal_getMillis(calendar_->handle, &status);
  check(status);
  return static_cast<std::int64_t>(millis);
}

std::string currentZoneId() {
  UErrorCode status = U_ZERO_ERROR;
  // A longer identifier makes ICU report an overflow, which check throws.
  std::vector<UChar> buffer(128);
  const int32_t length = ucal_getDefaultTimeZone(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
  check(status);
  // A UTF-16 unit takes at most three UTF-8 bytes; one more is for the terminator.
  std::string result(static_cast<std::size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &written, buffer.data(), length, &status);
  check(status);
  result.resize(static_cast<std::size_t>(written));
  return result;
}

}  // namespace corvio::platform::calendar
