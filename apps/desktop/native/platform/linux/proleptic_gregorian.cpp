#include "platform/linux/proleptic_gregorian.h"

#include <new>
#include <stdexcept>

#include <unicode/timezone.h>

namespace corvio::dates {
namespace {

// Building a calendar reads its locale's week data from ICU's resources (some 50,000
// instructions), and moving the Julian changeover builds a second calendar to do it. A copy of a
// calendar set up once reads nothing: every calendar handed out here is such a copy.
const icu::GregorianCalendar& prototype() {
  static const icu::GregorianCalendar* const kept = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                             posixLocale(), status);
    calendar->setGregorianChange(U_DATE_MIN, status);
    calendar->setLenient(true);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    if (U_FAILURE(status)) throw std::runtime_error("ICU calendar unavailable");
    return calendar.release();
  }();
  return *kept;
}

}  // namespace

const icu::Locale& posixLocale() {
  static const icu::Locale locale("en_US_POSIX@numbers=latn");
  return locale;
}

std::unique_ptr<icu::GregorianCalendar> prolepticGregorian(const icu::UnicodeString& zoneId) {
  std::unique_ptr<icu::GregorianCalendar> calendar(prototype().clone());
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(zoneId);
  if (!calendar || zone == nullptr) {
    delete zone;
    throw std::bad_alloc();
  }
  calendar->adoptTimeZone(zone);
  return calendar;
}

}  // namespace corvio::dates
