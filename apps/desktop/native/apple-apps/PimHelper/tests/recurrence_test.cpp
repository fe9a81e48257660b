/*
 * Checks the translation between the helper's JSON and the calendar store's recurrence rules and
 * alarms, in both directions and without a store or a child process. On the way in, recurrence
 * turns a request object into a list of at most one rule, and minuteAlarms turns minutes into
 * offsets; bad input ends in a protocol::Failure whose code and message are compared exactly. On
 * the way out, rules and alarms turn stored values into JSON rows. The time zone is passed in as
 * an argument, so the results do not hang on the machine's own zone.
 */
#include "apple-apps/PimHelper/recurrence.h"

#include <gtest/gtest.h>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

// Berlin is one hour ahead of UTC in winter and two in summer, so a wrong zone or a fixed offset
// shows in the end dates below. The zone must be known to the system, as the result is
// dereferenced unchecked.
dates::Zone berlin() { return *dates::namedZone("Europe/Berlin"); }

// One rejected request: the object's JSON text, whether "none" is allowed (true when updating,
// where there may be a rule to clear), and the failure to expect.
struct Refusal {
  const char* name;
  const char* object;
  bool allowNone;
  const char* code;
  const char* message;
};

// gtest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class RecurrenceRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RecurrenceRefusals, RefusesWithCodeAndMessage) {
  const Refusal& r = GetParam();
  try {
    recurrence(json::read(r.object), berlin(), r.allowNone);
    FAIL() << "accepted " << r.object;
  } catch (const protocol::Failure& failure) {
    EXPECT_EQ(failure.code, r.code);
    EXPECT_EQ(failure.message, r.message);
  }
}

// A selector is refused by the presence of its key, so months_of_year counts against a monthly
// rule even when null. Entries of the wrong type are reported differently by kind: the string "1"
// among positions gives "must not be empty", while true and 1.5 give "invalid position". Frequency
// names are case-sensitive. The limits are probed one step outside: 0 and 10001 for the interval,
// 0 and 1000001 for the count, 32 for a month day, -367 for a set position. An end time without
// seconds is malformed, while 30 February is well formed but impossible.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecurrenceRefusals,
    ::testing::Values(
        Refusal{"MissingFrequency", R"({})", true, "invalid_arguments", "frequency must be a nonempty string."},
        Refusal{"BlankFrequency", R"({"frequency":" "})", true, "invalid_arguments", "frequency must be a nonempty string."},
        Refusal{"NoneWhileCreating", R"({"frequency":"none"})", false, "invalid_recurrence", "frequency=none only clears an existing rule."},
        Refusal{"NoneWithMore", R"({"frequency":"none","interval":1})", true, "invalid_recurrence", "frequency=none only clears an existing rule."},
        Refusal{"CapitalFrequency", R"({"frequency":"Weekly"})", true, "invalid_recurrence", "Unsupported recurrence frequency."},
        Refusal{"IntervalZero", R"({"frequency":"daily","interval":0})", true, "invalid_arguments", "interval is outside its supported integer range."},
        Refusal{"IntervalTooLarge", R"({"frequency":"daily","interval":10001})", true, "invalid_arguments", "interval is outside its supported integer range."},
        Refusal{"IntervalFraction", R"({"frequency":"daily","interval":1.5})", true, "invalid_arguments", "interval is outside its supported integer range."},
        Refusal{"WeekdaysForDaily", R"({"frequency":"daily","days_of_week":["monday"]})", true, "invalid_recurrence", "days_of_week is not supported for daily."},
        Refusal{"MonthDaysForWeekly", R"({"frequency":"weekly","days_of_month":[1]})", true, "invalid_recurrence", "days_of_month is not supported for weekly."},
        Refusal{"MonthsForMonthly", R"({"frequency":"monthly","months_of_year":null})", true, "invalid_recurrence", "months_of_year is not supported for monthly."},
        Refusal{"EmptyWeekdays", R"({"frequency":"weekly","days_of_week":[]})", true, "invalid_recurrence", "days_of_week must not be empty."},
        Refusal{"WeekdayNotAString", R"({"frequency":"weekly","days_of_week":[1]})", true, "invalid_recurrence", "days_of_week must not be empty."},
        Refusal{"ShortWeekday", R"({"frequency":"weekly","days_of_week":["mon"]})", true, "invalid_recurrence", "Unknown weekday."},
        Refusal{"ZeroMonthDay", R"({"frequency":"monthly","days_of_month":[0]})", true, "invalid_recurrence", "days_of_month contains an invalid position."},
        Refusal{"MonthDayTooLarge", R"({"frequency":"monthly","days_of_month":[32]})", true, "invalid_recurrence", "days_of_month contains an invalid position."},
        Refusal{"NegativeMonth", R"({"frequency":"yearly","months_of_year":[-1]})", true, "invalid_recurrence", "months_of_year contains an invalid position."},
        Refusal{"BooleanPosition", R"({"frequency":"yearly","weeks_of_year":[true]})", true, "invalid_recurrence", "weeks_of_year contains an invalid position."},
        Refusal{"FractionPosition", R"({"frequency":"yearly","days_of_year":[1.5]})", true, "invalid_recurrence", "days_of_year contains an invalid position."},
        Refusal{"EmptyPositions", R"({"frequency":"yearly","days_of_year":[]})", true, "invalid_recurrence", "days_of_year must not be empty."},
        Refusal{"StringPosition", R"({"frequency":"monthly","days_of_month":["1"]})", true, "invalid_recurrence", "days_of_month must not be empty."},
        Refusal{"SetPositionAlone", R"({"frequency":"monthly","set_positions":[1]})", true, "invalid_recurrence", "set_positions needs another recurrence selector."},
        Refusal{"SetPositionTooFar", R"({"frequency":"monthly","days_of_week":["friday"],"set_positions":[-367]})", true, "invalid_recurrence", "set_positions contains an invalid position."},
        Refusal{"BothEnds", R"({"frequency":"daily","end_date":"2024-12-31","occurrence_count":3})", true, "invalid_recurrence", "Choose end_date or occurrence_count, not both."},
        Refusal{"CountZero", R"({"frequency":"daily","occurrence_count":0})", true, "invalid_arguments", "occurrence_count is outside its supported integer range."},
        Refusal{"CountTooLarge", R"({"frequency":"daily","occurrence_count":1000001})", true, "invalid_arguments", "occurrence_count is outside its supported integer range."},
        Refusal{"EndDateNumber", R"({"frequency":"daily","end_date":20241231})", true, "invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds."},
        Refusal{"EndDateBoolean", R"({"frequency":"daily","end_date":false})", true, "invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds."},
        Refusal{"EndDateMalformed", R"({"frequency":"daily","end_date":"2024-12-31T10:00"})", true, "invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds."},
        Refusal{"EndDateImpossible", R"({"frequency":"daily","end_date":"2024-02-30"})", true, "invalid_date", "The date is invalid or falls in a daylight-saving time gap."}),
    [](const auto& info) { return std::string(info.param.name); });

// EXPECT does not stop the test, so an empty list yields a default rule here instead of reading
// the front of an empty vector, which is undefined.
calendar::RecurrenceRule only(const std::vector<calendar::RecurrenceRule>& rules) {
  EXPECT_EQ(rules.size(), 1u);
  return rules.empty() ? calendar::RecurrenceRule{} : rules.front();
}

// Clearing is expressed as an empty list, not as a rule of a special kind. The same object with
// false as the last argument is refused in the table above.
TEST(Recurrence, NoneWhileUpdatingClearsTheRules) {
  EXPECT_TRUE(recurrence(json::read(R"({"frequency":"none"})"), berlin(), true).empty());
}

TEST(Recurrence, BuildsTheRuleFromEverySelector) {
  // 2.0 is accepted as a whole number, where 1.5 is refused. Weekday names may be in any case,
  // unlike the frequency.
  const auto rule = only(recurrence(
      json::read(R"({"frequency":"yearly","interval":2.0,"days_of_week":["Monday","FRIDAY"],"months_of_year":[1,12],)"
                 R"("weeks_of_year":[-53,1],"days_of_year":[-366,366],"set_positions":[-1]})"),
      berlin(), false));
  EXPECT_EQ(rule.frequency, calendar::Frequency::yearly);
  EXPECT_EQ(rule.interval, 2);
  // Weekdays are numbered from Sunday as 1, so Monday is 2 and Friday 6. The second number is the
  // week within the period, and 0 means that no particular week is chosen.
  EXPECT_EQ(rule.daysOfTheWeek, (std::vector<calendar::DayOfWeek>{{2, 0}, {6, 0}}));
  EXPECT_EQ(rule.monthsOfTheYear, (std::vector<std::int64_t>{1, 12}));
  // Negative positions count from the end of the year. -53 and the 366s below are the outermost
  // positions, and the order given is kept.
  EXPECT_EQ(rule.weeksOfTheYear, (std::vector<std::int64_t>{-53, 1}));
  EXPECT_EQ(rule.daysOfTheYear, (std::vector<std::int64_t>{-366, 366}));
  EXPECT_EQ(rule.setPositions, (std::vector<std::int64_t>{-1}));
  EXPECT_FALSE(rule.end.has_value());
}

TEST(Recurrence, FirstFridayAndLastDayOfTheMonthAreAccepted) {
  // The weekday selects all Fridays of the month and set position 1 keeps the first of them.
  const auto friday = only(recurrence(json::read(R"({"frequency":"monthly","days_of_week":["friday"],"set_positions":[1]})"), berlin(), false));
  EXPECT_EQ(friday.setPositions, std::vector<std::int64_t>{1});
  // -1 counts from the month's end, so it falls on the 28th, 29th, 30th or 31st as the month
  // requires.
  const auto last = only(recurrence(json::read(R"({"frequency":"monthly","days_of_month":[-1]})"), berlin(), false));
  EXPECT_EQ(last.daysOfTheMonth, std::vector<std::int64_t>{-1});
}

// A bare date is stretched to the last second of that day in the zone, so an occurrence late on
// the end day still belongs to the series.
TEST(Recurrence, EndDayIncludesTheWholeDayInTheZone) {
  const auto rule = only(recurrence(json::read(R"({"frequency":"daily","end_date":"2024-12-31"})"), berlin(), false));
  ASSERT_TRUE(rule.end && rule.end->endDate);
  EXPECT_EQ(timestamp(*rule.end->endDate), "2024-12-31T22:59:59Z");  // 23:59:59 in Berlin
  EXPECT_EQ(rule.end->occurrenceCount, 0);
  // The day before a change to summer time has 24 hours; the one of the change 23.
  const auto change = only(recurrence(json::read(R"({"frequency":"daily","end_date":"2024-03-31"})"), berlin(), false));
  // Midnight that day is 23:00 UTC on the 30th. Adding 24 hours less a second would give
  // 22:59:59Z, which is already 00:59:59 on 1 April in Berlin; the day's end must come from the
  // calendar, not from a fixed length.
  EXPECT_EQ(timestamp(*change.end->endDate), "2024-03-31T21:59:59Z");
  // An end with a time is taken as it stands and not stretched to the end of its day.
  const auto timed = only(recurrence(json::read(R"({"frequency":"daily","end_date":"2024-12-31T10:00:00Z"})"), berlin(), false));
  EXPECT_EQ(timestamp(*timed.end->endDate), "2024-12-31T10:00:00Z");
  // The last day a date can name is a day like any other, though the next one has no such name.
  const auto last = only(recurrence(json::read(R"({"frequency":"daily","end_date":"9999-12-31"})"), berlin(), false));
  ASSERT_TRUE(last.end && last.end->endDate);
  EXPECT_EQ(timestamp(*last.end->endDate), "9999-12-31T22:59:59Z");
  // The day after the 29th is 1 March, so this crosses the month's end in a leap year.
  const auto monthEnd = only(recurrence(json::read(R"({"frequency":"daily","end_date":"2024-02-29"})"), berlin(), false));
  EXPECT_EQ(timestamp(*monthEnd.end->endDate), "2024-02-29T22:59:59Z");
}

// A null end_date counts as absent, unlike a null selector that does not suit the frequency.
TEST(Recurrence, NullEndDateMeansNoEndAndCountEnds) {
  EXPECT_FALSE(only(recurrence(json::read(R"({"frequency":"daily","end_date":null})"), berlin(), false)).end.has_value());
  const auto counted = only(recurrence(json::read(R"({"frequency":"daily","occurrence_count":10})"), berlin(), false));
  ASSERT_TRUE(counted.end.has_value());
  EXPECT_EQ(counted.end->occurrenceCount, 10);
  // An end has one form at a time: a count leaves the date unset, and an end by date has a count
  // of 0.
  EXPECT_FALSE(counted.end->endDate.has_value());
}

TEST(Rules, RowsCarryNumbersAndEnds) {
  calendar::RecurrenceRule counted;
  counted.frequency = calendar::Frequency::weekly;
  // Monday of no particular week, and the last Friday, with -1 counting from the end.
  counted.daysOfTheWeek = {{2, 0}, {6, -1}};
  counted.end = calendar::RecurrenceEnd{std::nullopt, 10};
  calendar::RecurrenceRule until;
  until.frequency = calendar::Frequency::monthly;
  until.interval = 3;
  // Milliseconds since 1970: the last second of 2024 in UTC.
  until.end = calendar::RecurrenceEnd{1735689599000, 0};
  // Left at its defaults, which come out below as frequency 0 and interval 1.
  calendar::RecurrenceRule endless;
  // Comparing the written text also fixes the key order and the empty arrays, which are written
  // rather than left out. Frequencies become numbers: daily 0, weekly 1, monthly 2. A rule ending
  // by date still carries occurrence_count 0, and only the endless one has neither end_date nor
  // occurrence_count.
  EXPECT_EQ(json::write(rules({counted, until, endless})),
            R"([{"days_of_month":[],"days_of_week":[{"week":0,"weekday":2},{"week":-1,"weekday":6}],"days_of_year":[],)"
            R"("frequency":1,"interval":1,"months_of_year":[],"occurrence_count":10,"set_positions":[],"weeks_of_year":[]},)"
            R"({"days_of_month":[],"days_of_week":[],"days_of_year":[],"end_date":"2024-12-31T23:59:59Z","frequency":2,)"
            R"("interval":3,"months_of_year":[],"occurrence_count":0,"set_positions":[],"weeks_of_year":[]},)"
            R"({"days_of_month":[],"days_of_week":[],"days_of_year":[],"frequency":0,"interval":1,"months_of_year":[],)"
            R"("set_positions":[],"weeks_of_year":[]}])");
  EXPECT_EQ(json::write(rules({})), "[]");
}

TEST(Alarms, RowsInStoredOrder) {
  // The rows keep the given order and are not sorted by time. An absolute time takes the place of
  // the offset in its row, and its extra 500 ms are dropped, as timestamps have whole seconds.
  EXPECT_EQ(json::write(alarms({{std::nullopt, -900}, {1714550400500, 0}, {std::nullopt, 0}})),
            R"([{"seconds_relative":-900},{"at":"2024-05-01T08:00:00Z"},{"seconds_relative":0}])");
}

// Minutes before the start become negative seconds: 15 gives -900, and 525600, which is 365 days,
// gives -31536000 and is the largest value accepted.
TEST(MinuteAlarms, WholeMinutesBeforeTheStart) {
  const auto made = minuteAlarms(json::read("[0, 15, 525600]"));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].relativeOffset, 0);
  EXPECT_EQ(made[1].relativeOffset, -900);
  EXPECT_EQ(made[2].relativeOffset, -31536000);
  EXPECT_TRUE(minuteAlarms(json::read("[]")).empty());
  // Each value stands alone in its list, so no other entry can be the cause of the refusal. 525601
  // is one minute over the limit.
  for (const char* bad : {"[-5]", "[1.5]", "[true]", "[525601]", R"(["5"])", "[null]"}) {
    try {
      minuteAlarms(json::read(bad));
      FAIL() << bad;
    } catch (const protocol::Failure& failure) {
      EXPECT_EQ(failure.code, "invalid_arguments");
      EXPECT_EQ(failure.message, "alarms must be nonnegative whole minutes before the event.");
    }
  }
  // A bare number is refused too: even a single alarm has to come in a list.
  EXPECT_THROW(minuteAlarms(json::Value(5)), protocol::Failure);
}

}  // namespace
}  // namespace corvio::pim
