#pragma once
// The one Gregorian calendar of ICU's that the date readers and the expansion of repeating events
// both compute with: proleptic (the Julian changeover moved to the earliest representable date),
// lenient, wall times a daylight-saving change skips resolved forward and repeated ones to the
// earlier instant, POSIX locale with Latin digits.
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvio::dates {

// The locale every ICU object of the date readers is made with: POSIX, with Latin digits.
const icu::Locale& posixLocale();

// Such a calendar in the zone named zoneId; an identifier ICU does not know gives its unknown zone
// (offset 0), as TimeZone::createTimeZone does.
std::unique_ptr<icu::GregorianCalendar> prolepticGregorian(const icu::UnicodeString& zoneId);

}  // namespace corvio::dates
