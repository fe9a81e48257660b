#include "platform/linux/series.h"

#include <algorithm>
#include <cmath>

#include "platform/dates.h"
#include "platform/linux/recurrence_expansion.h"

namespace corvio::platform::calendar::series {
namespace {

constexpr Instant kDay = 86'400'000;
// Endless series reach this far in the index (about the year 14600, past any date of four
// digits).
constexpr double kEndless = 4e11;
// A wall-clock occurrence can land up to a daylight-saving shift away from where a fixed offset
// would put it; the index keeps a generous margin on the late side.
constexpr double kMarginSeconds = 2 * 86400.0;
// Finding where a counted series ends walks every occurrence, and another program's file may
// count to two billion. A longer count is indexed as endless: the index then offers the series
// to more windows than it meets, and the expansion of each window still ends at its count.
constexpr std::int64_t kLongestWalkedCount = 10'000;

}  // namespace

ZoneClock& ZoneClocks::of(const Event& event) { return of(event.timeZone); }

ZoneClock& ZoneClocks::of(const std::optional<std::string>& zoneId) {
  if (!zoneId && !current_) current_ = dates::currentZone().id();
  const std::string& zone = zoneId ? *zoneId : *current_;
  auto& slot = clocks_[zone];
  if (!slot) slot = std::make_unique<ZoneClock>(zone);
  return *slot;
}

Instant occurrenceEnd(const Event& series, Instant occurrenceStart, ZoneClock& clock) {
  const Instant duration = std::max<Instant>(0, series.end - series.start);
  if (!series.allDay || occurrenceStart == series.start) return occurrenceStart + duration;
  // All-day events last whole days of the wall clock (23 or 25 hours across a change).
  const Instant days = (duration + kDay / 2) / kDay;
  WallClock end = clock.wallClock(occurrenceStart);
  end.day += days;
  return clock.instant(end);
}

void occurrenceStarts(const Event& series, ZoneClock& clock, Instant notAfter, const std::function<bool(Instant)>& visit) {
  if (series.recurrenceRules.empty()) {
    if (series.start <= notAfter) visit(series.start);
    return;
  }
  // The store keeps one rule per event (the platform allows more, but nothing makes them).
  expand(series.recurrenceRules.front(), series.start, clock, notAfter, visit);
}

bool overlaps(Instant start, Instant end, Instant windowStart, Instant windowEnd) {
  if (end <= start) return start >= windowStart && start < windowEnd;
  return start < windowEnd && end > windowStart;
}

double indexUnit(Instant instant) { return static_cast<double>(instant) / 1000.0; }

Extent eventExtent(const Event& event) {
  return {indexUnit(event.start), indexUnit(std::max(event.start, event.end))};
}

Extent seriesExtent(const Event& series, ZoneClock& clock) {
  if (series.recurrenceRules.empty()) return eventExtent(series);
  const RecurrenceRule& rule = series.recurrenceRules.front();
  const double duration = indexUnit(std::max<Instant>(0, series.end - series.start));
  Extent extent{indexUnit(series.start), kEndless};
  if (rule.end && rule.end->endDate) {
    extent.high = indexUnit(std::max(*rule.end->endDate, series.start)) + duration + kMarginSeconds;
  } else if (rule.end && rule.end->occurrenceCount > 0 && rule.end->occurrenceCount <= kLongestWalkedCount) {
    Instant last = series.start;
    expand(rule, series.start, clock, std::numeric_limits<Instant>::max(), [&](Instant start) {
      last = start;
      return true;
    });
    extent.high = indexUnit(last) + duration + kMarginSeconds;
  }
  return extent;
}

}  // namespace corvio::platform::calendar::series
