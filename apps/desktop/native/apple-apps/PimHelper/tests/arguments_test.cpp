// The argument readers and formatters, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace {

using corvio::json::Value;
using corvio::protocol::Failure;
namespace dates = corvio::dates;
namespace pim = corvio::pim;

// Folds a returned value and a rejection into one comparable shape, so a table row can state
// either and a single EXPECT_EQ checks both code and text.
struct Outcome {
  std::string code;     // empty when the reader returned
  std::string message;  // the reject message, or the returned value as text
  bool operator==(const Outcome&) const = default;
};

// Googletest uses this to print both sides of a failed comparison in readable form.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "{" << outcome.code << ", " << outcome.message << "}";
}

// Read must return something that converts to a string. Failure is the one exception turned into
// an outcome; any other escapes and fails the test.
template <typename Read>
Outcome outcomeOf(Read read) {
  try {
    return {"", read()};
  } catch (const Failure& failure) {
    return {failure.code, failure.message};
  }
}

// Dereferences without a check, so the tests must pass an identifier that the zone lookup knows.
dates::Zone named(const char* id) { return *dates::namedZone(id); }

// The instant goes through the timestamp formatter, so expected values are written in UTC whatever
// zone the input was read in.
Outcome dateOutcome(const std::string& value, const char* zone, bool allowDay) {
  return outcomeOf([&] { return pim::timestamp(pim::date(value, named(zone), allowDay)); });
}

// Shared by local times that do not exist for any reason: 30 February, month 13, hour 24 and the
// hour skipped when daylight saving starts.
const Outcome kGap{"invalid_date", "The date is invalid or falls in a daylight-saving time gap."};
// Covers text of the wrong shape, before any calendar meaning is considered: missing seconds,
// fractions, a space for the T, non-ASCII digits or trailing bytes.
const Outcome kGrammar{"invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds."};
const Outcome kTimedOnly{"invalid_date", "A timed value requires a whole-second timestamp."};
// Applies to timed values without an offset. A repeated midnight given as a bare day is resolved
// to the earlier one instead.
const Outcome kAmbiguous{"ambiguous_date", "This local time occurs twice. Supply an explicit UTC offset."};
const Outcome kOffset{"invalid_date", "Invalid timestamp offset."};
// With an offset or Z, an impossible day such as 30 February gives this message, where the same
// day without an offset gives kGap.
const Outcome kComponents{"invalid_date", "Invalid timestamp calendar components."};
// Hour 25 or second 60 combined with an offset ends here.
const Outcome kUnreadable{"invalid_date", "Invalid ISO timestamp."};
Outcome at(const char* timestamp) { return {"", timestamp}; }

// The value is a std::string so that a row can hold an embedded NUL. The name becomes part of the
// test name, so it must be unique in its table and made of letters, digits and underscores.
struct DateCase {
  const char* name;
  std::string value;
  const char* zone;
  bool allowDay;
  Outcome expected;
};
// Shows the row's name in googletest output; without it the parameter would be printed as raw
// bytes.
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }


class DateReader : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateReader, ReadsOrRejects) {
  const DateCase& c = GetParam();
  EXPECT_EQ(dateOutcome(c.value, c.zone, c.allowDay), c.expected);
}

// Expected instants follow from the zone's offset on that date. Berlin is two hours ahead in May,
// so its day starts at 22:00Z the day before. In New York 01:30 occurs twice on 3 November 2024:
// with -04:00 it is 05:30Z, with -05:00 it is 06:30Z, and with no offset it is refused. An offset
// of -18:00 is the accepted limit and moves 08:30 to 02:30Z on the next day.
INSTANTIATE_TEST_SUITE_P(Cases, DateReader, ::testing::Values(
  DateCase{"day_refused_when_timed", "2024-05-01", "UTC", false, kTimedOnly},
  DateCase{"day_starts_in_zone", "2024-05-01", "Europe/Berlin", true, at("2024-04-30T22:00:00Z")},
  DateCase{"no_seconds", "2024-05-01T08:30", "UTC", true, kGrammar},
  DateCase{"fraction", "2024-05-01T08:30:00.000Z", "UTC", true, kGrammar},
  DateCase{"space_separator", "2024-05-01 08:30:00", "UTC", true, kGrammar},
  DateCase{"one_digit_month", "2024-5-01", "UTC", true, kGrammar},
  DateCase{"arabic_indic_digits", "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-05-01", "UTC", true, kGrammar},
  DateCase{"fullwidth_digits_in_time", "2024-05-01T0\xef\xbc\x98:30:00", "UTC", true, kGrammar},
  DateCase{"trailing_text", "2024-05-01x", "UTC", true, kGrammar},
  DateCase{"final_line_feed", "2024-05-01\n", "UTC", true, kGrammar},
  DateCase{"final_line_feed_timed", "2024-05-01T08:30:00Z\n", "UTC", true, kGrammar},
  DateCase{"nul_inside", std::string("2024-05-01\0", 11), "UTC", true, kGrammar},
  DateCase{"empty", "", "UTC", true, kGrammar},
  DateCase{"february_30", "2024-02-30", "UTC", true, kGap},
  DateCase{"month_13", "2024-13-01", "UTC", true, kGap},
  DateCase{"hour_24", "2024-05-01T24:00:00", "UTC", true, kGap},
  DateCase{"leap_day", "2024-02-29", "UTC", true, at("2024-02-29T00:00:00Z")},
  DateCase{"skipped_hour", "2024-03-10T02:30:00", "America/New_York", true, kGap},
  DateCase{"hour_after_skip", "2024-03-10T03:00:00", "America/New_York", true, at("2024-03-10T07:00:00Z")},
  DateCase{"repeated_hour", "2024-11-03T01:30:00", "America/New_York", true, kAmbiguous},
  DateCase{"repeated_hour_last_second", "2024-11-03T01:59:59", "America/New_York", true, kAmbiguous},
  DateCase{"after_repeated_hour", "2024-11-03T02:00:00", "America/New_York", true, at("2024-11-03T07:00:00Z")},
  DateCase{"before_repeated_hour", "2024-11-03T00:59:59", "America/New_York", true, at("2024-11-03T04:59:59Z")},
  DateCase{"summer_offset", "2024-11-03T01:30:00-04:00", "America/New_York", true, at("2024-11-03T05:30:00Z")},
  DateCase{"winter_offset", "2024-11-03T01:30:00-05:00", "America/New_York", true, at("2024-11-03T06:30:00Z")},
  // Daylight saving starting at midnight: the day begins at 01:00.
  DateCase{"santiago_midnight_gap", "2024-09-08", "America/Santiago", true, at("2024-09-08T04:00:00Z")},
  DateCase{"havana_midnight_gap", "2024-03-10", "America/Havana", true, at("2024-03-10T05:00:00Z")},
  DateCase{"beirut_midnight_gap", "2024-03-31", "Asia/Beirut", true, at("2024-03-30T22:00:00Z")},
  DateCase{"santiago_midnight_timed", "2024-09-08T00:30:00", "America/Santiago", true, kGap},
  // Midnight repeated when daylight saving ends there: the earlier midnight.
  DateCase{"havana_repeated_midnight", "2024-11-03", "America/Havana", true, at("2024-11-03T04:00:00Z")},
  DateCase{"havana_repeated_timed", "2024-11-03T00:30:00", "America/Havana", true, kAmbiguous},
  DateCase{"santiago_midnight_after_repeat", "2024-04-07", "America/Santiago", true, at("2024-04-07T04:00:00Z")},
  DateCase{"santiago_repeated_timed", "2024-04-06T23:30:00", "America/Santiago", true, kAmbiguous},
  DateCase{"offset_hours_24", "2024-05-01T08:30:00+24:00", "UTC", true, kOffset},
  DateCase{"offset_minutes_60", "2024-05-01T08:30:00+12:60", "UTC", true, kOffset},
  DateCase{"offset_beyond_18h", "2024-05-01T08:30:00+18:01", "UTC", true, kOffset},
  DateCase{"offset_18h", "2024-05-01T08:30:00-18:00", "UTC", true, at("2024-05-02T02:30:00Z")},
  DateCase{"negative_zero_offset", "2024-05-01T08:30:00-00:00", "UTC", true, at("2024-05-01T08:30:00Z")},
  DateCase{"zulu_ignores_zone", "2024-05-01T08:30:00Z", "Asia/Tokyo", true, at("2024-05-01T08:30:00Z")},
  DateCase{"offset_rolled_day", "2024-02-30T08:30:00Z", "UTC", true, kComponents},
  DateCase{"offset_hour_25", "2024-05-01T25:30:00+02:00", "UTC", true, kUnreadable},
  DateCase{"offset_leap_second", "2024-05-01T23:59:60Z", "UTC", true, kUnreadable},
  DateCase{"before_1970", "1969-12-31T23:59:59Z", "UTC", true, at("1969-12-31T23:59:59Z")},
  // Proleptic: these days fall in the Julian-to-Gregorian switch of a hybrid calendar.
  DateCase{"proleptic_1582", "1582-10-10", "UTC", true, at("1582-10-10T00:00:00Z")},
  DateCase{"proleptic_offset", "1582-10-10T12:00:00+01:00", "UTC", true, at("1582-10-10T11:00:00Z")}),
  [](const auto& info) { return std::string(info.param.name); });

// Tokyo is nine hours ahead of UTC, so its 1 May begins at 15:00Z on 30 April, and 23:30Z on 1 May
// is already 08:30 on 2 May there. The test needs the current zone to follow TZ as it stands at
// the time of each call.
TEST(DateReaderZone, DefaultsToCurrentZone) {
  setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(pim::timestamp(pim::date("2024-05-01", std::nullopt, true)), "2024-04-30T15:00:00Z");
  EXPECT_EQ(pim::day(pim::date("2024-05-01T23:30:00Z", std::nullopt, false)), "2024-05-02");
  // TZ belongs to the whole process, so it is removed before other tests run. The checks above are
  // EXPECTs, which let the test go on to this line after a mismatch.
  unsetenv("TZ");
}

// One message serves a missing member, a wrong type and a blank string alike.
const Outcome kBlank{"invalid_arguments", "title must be a nonempty string."};

struct RequiredCase {
  const char* name;
  Value arguments;
  Outcome expected;
};
void PrintTo(const RequiredCase& c, std::ostream* out) { *out << c.name; }


class RequiredReader : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredReader, ReadsOrRejects) {
  EXPECT_EQ(outcomeOf([&] { return pim::required(GetParam().arguments, "title"); }), GetParam().expected);
}

// Blank includes Unicode spaces such as the no-break space and the line separator, not just ASCII
// ones. Padding around real text is returned untouched. A NUL counts as content, and those rows
// pass an explicit length because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(Cases, RequiredReader, ::testing::Values(
  RequiredCase{"missing", Value::object(), kBlank},
  RequiredCase{"null", Value{{"title", nullptr}}, kBlank},
  RequiredCase{"number", Value{{"title", 5}}, kBlank},
  RequiredCase{"array", Value{{"title", Value::array({"Lunch"})}}, kBlank},
  RequiredCase{"empty", Value{{"title", ""}}, kBlank},
  RequiredCase{"two_spaces", Value{{"title", "  "}}, kBlank},
  RequiredCase{"line_breaks", Value{{"title", "\t\r\n\v\f"}}, kBlank},
  RequiredCase{"unicode_spaces", Value{{"title", "\u00a0\u2028\u2029\u3000\u0085\u202f"}}, kBlank},
  RequiredCase{"padded_kept", Value{{"title", " Lunch "}}, {"", " Lunch "}},
  RequiredCase{"nbsp_padded_kept", Value{{"title", "\u00a0Lunch"}}, {"", "\u00a0Lunch"}},
  RequiredCase{"nul_is_content", Value{{"title", std::string("\0", 1)}}, {"", std::string("\0", 1)}},
  RequiredCase{"nul_then_text", Value{{"title", std::string(" \0x", 3)}}, {"", std::string(" \0x", 3)}}),
  [](const auto& info) { return std::string(info.param.name); });

// A wrong type and a number out of range share this message.
const Outcome kRange{"invalid_arguments", "limit is outside its supported integer range."};

struct WholeCase {
  const char* name;
  Value arguments;
  Outcome expected;
};
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }


class WholeReader : public ::testing::TestWithParam<WholeCase> {};

// The fallback of 20 lies inside the inclusive range 1 to 100 and differs from the values in the
// table, so a row that returns it shows that the fallback was used.
TEST_P(WholeReader, ReadsOrRejects) {
  auto read = [&] { return std::to_string(pim::whole(GetParam().arguments, "limit", 20, {1, 100})); };
  EXPECT_EQ(outcomeOf(read), GetParam().expected);
}

// The fallback is for a missing member; a null is present and therefore refused. 5.0 counts as
// whole and 5.5 does not. The huge, NaN and infinite rows matter because converting such a double
// to an integer is undefined in C++, so the range has to be tested first.
INSTANTIATE_TEST_SUITE_P(Cases, WholeReader, ::testing::Values(
  WholeCase{"missing_gives_fallback", Value::object(), {"", "20"}},
  WholeCase{"integer", Value{{"limit", 5}}, {"", "5"}},
  WholeCase{"integral_double", Value{{"limit", 5.0}}, {"", "5"}},
  WholeCase{"low_bound", Value{{"limit", 1}}, {"", "1"}},
  WholeCase{"high_bound", Value{{"limit", 100}}, {"", "100"}},
  WholeCase{"below", Value{{"limit", 0}}, kRange},
  WholeCase{"above", Value{{"limit", 101}}, kRange},
  WholeCase{"fraction", Value{{"limit", 5.5}}, kRange},
  WholeCase{"boolean", Value{{"limit", true}}, kRange},
  WholeCase{"string", Value{{"limit", "5"}}, kRange},
  WholeCase{"null", Value{{"limit", nullptr}}, kRange},
  WholeCase{"huge", Value{{"limit", 1e300}}, kRange},
  WholeCase{"negative_huge", Value{{"limit", -1e300}}, kRange},
  WholeCase{"nan", Value{{"limit", std::numeric_limits<double>::quiet_NaN()}}, kRange},
  WholeCase{"infinity", Value{{"limit", std::numeric_limits<double>::infinity()}}, kRange}),
  [](const auto& info) { return std::string(info.param.name); });

const Outcome kZone{"invalid_time_zone", "time_zone must be a valid IANA time zone."};

struct ZoneCase {
  const char* name;
  Value arguments;
  Outcome expected;
};
void PrintTo(const ZoneCase& c, std::ostream* out) { *out << c.name; }


class ZoneReader : public ::testing::TestWithParam<ZoneCase> {};

// The fallback is a zone that no row supplies, so a result of Asia/Tokyo can come from nowhere
// else.
TEST_P(ZoneReader, ReadsOrRejects) {
  auto read = [&] { return pim::zone(GetParam().arguments, named("Asia/Tokyo")).id(); };
  EXPECT_EQ(outcomeOf(read), GetParam().expected);
}

// "Etc/Unknown" is ICU's own name for an unrecognised zone, so it must be refused although ICU
// knows it. The NUL row would pass as "UTC" if the text were cut at its first NUL. Null is refused
// and does not select the fallback.
INSTANTIATE_TEST_SUITE_P(Cases, ZoneReader, ::testing::Values(
  ZoneCase{"missing_gives_fallback", Value::object(), {"", "Asia/Tokyo"}},
  ZoneCase{"known", Value{{"time_zone", "Europe/Berlin"}}, {"", "Europe/Berlin"}},
  ZoneCase{"utc", Value{{"time_zone", "UTC"}}, {"", "UTC"}},
  ZoneCase{"unknown", Value{{"time_zone", "Mars/Olympus"}}, kZone},
  ZoneCase{"icu_unknown_name", Value{{"time_zone", "Etc/Unknown"}}, kZone},
  ZoneCase{"empty", Value{{"time_zone", ""}}, kZone},
  ZoneCase{"nul_suffix", Value{{"time_zone", std::string("UTC\0x", 5)}}, kZone},
  ZoneCase{"null", Value{{"time_zone", nullptr}}, kZone},
  ZoneCase{"number", Value{{"time_zone", 0}}, kZone}),
  [](const auto& info) { return std::string(info.param.name); });

// Instants are milliseconds since 1970. Rounding goes down, not towards zero: -1 lies in the last
// second of 1969, where truncation would give midnight of 1 January 1970, and -1001 falls one
// second earlier still.
TEST(Formatters, TimestampFloorsToWholeSeconds) {
  EXPECT_EQ(pim::timestamp(1714552200999), "2024-05-01T08:30:00Z");
  EXPECT_EQ(pim::timestamp(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(pim::timestamp(-1000), "1969-12-31T23:59:59Z");
  EXPECT_EQ(pim::timestamp(-1001), "1969-12-31T23:59:58Z");
}

// The same instant, 23:30Z, is 08:30 on the next day in Tokyo and 16:30 on the same day in Los
// Angeles.
TEST(Formatters, DayIsTheDateInTheZone) {
  dates::Instant lateEvening = pim::date("2024-05-01T23:30:00Z", std::nullopt, false);
  EXPECT_EQ(pim::day(lateEvening, named("Asia/Tokyo")), "2024-05-02");
  EXPECT_EQ(pim::day(lateEvening, named("America/Los_Angeles")), "2024-05-01");
}

TEST(Matches, NeedsTheWholeValueAndAsciiDigits) {
  EXPECT_TRUE(pim::matches("2024", R"(^\d{4}$)"));
  // In ICU patterns a plain $ also matches before a final line break, so the anchor alone would
  // let this value through.
  EXPECT_FALSE(pim::matches("2024\n", R"(^\d{4}$)"));
  // Without anchors the pattern must still cover the whole value, so extra text at the end or, in
  // the next check, at the start makes it fail.
  EXPECT_FALSE(pim::matches("20245", R"(\d{4})"));
  EXPECT_FALSE(pim::matches("x2024", R"(\d{4})"));
  // These bytes are Arabic-Indic digits, which a Unicode-aware \d would accept.
  EXPECT_FALSE(pim::matches("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4", R"(^\d{4}$)"));
  EXPECT_FALSE(pim::matches(std::string("2024\0", 5), R"(^\d{4}$)"));
}

}  // namespace
