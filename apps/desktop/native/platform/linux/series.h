#pragma once
// Occurrences of stored events: where each one starts and ends, and the time span a whole series
// covers (what the store's window index holds).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/calendar_store.h"
#include "platform/linux/wall_clock.h"

namespace corvio::platform::calendar::series {

// One ZoneClock per zone, made on first use. Events without a zone float in the current zone.
class ZoneClocks {
public:
  ZoneClock& of(const Event& event);
  ZoneClock& of(const std::optional<std::string>& zone);

private:
  std::map<std::string, std::unique_ptr<ZoneClock>> clocks_;
  // The current zone's identifier, found once: finding it asks ICU to detect the host's zone.
  std::optional<std::string> current_;
};

// The end of the occurrence that starts at occurrenceStart: the series' duration later; for
// all-day events the same number of calendar days later in the wall clock.
Instant occurrenceEnd(const Event& series, Instant occurrenceStart, ZoneClock& clock);

// Calls visit with the start of each occurrence that starts at or before notAfter, in order,
// until visit returns false. An event without rules has one occurrence.
void occurrenceStarts(const Event& series, ZoneClock& clock, Instant notAfter, const std::function<bool(Instant)>& visit);

// Whether [start, end) meets the window [windowStart, windowEnd); an event without duration meets
// it when it starts inside.
bool overlaps(Instant start, Instant end, Instant windowStart, Instant windowEnd);

// The span every occurrence of the series lies in, in the index's unit (seconds), rounded outward.
struct Extent {
  double low = 0;
  double high = 0;
};
Extent seriesExtent(const Event& series, ZoneClock& clock);
Extent eventExtent(const Event& event);
double indexUnit(Instant instant);

}  // namespace corvio::platform::calendar::series
