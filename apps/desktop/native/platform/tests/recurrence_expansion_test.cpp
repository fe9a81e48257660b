// Occurrence dates of repeating series, checked against dates worked out by hand.
#include "platform/linux/recurrence_expansion.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace calendar = corvio::platform::calendar;

namespace {

// Instants count milliseconds since 1970, so the division by 1000 drops any part of a second
// before formatting. gmtime_r keeps the text independent of the time zone of the machine running
// the tests.
std::string utc(calendar::Instant instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Weekdays are numbered from Sunday as 1, so 2 is Monday and 6 is Friday. A week of 0 means the
// weekday in general; a week of 2 picks the second such weekday of the period.
calendar::DayOfWeek day(std::int64_t weekday, std::int64_t week = 0) { return {weekday, week}; }

// Builds a rule that ends by count and has no end date. The count includes the start itself, so a
// daily rule with count 3 gives the start and two more days.
calendar::RecurrenceRule rule(calendar::Frequency frequency, std::int64_t count) {
  calendar::RecurrenceRule result;
  result.frequency = frequency;
  result.end = calendar::RecurrenceEnd{std::nullopt, count};
  return result;
}

// The start is a wall clock in the case's zone while the expected dates are in UTC, so a change of
// offset shows up in them: 09:00 in Berlin is 08:00Z in winter and 07:00Z in summer.
struct Case {
  const char* name;
  const char* zone;
  calendar::WallClock start;
  calendar::RecurrenceRule rule;
  std::vector<std::string> expected;  // every occurrence, in UTC
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Failures then print the case name instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RecurrenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(RecurrenceTable, ExpandsToTheHandWrittenDates) {
  const Case& c = GetParam();
  calendar::ZoneClock clock(c.zone);
  std::vector<std::string> seen;
  // The limit is the largest instant, which leaves the rule's own end, or the callback, to stop
  // the series.
  calendar::expand(c.rule, clock.instant(c.start), clock, std::numeric_limits<calendar::Instant>::max(),
                   [&](calendar::Instant start) {
                     seen.push_back(utc(start));
                     // Returning false ends the expansion. A rule that failed to end would stop
                     // after 50 occurrences and fail the comparison, not run on; keep expected
                     // lists shorter than that.
                     return seen.size() < 50;
                   });
  EXPECT_EQ(seen, c.expected);
}

calendar::RecurrenceRule weeklyMondayWednesday() {
  auto r = rule(calendar::Frequency::weekly, 5);
  r.daysOfTheWeek = {day(2), day(4)};
  return r;
}

// With an interval of 2 the weeks of 9 and 23 January are skipped. The fifth occurrence is Tuesday
// 30 January, so the count cuts that week off before its Thursday.
calendar::RecurrenceRule everyOtherWeekTuesdayThursday() {
  auto r = rule(calendar::Frequency::weekly, 5);
  r.interval = 2;
  r.daysOfTheWeek = {day(3), day(5)};
  return r;
}

// The weekday alone yields every Friday of a month, and set position -1 keeps the last one: of 5,
// 12, 19 and 26 January 2024, the 26th.
calendar::RecurrenceRule lastFridayOfTheMonth() {
  auto r = rule(calendar::Frequency::monthly, 4);
  r.daysOfTheWeek = {day(6)};
  r.setPositions = {-1};
  return r;
}

// The week number sits on the weekday itself here, so no set position is needed: January 2024 has
// Tuesdays on the 2nd and 9th, and the 9th is taken.
calendar::RecurrenceRule secondTuesdayOfTheMonth() {
  auto r = rule(calendar::Frequency::monthly, 3);
  r.daysOfTheWeek = {day(3, 2)};
  return r;
}

// Week 1 can begin in the previous calendar year, so two results fall in 2024: 1 January for 2024
// and 30 December for 2025.
calendar::RecurrenceRule mondayOfWeekOne() {
  auto r = rule(calendar::Frequency::yearly, 4);
  r.weeksOfTheYear = {1};
  r.daysOfTheWeek = {day(2)};
  return r;
}

// Negative month days count back from the end, so -1 gives 31, 29, 31 and 30 for January to April
// 2024.
calendar::RecurrenceRule lastDayOfTheMonth() {
  auto r = rule(calendar::Frequency::monthly, 4);
  r.daysOfTheMonth = {-1};
  return r;
}

// Years without a 29 February give no occurrence and use up none of the count, so the second of
// the two comes in 2028.
calendar::RecurrenceRule leapDay() {
  auto r = rule(calendar::Frequency::yearly, 2);
  r.monthsOfTheYear = {2};
  r.daysOfTheMonth = {29};
  return r;
}

// Day -1 is day 366 in 2024 and day 365 in 2025, both 31 December.
calendar::RecurrenceRule lastDayOfTheYear() {
  auto r = rule(calendar::Frequency::yearly, 2);
  r.daysOfTheYear = {-1};
  return r;
}

// Every day of the year, then the last of them: the last day of each year.
calendar::RecurrenceRule lastOfAllYearDays() {
  auto r = rule(calendar::Frequency::yearly, 3);
  // Day 366 has to be listed for leap years. A common year has no such day, so there the last
  // position falls on day 365.
  for (std::int64_t day = 1; day <= 366; ++day) r.daysOfTheYear.push_back(day);
  r.setPositions = {-1};
  return r;
}

// The end date is inclusive, and the count of 0 beside it sets no limit on the number of
// occurrences.
calendar::RecurrenceRule dailyUntil(calendar::Instant until) {
  calendar::RecurrenceRule r;
  r.frequency = calendar::Frequency::daily;
  r.end = calendar::RecurrenceEnd{until, 0};
  return r;
}

calendar::Instant berlin(calendar::WallClock clock) {
  calendar::ZoneClock zone("Europe/Berlin");
  return zone.instant(clock);
}

// The lambda at the end turns each case name into part of the test name, so names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, RecurrenceTable,
    ::testing::Values(
        Case{"WeeklyByDay", "Europe/Berlin", {2024, 1, 1, 9, 0, 0}, weeklyMondayWednesday(),
             {"2024-01-01T08:00:00Z", "2024-01-03T08:00:00Z", "2024-01-08T08:00:00Z", "2024-01-10T08:00:00Z",
              "2024-01-15T08:00:00Z"}},
        Case{"EveryOtherWeek", "UTC", {2024, 1, 2, 12, 0, 0}, everyOtherWeekTuesdayThursday(),
             {"2024-01-02T12:00:00Z", "2024-01-04T12:00:00Z", "2024-01-16T12:00:00Z", "2024-01-18T12:00:00Z",
              "2024-01-30T12:00:00Z"}},
        // Crosses the start of summer time on 31 March 2024.
        Case{"LastFridayBySetPosition", "Europe/Berlin", {2024, 1, 26, 10, 0, 0}, lastFridayOfTheMonth(),
             {"2024-01-26T09:00:00Z", "2024-02-23T09:00:00Z", "2024-03-29T09:00:00Z", "2024-04-26T08:00:00Z"}},
        Case{"SecondTuesdayByWeekNumber", "UTC", {2024, 1, 9, 7, 30, 0}, secondTuesdayOfTheMonth(),
             {"2024-01-09T07:30:00Z", "2024-02-13T07:30:00Z", "2024-03-12T07:30:00Z"}},
        // ISO week 1 starts on 30 December 2024, 29 December 2025 and 4 January 2027.
        Case{"YearlyByWeekNumber", "UTC", {2024, 1, 1, 8, 0, 0}, mondayOfWeekOne(),
             {"2024-01-01T08:00:00Z", "2024-12-30T08:00:00Z", "2025-12-29T08:00:00Z", "2027-01-04T08:00:00Z"}},
        Case{"NegativeMonthDay", "UTC", {2024, 1, 31, 18, 0, 0}, lastDayOfTheMonth(),
             {"2024-01-31T18:00:00Z", "2024-02-29T18:00:00Z", "2024-03-31T18:00:00Z", "2024-04-30T18:00:00Z"}},
        Case{"LeapDayEveryFourYears", "UTC", {2024, 2, 29, 6, 0, 0}, leapDay(),
             {"2024-02-29T06:00:00Z", "2028-02-29T06:00:00Z"}},
        Case{"NegativeYearDay", "UTC", {2024, 12, 31, 6, 0, 0}, lastDayOfTheYear(),
             {"2024-12-31T06:00:00Z", "2025-12-31T06:00:00Z"}},
        // A start the rule itself would not produce is still the first occurrence, and counts.
        Case{"StartOutsideTheRuleComesFirst", "UTC", {2024, 1, 1, 9, 0, 0}, lastOfAllYearDays(),
             {"2024-01-01T09:00:00Z", "2024-12-31T09:00:00Z", "2025-12-31T09:00:00Z"}},
        // The end is the last second of 5 March; the 6 March occurrence is after it.
        Case{"UntilEndsTheSeries", "Europe/Berlin", {2024, 3, 1, 8, 0, 0}, dailyUntil(berlin({2024, 3, 5, 23, 59, 59})),
             {"2024-03-01T07:00:00Z", "2024-03-02T07:00:00Z", "2024-03-03T07:00:00Z", "2024-03-04T07:00:00Z",
              "2024-03-05T07:00:00Z"}},
        Case{"UntilOnAnOccurrenceIncludesIt", "Europe/Berlin", {2024, 3, 1, 8, 0, 0}, dailyUntil(berlin({2024, 3, 3, 8, 0, 0})),
             {"2024-03-01T07:00:00Z", "2024-03-02T07:00:00Z", "2024-03-03T07:00:00Z"}},
        Case{"DailyAcrossBerlinSpringForward", "Europe/Berlin", {2024, 3, 29, 9, 0, 0}, rule(calendar::Frequency::daily, 4),
             {"2024-03-29T08:00:00Z", "2024-03-30T08:00:00Z", "2024-03-31T07:00:00Z", "2024-04-01T07:00:00Z"}},
        Case{"DailyAcrossBerlinFallBack", "Europe/Berlin", {2024, 10, 26, 9, 0, 0}, rule(calendar::Frequency::daily, 3),
             {"2024-10-26T07:00:00Z", "2024-10-27T08:00:00Z", "2024-10-28T08:00:00Z"}},
        Case{"WeeklyAcrossNewYorkFallBack", "America/New_York", {2024, 10, 27, 9, 0, 0}, rule(calendar::Frequency::weekly, 3),
             {"2024-10-27T13:00:00Z", "2024-11-03T14:00:00Z", "2024-11-10T14:00:00Z"}},
        Case{"WeeklyAcrossNewYorkSpringForward", "America/New_York", {2024, 3, 3, 9, 0, 0}, rule(calendar::Frequency::weekly, 3),
             {"2024-03-03T14:00:00Z", "2024-03-10T13:00:00Z", "2024-03-17T13:00:00Z"}},
        // 02:30 does not exist on 31 March in Berlin: that occurrence moves to 03:00 CEST.
        Case{"OccurrenceInTheGapMovesToItsEnd", "Europe/Berlin", {2024, 3, 30, 2, 30, 0}, rule(calendar::Frequency::daily, 3),
             {"2024-03-30T01:30:00Z", "2024-03-31T01:00:00Z", "2024-04-01T00:30:00Z"}},
        // 01:30 happens twice on 3 November in New York: the first (EDT) one is taken.
        Case{"RepeatedHourTakesTheEarlierInstant", "America/New_York", {2024, 11, 2, 1, 30, 0},
             rule(calendar::Frequency::daily, 3),
             {"2024-11-02T05:30:00Z", "2024-11-03T05:30:00Z", "2024-11-04T06:30:00Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecurrenceExpansion, StopsAtTheLimitForEndlessSeries) {
  calendar::ZoneClock clock("UTC");
  // A rule left at its defaults repeats daily and has no end, so only the limit passed to expand
  // can stop it.
  calendar::RecurrenceRule daily;
  const auto start = clock.instant({2024, 1, 1, 0, 0, 0});
  std::size_t count = 0;
  calendar::expand(daily, start, clock, clock.instant({2024, 1, 10, 0, 0, 0}), [&](calendar::Instant) {
    ++count;
    return true;
  });
  EXPECT_EQ(count, 10u);  // 1 ... 10 January, the limit included
}

// The expansion library stops at the year 2582; series run on to the years a date can name.
TEST(RecurrenceExpansion, FarFutureOccurrences) {
  calendar::ZoneClock clock("UTC");
  std::int64_t count = 0;
  calendar::Instant last = 0;
  // 40,000 weeks span about 766 years, well past 2582. Only the number of occurrences and the last
  // one are kept, not a list.
  calendar::expand(rule(calendar::Frequency::weekly, 40'000), clock.instant({2024, 1, 1, 9, 0, 0}), clock,
                   std::numeric_limits<calendar::Instant>::max(), [&](calendar::Instant start) {
                     ++count;
                     last = start;
                     return true;
                   });
  EXPECT_EQ(count, 40'000);
  EXPECT_EQ(utc(last), "2790-08-06T09:00:00Z");  // 39999 weeks after the start

  // Expansion always begins at the series start; occurrences before from are passed over without
  // being recorded, and the third recorded one stops it. For the last Fridays that means walking
  // through 23,712 months before the year 4000.
  auto occurrencesIn = [&](const calendar::RecurrenceRule& r, calendar::WallClock start, calendar::Instant from) {
    std::vector<std::string> seen;
    calendar::expand(r, clock.instant(start), clock, std::numeric_limits<calendar::Instant>::max(), [&](calendar::Instant at) {
      if (at >= from) seen.push_back(utc(at));
      return seen.size() < 3;
    });
    return seen;
  };
  auto lastFriday = lastFridayOfTheMonth();
  // Without this the count of 4 would end the series in April 2024.
  lastFriday.end.reset();
  // 4000 is 2000 plus five cycles of 400 years, whose last Fridays of January to March are the
  // 28th, 25th and 31st.
  EXPECT_EQ(occurrencesIn(lastFriday, {2024, 1, 26, 10, 0, 0}, clock.instant({4000, 1, 1, 0, 0, 0})),
            (std::vector<std::string>{"4000-01-28T10:00:00Z", "4000-02-25T10:00:00Z", "4000-03-31T10:00:00Z"}));
  // Month and day come from the start, 29 February 2024. Steps of 500 years from 2024 land on leap
  // years here, and 5024, six steps on, is the first after 5000.
  calendar::RecurrenceRule everyFiveCenturies;
  everyFiveCenturies.frequency = calendar::Frequency::yearly;
  everyFiveCenturies.interval = 500;
  EXPECT_EQ(occurrencesIn(everyFiveCenturies, {2024, 2, 29, 6, 0, 0}, clock.instant({5000, 1, 1, 0, 0, 0})),
            (std::vector<std::string>{"5024-02-29T06:00:00Z", "5524-02-29T06:00:00Z", "6024-02-29T06:00:00Z"}));
  // A from of 0 is the start of 1970, so every occurrence is recorded, up to the last day of the
  // last four-digit year.
  EXPECT_EQ(occurrencesIn(dailyUntil(clock.instant({9999, 12, 31, 23, 59, 59})), {9999, 12, 29, 8, 0, 0}, 0),
            (std::vector<std::string>{"9999-12-29T08:00:00Z", "9999-12-30T08:00:00Z", "9999-12-31T08:00:00Z"}));
}

// Wall clocks count days on the proleptic Gregorian calendar, as the date readers do: no Julian
// dates before October 1582, and none of its days missing. Berlin kept local mean time then
// (+00:53:28).
TEST(ZoneClocks, CountDaysOnTheProlepticGregorianCalendar) {
  struct Case {
    const char* zone;
    calendar::WallClock clock;
    calendar::Instant instant;
  };
  // Berlin's local mean time is ahead of UTC, so its midnight comes 3,208 seconds before midnight
  // UTC and that offset is subtracted.
  const Case cases[] = {
      {"UTC", {1, 1, 1, 0, 0, 0}, -62'135'596'800'000},
      {"UTC", {1582, 10, 10, 12, 0, 0}, -12'219'724'800'000 + 12 * 3'600'000},
      {"Europe/Berlin", {1500, 3, 1, 0, 0, 0}, -14'826'672'000'000 - (53 * 60 + 28) * 1000},
  };
  for (const Case& c : cases) {
    calendar::ZoneClock clock(c.zone);
    // Each row is checked in both directions, so the two conversions must agree on the same
    // calendar and offset.
    EXPECT_EQ(clock.instant(c.clock), c.instant) << c.zone << " " << c.clock.year;
    EXPECT_EQ(clock.wallClock(c.instant), c.clock) << c.zone << " " << c.clock.year;
  }
}

}  // namespace
