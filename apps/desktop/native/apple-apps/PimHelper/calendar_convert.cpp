/*
 * Reads a date argument in the current zone and returns the same instant twice over: as fields of
 * the named calendar system and as a UTC timestamp.
 */
#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/calendar_tool.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

json::Value convertCalendar(const json::Value& arguments) {
  std::string identifier = required(arguments, "calendar_identifier");
  std::optional<dates::CalendarSystem> system = dates::calendarSystemNamed(identifier);
  if (!system) protocol::reject("invalid_arguments", "Unsupported calendar identifier.");
  // One copy of the zone serves parsing, conversion and the reported time_zone, so the three agree
  // even if the system zone changes meanwhile.
  const dates::Zone current = dates::currentZone();
  dates::Instant instant = date(required(arguments, "date"), current, true);
  dates::CalendarDate converted = dates::calendarDate(*system, instant, current);
  return json::Value{
      {"calendar_identifier", identifier},
      {"date", timestamp(instant)},
      {"time_zone", current.id()},
      {"era", converted.era},
      {"year", converted.year},
      {"month", converted.month},
      {"day", converted.day},
      {"weekday", converted.weekday},
      {"is_leap_month", converted.isLeapMonth},
  };
}

}  // namespace corvio::pim
