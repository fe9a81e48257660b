#pragma once
// The calendar work of weather_get: reading the date arguments and stepping through days and
// hours in the destination zone's Gregorian calendar.
#include <string_view>

#include "platform/dates.h"

namespace corvio::geo {

// One "start_date" or "end_date": an ISO 8601 internet date-time with "Z" or a numeric offset
// (fractional seconds allowed), or, for daily requests, YYYY-MM-DD at the first instant of that
// day in zone. Raises the ISO 8601 invalid_arguments failure otherwise.
dates::Instant weatherDate(std::string_view value, const dates::Zone& zone, bool daily);

dates::Instant startOfDay(dates::Instant instant, const dates::Zone& zone);
// The start of the day that lies days calendar days after the day of dayStart.
dates::Instant daysLater(dates::Instant dayStart, int days, const dates::Zone& zone);
// The same wall-clock time days calendar days later (a time skipped there moves forward).
dates::Instant sameTimeDaysLater(dates::Instant instant, int days, const dates::Zone& zone);
// The start of the calendar hour that holds instant.
dates::Instant startOfHour(dates::Instant instant, const dates::Zone& zone);

// User-perceived characters (grapheme clusters) in the UTF-8 text.
std::size_t perceivedLength(std::string_view text);

}  // namespace corvio::geo
