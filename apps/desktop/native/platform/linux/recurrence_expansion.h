#pragma once
// Occurrences of a repeating series, expanded by libical (RFC 5545) in wall-clock time.
//
// libical 3.0's zoned expansion drifts after a daylight-saving gap, and libical and ICU disagree
// on times inside a gap. So the series is expanded floating (no zone) from the wall-clock time of
// its start, and each wall-clock occurrence becomes an instant through ZoneClock (ICU). An
// occurrence whose wall-clock time falls into a gap therefore moves to the first instant after
// the gap (a 02:30 occurrence on a spring-forward night in Europe/Berlin happens at 03:00); one in
// a repeated hour happens at the earlier of the two instants.
#include <cstdint>
#include <functional>

#include "platform/calendar_store.h"
#include "platform/linux/wall_clock.h"

namespace corvio::platform::calendar {

// The RRULE text of the rule for a series whose wall clock is clock (UNTIL is written as the
// floating wall-clock time of the end instant).
std::string ruleText(const RecurrenceRule& rule, ZoneClock& clock);

// Calls visit with the start of each occurrence, in order, beginning with the series start
// (libical's first occurrence), until visit returns false, the rule ends, or an occurrence
// starts after notAfter.
void expand(const RecurrenceRule& rule, Instant seriesStart, ZoneClock& clock, Instant notAfter,
            const std::function<bool(Instant)>& visit);

}  // namespace corvio::platform::calendar
