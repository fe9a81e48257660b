#include "platform/linux/recurrence_expansion.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <libical/ical.h>

namespace corvio::platform::calendar {
namespace {

// The library has thrown away errors it cannot otherwise report; the substitute raises this.
constexpr const char* kRecurrenceDomain = "CorvioRecurrenceErrorDomain";

const char* frequencyWord(Frequency frequency) {
  switch (frequency) {
    case Frequency::daily: return "DAILY";
    case Frequency::weekly: return "WEEKLY";
    case Frequency::monthly: return "MONTHLY";
    case Frequency::yearly: return "YEARLY";
  }
  return "DAILY";
}

const char* weekdayWord(std::int64_t weekday) {
  static const char* const kWords[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  return weekday >= 1 && weekday <= 7 ? kWords[weekday - 1] : "SU";
}

void appendList(std::string& text, const char* name, const std::vector<std::int64_t>& values) {
  if (values.empty()) return;
  text += ';';
  text += name;
  text += '=';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(values[i]);
  }
}

std::string floatingText(const WallClock& clock) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld%02lld%02lldT%02lld%02lld%02lld", static_cast<long long>(clock.year),
                static_cast<long long>(clock.month), static_cast<long long>(clock.day), static_cast<long long>(clock.hour),
                static_cast<long long>(clock.minute), static_cast<long long>(clock.second));
  return buffer;
}

icaltimetype floating(const WallClock& clock) {
  icaltimetype time = icaltime_null_time();
  time.year = static_cast<int>(clock.year);
  time.month = static_cast<int>(clock.month);
  time.day = static_cast<int>(clock.day);
  time.hour = static_cast<int>(clock.hour);
  time.minute = static_cast<int>(clock.minute);
  time.second = static_cast<int>(clock.second);
  time.is_date = 0;
  return time;
}

struct IteratorDeleter {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// The library iterates no further than the year 2582, and a series may run for thousands of years
// (a million daily occurrences, or an end in 9999). The Gregorian calendar repeats itself every
// 400 years (146097 days, exactly 20871 weeks), so a rule yields the same wall-clock occurrences
// 400 years apart: the rule is expanded in years shifted back by a multiple of 400 into
// [kLowYear, kHighYear), and each occurrence shifted forward again. Once the library passes
// kHighYear, expansion starts afresh from the occurrence it reached, shifted back again. From any
// occurrence the library then has over 580 years of room for the next one.
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kLowYear = 1600;  // the library's weekdays are right from here on
constexpr std::int64_t kHighYear = kLowYear + kCycleYears;

std::int64_t cycleShift(std::int64_t year) {
  return year < kHighYear ? 0 : (year - kLowYear) / kCycleYears * kCycleYears;
}

WallClock shifted(WallClock clock, std::int64_t years) {
  clock.year += years;
  return clock;
}

// The rule's text for an expansion shifted back by shift years that has count occurrences left
// (0: the rule's own end).
std::string shiftedRuleText(const RecurrenceRule& rule, ZoneClock& clock, std::int64_t shift, std::int64_t countLeft) {
  RecurrenceRule rest = rule;
  std::optional<WallClock> until;
  if (rule.end && rule.end->endDate) {
    until = shifted(clock.wallClock(*rule.end->endDate), -shift);
    rest.end.reset();
  } else if (rule.end && countLeft > 0) {
    rest.end->occurrenceCount = countLeft;
  }
  std::string text = ruleText(rest, clock);
  if (until) text += ";UNTIL=" + floatingText(*until);
  return text;
}

}  // namespace

std::string ruleText(const RecurrenceRule& rule, ZoneClock& clock) {
  // Built from integers only, so the text is always well formed for the library's reader.
  std::string text = std::string("FREQ=") + frequencyWord(rule.frequency) + ";INTERVAL=" + std::to_string(rule.interval);
  if (!rule.daysOfTheWeek.empty()) {
    text += ";BYDAY=";
    for (std::size_t i = 0; i < rule.daysOfTheWeek.size(); ++i) {
      if (i > 0) text += ',';
      const auto& day = rule.daysOfTheWeek[i];
      if (day.weekNumber != 0) text += std::to_string(day.weekNumber);
      text += weekdayWord(day.weekday);
    }
  }
  appendList(text, "BYMONTHDAY", rule.daysOfTheMonth);
  appendList(text, "BYMONTH", rule.monthsOfTheYear);
  appendList(text, "BYWEEKNO", rule.weeksOfTheYear);
  appendList(text, "BYYEARDAY", rule.daysOfTheYear);
  appendList(text, "BYSETPOS", rule.setPositions);
  if (rule.end) {
    if (rule.end->endDate) {
      text += ";UNTIL=" + floatingText(clock.wallClock(*rule.end->endDate));
    } else if (rule.end->occurrenceCount > 0) {
      text += ";COUNT=" + std::to_string(rule.end->occurrenceCount);
    }
  }
  return text;
}

void expand(const RecurrenceRule& rule, Instant seriesStart, ZoneClock& clock, Instant notAfter,
            const std::function<bool(Instant)>& visit) {
  // Sub-second parts of the start carry over to every occurrence.
  const Instant fraction = ((seriesStart % 1000) + 1000) % 1000;
  const std::int64_t count = rule.end && !rule.end->endDate ? rule.end->occurrenceCount : 0;
  std::int64_t visited = 0;
  const WallClock startWall = clock.wallClock(seriesStart);
  std::optional<WallClock> from = startWall;
  // The series start is its first occurrence even when the rule alone would not produce it (a
  // yearly "last day of the year" rule starting on 1 January); libical skips such a start, which
  // would leave the saved event itself unlisted. It counts towards COUNT, as the start does.
  bool startPending = true;
  const auto visitCounted = [&](Instant start) {
    if (start > notAfter || !visit(start)) return false;
    ++visited;
    return count == 0 || visited < count;
  };
  while (from) {
    const std::int64_t shift = cycleShift(from->year);
    const std::string text = shiftedRuleText(rule, clock, shift, count > 0 ? count - visited : 0);
    icalerror_clear_errno();
    const icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.c_str());
    if (recurrence.freq == ICAL_NO_RECURRENCE) throw NativeError(kRecurrenceDomain, 1, "unreadable rule " + text);
    std::unique_ptr<icalrecur_iterator, IteratorDeleter> iterator(
        icalrecur_iterator_new(recurrence, floating(shifted(*from, -shift))));
    if (!iterator) throw NativeError(kRecurrenceDomain, 2, "rule not expandable " + text);
    from.reset();
    bool first = true;
    for (icaltimetype next = icalrecur_iterator_next(iterator.get()); !icaltime_is_null_time(next);
         next = icalrecur_iterator_next(iterator.get()), first = false) {
      const WallClock wall{next.year + shift, next.month, next.day, next.hour, next.minute, next.second};
      if (!first && next.year >= kHighYear) {
        from = wall;  // this occurrence starts the next stretch
        break;
      }
      if (startPending) {
        startPending = false;
        if (!(wall == startWall) && !visitCounted(seriesStart)) return;
      }
      if (!visitCounted(clock.instant(wall) + fraction)) return;
    }
    if (startPending) {  // the rule produced nothing at all: the start still happens once
      visitCounted(seriesStart);
      return;
    }
  }
}

}  // namespace corvio::platform::calendar
