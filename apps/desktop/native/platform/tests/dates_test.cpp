// The ICU date service: zones, exact parsing, repeated wall times, calendar systems.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dates.h"
#include "test-support/helper_process.h"

namespace {

namespace dates = corvio::dates;

// Dereferences the lookup without a check, so it is only for identifiers that ICU's zone data is
// known to hold. Names that may be refused go to namedZone directly.
dates::Zone named(const char* id) { return *dates::namedZone(id); }

TEST(Zones, UnknownNamesAreRefused) {
  EXPECT_TRUE(dates::namedZone("Europe/Berlin"));
  // ICU uses this identifier for a zone it could not resolve, so accepting it would let a failed
  // lookup pass as a real zone.
  EXPECT_FALSE(dates::namedZone("Etc/Unknown"));
  EXPECT_FALSE(dates::namedZone("europe/nowhere"));
  EXPECT_FALSE(dates::namedZone("GMT+5"));  // an ICU custom zone, not a database identifier
  // A real entry of the time zone database. Its sign is inverted by convention: Etc/GMT+5 is five
  // hours behind UTC.
  EXPECT_TRUE(dates::namedZone("Etc/GMT+5"));
  EXPECT_FALSE(dates::namedZone(""));
}

TEST(Zones, CurrentZoneFollowsTz) {
  setenv("TZ", "America/Havana", 1);
  EXPECT_EQ(dates::currentZone().id(), "America/Havana");
  // The variable changes between two calls in one process, so currentZone may not keep its first
  // answer. A name that does not resolve gives UTC instead of an error.
  setenv("TZ", "Not/AZone", 1);
  EXPECT_EQ(dates::currentZone().id(), "UTC");
  // The environment is shared by the whole process; without this, later tests would run with the
  // unusable name still set.
  unsetenv("TZ");
}

// TZ may also be the path of a zone database file, as the C library reads it: its name in the
// database folder (TZDIR here) is the zone. The files' contents do not matter; ICU's data does.
TEST(Zones, CurrentZoneFollowsATzPathIntoTheDatabase) {
  const corvio::testing::TemporaryDirectory temporary;
  const std::filesystem::path top(temporary.path());
  const std::filesystem::path database = top / "zoneinfo";
  for (const char* name : {"Asia/Tokyo", "posix/Europe/Berlin", "Not/AZone"}) {
    std::filesystem::create_directories((database / name).parent_path());
    std::ofstream(database / name) << "TZif";
  }
  std::ofstream(top / "elsewhere") << "TZif";
  std::filesystem::create_symlink(database / "Asia/Tokyo", top / "localtime");
  setenv("TZDIR", database.c_str(), 1);
  const struct {
    std::string tz;
    const char* zone;
  } cases[] = {
      {":" + (database / "Asia/Tokyo").string(), "Asia/Tokyo"},
      {(database / "Asia/Tokyo").string(), "Asia/Tokyo"},
      {":" + (top / "localtime").string(), "Asia/Tokyo"},  // a link into the database, as /etc/localtime
      {(database / "posix/Europe/Berlin").string(), "Europe/Berlin"},
      {":" + (database / "../zoneinfo/Asia/Tokyo").string(), "Asia/Tokyo"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz.c_str(), 1);
    EXPECT_EQ(dates::currentZone().id(), c.zone) << "TZ=" << c.tz;
  }
  // Other paths keep ICU's reading of the host zone, which depends on the machine: only a name the
  // database does not know must never come back.
  for (const auto& other : {database / "Not/AZone", database / "Asia/Nowhere", top / "elsewhere"}) {
    setenv("TZ", other.c_str(), 1);
    const std::string zone = dates::currentZone().id();
    EXPECT_TRUE(dates::namedZone(zone)) << "TZ=" << other << " gave " << zone;
    EXPECT_NE(zone, "Not/AZone");
  }
  unsetenv("TZ");
  unsetenv("TZDIR");
}

TEST(Zones, FixedOffsetsStopAtEighteenHours) {
  // The limit itself is allowed: 64800 seconds is accepted, while 64860, one minute more, is
  // refused.
  ASSERT_TRUE(dates::fixedZone(18 * 3600));
  ASSERT_TRUE(dates::fixedZone(-(5 * 3600 + 30 * 60)));
  EXPECT_FALSE(dates::fixedZone(18 * 3600 + 60));
  EXPECT_FALSE(dates::fixedZone(-18 * 3600 - 60));
  // Instant 0 is midnight UTC; 5 hours 30 minutes earlier is 18:30 on the previous day, so the
  // date has to move back along with the time.
  EXPECT_EQ(dates::format(0, "yyyy-MM-dd'T'HH:mm:ss", *dates::fixedZone(-(5 * 3600 + 30 * 60))), "1969-12-31T18:30:00");
}

TEST(ExactParsing, RefusesWhatDoesNotRoundTrip) {
  const dates::Zone utc = named("UTC");
  // Instants are milliseconds since 1970: 2024-05-01 is day 19844, and 19844 * 86400000 =
  // 1714521600000.
  EXPECT_EQ(dates::parseExact("2024-05-01", "yyyy-MM-dd", utc), 1714521600000);
  EXPECT_FALSE(dates::parseExact("2024-5-01", "yyyy-MM-dd", utc));
  EXPECT_FALSE(dates::parseExact("2024-05-01 ", "yyyy-MM-dd", utc));
  EXPECT_FALSE(dates::parseExact("2024-05-32", "yyyy-MM-dd", utc));
  EXPECT_FALSE(dates::parseExact("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-05-01", "yyyy-MM-dd", utc));
  // parse alone lets a day roll over; the round trip is what refuses it.
  EXPECT_EQ(dates::parse("2024-02-30", "yyyy-MM-dd", utc), dates::parse("2024-03-01", "yyyy-MM-dd", utc));
}

TEST(ExactParsing, GregorianIsProleptic) {
  const dates::Zone utc = named("UTC");
  // 1 January 1 is day -719162 from 1970 in the proleptic Gregorian calendar.
  EXPECT_EQ(dates::parseExact("0001-01-01", "yyyy-MM-dd", utc), -719162LL * 86400000);
  EXPECT_EQ(dates::day(-719162LL * 86400000, utc), "0001-01-01");
  // One of the ten dates left out when the Gregorian calendar was introduced in October 1582. It
  // parses only if no switch from the Julian calendar is applied.
  EXPECT_TRUE(dates::parseExact("1582-10-05", "yyyy-MM-dd", utc));
}

TEST(Shapes, DigitsWhereTheShapeSaysSoAndNothingElse) {
  EXPECT_TRUE(dates::fitsShape("2024-05-01", "####-##-##"));
  EXPECT_TRUE(dates::fitsShape("", ""));
  EXPECT_FALSE(dates::fitsShape("2024-05-01 ", "####-##-##"));
  EXPECT_FALSE(dates::fitsShape("2024-05-0", "####-##-##"));
  EXPECT_FALSE(dates::fitsShape("2024-05-0a", "####-##-##"));
  EXPECT_FALSE(dates::fitsShape("2024/05/01", "####-##-##"));
  // '#' stands for a digit in the shape only; in the value it is an ordinary character and does
  // not match itself.
  EXPECT_FALSE(dates::fitsShape("####-##-##", "####-##-##"));
  // The explicit length keeps the trailing NUL in the string. The value therefore has the right
  // ten bytes and must be refused for its content; a check that stops at the NUL would see nine.
  EXPECT_FALSE(dates::fitsShape(std::string("2024-05-0\0", 10), "####-##-##"));
  EXPECT_FALSE(dates::fitsShape("\xd9\xa2\xd9\xa0-05-01", "####-##-##"));  // Arabic-Indic digits, same byte count
}

// The fixed layouts are read and written without ICU's date format. Quoting their separators
// gives the same patterns to ICU under another spelling, so both ways must agree on every value:
// rolled-over and out-of-range fields, skipped and repeated wall times, years at the edges.
TEST(FixedLayouts, AgreeWithIcusDateFormat) {
  struct Pair {
    const char* fixed;
    const char* quoted;
  };
  const Pair day{"yyyy-MM-dd", "yyyy'-'MM'-'dd"};
  const Pair timed{"yyyy-MM-dd'T'HH:mm:ss", "yyyy'-'MM'-'dd'T'HH':'mm':'ss"};
  const Pair stamp{"yyyy-MM-dd'T'HH:mm:ss'Z'", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'"};
  // Chosen for unlike transitions: Havana changes at midnight, so the start of a day can be
  // missing or occur twice; Lord Howe shifts by 30 minutes; Apia skipped the whole of 30 December
  // 2011.
  const char* zones[] = {"UTC", "Europe/Berlin", "America/Havana", "Australia/Lord_Howe", "Pacific/Apia", "America/New_York"};
  // Days where midnight or another hour is skipped or repeated in one of the zones, and plain ones.
  const char* transitionDays[] = {"2024-03-10", "2024-11-03", "2024-03-31", "2024-10-27", "2024-03-24", "2024-11-03",
                                  "2024-04-07", "2024-10-06", "2011-12-29", "2011-12-30", "2011-12-31"};
  const char* years[] = {"0000", "0001", "1582", "1900", "2023", "2024", "9999"};
  const char* months[] = {"00", "01", "02", "10", "12", "13", "99"};
  const char* daysOfMonth[] = {"00", "01", "28", "29", "30", "31", "32", "99"};
  const char* hours[] = {"00", "02", "03", "23", "24", "25", "99"};
  const char* minutesOrSeconds[] = {"00", "59", "60"};
  int compared = 0;
  for (const char* zoneName : zones) {
    const dates::Zone zone = named(zoneName);
    // Compares both the lenient and the exact parse. Two empty results are equal as well, so the
    // spellings must also agree on which values they refuse.
    auto agree = [&](const std::string& value, const Pair& pair) {
      SCOPED_TRACE(value + " " + pair.fixed + " in " + zoneName);
      EXPECT_EQ(dates::parse(value, pair.fixed, zone), dates::parse(value, pair.quoted, zone));
      EXPECT_EQ(dates::parseExact(value, pair.fixed, zone), dates::parseExact(value, pair.quoted, zone));
      ++compared;
    };
    for (const char* year : years) {
      for (const char* month : months) {
        for (const char* dayOfMonth : daysOfMonth) agree(std::string(year) + "-" + month + "-" + dayOfMonth, day);
      }
    }
    for (const char* transitionDay : transitionDays) {
      agree(transitionDay, day);
      for (const char* hour : hours) {
        for (const char* minute : minutesOrSeconds) {
          for (const char* second : minutesOrSeconds) {
            agree(std::string(transitionDay) + "T" + hour + ":" + minute + ":" + second, timed);
          }
        }
      }
      agree(std::string(transitionDay) + "T12:00:00Z", stamp);
    }
    // Writing: every hour around the transitions, and instants whose years need other than
    // four digits.
    std::vector<dates::Instant> instants = {INT64_MIN, INT64_MAX, -62135596800001, -62135596800000,
                                            253402300799999, 253402300800000, -8640000000000000, 8640000000000000};
    for (const char* transitionDay : transitionDays) {
      // Starts a day early because a local change can fall on the previous UTC day: Lord Howe's at
      // 02:00 on 7 April 2024, at UTC+11, is 15:00 UTC on 6 April.
      const dates::Instant start = *dates::parse(transitionDay, "yyyy-MM-dd", named("UTC")) - 86400000;
      // The extra millisecond per step moves the instants off whole seconds, so dropping the
      // fraction is tested too. Two days give 48 instants for each listed day.
      for (dates::Instant at = start; at < start + 2 * 86400000; at += 3600000 + 1) instants.push_back(at);
    }
    for (dates::Instant instant : instants) {
      for (const Pair& pair : {day, timed, stamp}) {
        EXPECT_EQ(dates::format(instant, pair.fixed, zone), dates::format(instant, pair.quoted, zone))
            << instant << " " << pair.fixed << " in " << zoneName;
      }
    }
  }
  // Guards against loops that compare next to nothing. Each zone gives 7 * 7 * 8 = 392 dates and
  // 11 * (1 + 63 + 1) = 715 values around transitions, so six zones make 6642.
  EXPECT_GT(compared, 2000);
}

// UTC text is written from day arithmetic instead of ICU's calendar: the two must agree at the
// edges of months, leap years, centuries and the four-digit years, and before 1970.
TEST(FixedLayouts, UtcTextAgreesWithIcusDateFormat) {
  const dates::Zone utc = named("UTC");
  std::vector<dates::Instant> instants;
  constexpr dates::Instant kDay = 86400000;
  // 1900 and 2100 are not leap years, while 0400 and 2000 are. With the offsets below, the first
  // and last entries also reach just outside years 1 to 9999.
  const char* days[] = {"0001-01-01", "0004-02-29", "0100-03-01", "0400-02-29", "1582-10-04", "1582-10-15",
                        "1899-12-31", "1900-02-28", "1900-03-01", "1969-12-31", "1970-01-01", "2000-02-29",
                        "2024-12-31", "2100-02-28", "9999-12-31"};
  for (const char* day : days) {
    const dates::Instant start = *dates::parse(day, "yyyy-MM-dd", utc);
    // The offsets sit on both sides of each boundary: -1 and kDay - 1 are the last milliseconds of
    // a day, 0 and kDay are midnights, and 999 and 1000 straddle a second.
    for (dates::Instant offset : std::initializer_list<dates::Instant>{-kDay - 1, -kDay, -1, 0, 1, 999, 1000, kDay / 2 + 1234, kDay - 1, kDay}) {
      instants.push_back(start + offset);
    }
  }
  // An instant every 9,973 hours and some seconds across the four-digit years.
  for (dates::Instant at = -62135596800000; at < 253402300800000; at += 35902800000 + 7001) instants.push_back(at);
  for (dates::Instant instant : instants) {
    EXPECT_EQ(dates::format(instant, "yyyy-MM-dd'T'HH:mm:ss'Z'", utc),
              dates::format(instant, "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", utc))
        << instant;
    EXPECT_EQ(dates::format(instant, "yyyy-MM-dd", utc), dates::format(instant, "yyyy'-'MM'-'dd", utc)) << instant;
  }
  // Division has to round down for negative instants. Rounding toward zero would turn -1 into
  // second 0 and print 1970-01-01T00:00:00Z.
  EXPECT_EQ(dates::timestamp(-1), "1969-12-31T23:59:59Z");
  // Day 11016 from 1970. A century year is a leap year only when 400 divides it, which holds for
  // 2000.
  EXPECT_EQ(dates::timestamp(951782400000), "2000-02-29T00:00:00Z");
}

struct RepeatCase {
  const char* name;
  const char* zone;
  const char* wallClock;
  int repeatMinutes;  // how far back the clock is set; 0 when the time is not repeated
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the bytes of the struct.
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatedWallTime : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedWallTime, IsToldByTheZoneOffsets) {
  const dates::Zone zone = named(GetParam().zone);
  // For a repeated time this has to yield the earlier instant, since the later one is derived
  // below by adding the shift. 01:00 in New York on 2024-11-03 is first 05:00 UTC and then, 60
  // minutes on, 06:00 UTC.
  auto instant = dates::parseExact(GetParam().wallClock, "yyyy-MM-dd'T'HH:mm:ss", zone);
  ASSERT_TRUE(instant);
  const int shift = GetParam().repeatMinutes;
  EXPECT_EQ(dates::isRepeatedWallTime(*instant, zone), shift != 0);
  // The later of two repeated instants is repeated as well, and shows the same wall clock.
  if (shift != 0) {
    dates::Instant later = *instant + shift * 60000LL;
    EXPECT_TRUE(dates::isRepeatedWallTime(later, zone));
    EXPECT_EQ(dates::format(later, "yyyy-MM-dd'T'HH:mm:ss", zone), GetParam().wallClock);
  }
}

// New York repeats 01:00:00 to 01:59:59, so 00:59:59 and 02:00:00 lie just outside, and 03:00 on
// 10 March is the first time after a skipped hour. Lord Howe goes from 02:00 back to 01:30, so its
// 01:45 recurs after 30 minutes, which a fixed one-hour test would miss. The names from the lambda
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RepeatedWallTime, ::testing::Values(
  RepeatCase{"new_york_fall_back", "America/New_York", "2024-11-03T01:00:00", 60},
  RepeatCase{"new_york_before", "America/New_York", "2024-11-03T00:59:59", 0},
  RepeatCase{"new_york_after", "America/New_York", "2024-11-03T02:00:00", 0},
  RepeatCase{"new_york_spring", "America/New_York", "2024-03-10T03:00:00", 0},
  RepeatCase{"lord_howe_half_hour", "Australia/Lord_Howe", "2024-04-07T01:45:00", 30},
  RepeatCase{"utc", "UTC", "2024-11-03T01:30:00", 0}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(Blank, UnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(dates::isBlank(""));
  EXPECT_TRUE(dates::isBlank(" \t\r\n\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085"));
  EXPECT_FALSE(dates::isBlank(" a "));
  // Built by count because the literal "\0" would convert to an empty string, which is blank.
  EXPECT_FALSE(dates::isBlank(std::string(1, '\0')));
  EXPECT_FALSE(dates::isBlank("\u200b"));  // zero-width space is no white space
  EXPECT_FALSE(dates::isBlank("\xff"));    // not UTF-8
}

TEST(CalendarSystems, IdentifiersAreExact) {
  EXPECT_EQ(dates::calendarSystemNamed("islamicCivil"), dates::CalendarSystem::islamicCivil);
  EXPECT_EQ(dates::calendarSystemNamed("ethiopicAmeteAlem"), dates::CalendarSystem::ethiopicAmeteAlem);
  // This is ICU's calendar keyword, not the identifier used here, so the two spellings are not
  // interchangeable.
  EXPECT_FALSE(dates::calendarSystemNamed("islamic-civil"));
  EXPECT_FALSE(dates::calendarSystemNamed("Gregorian"));
  EXPECT_FALSE(dates::calendarSystemNamed(""));
}

struct SystemCase {
  const char* name;
  dates::CalendarSystem system;
  const char* day;  // in UTC
  // Listed as era, year, month, day, weekday and leap-month flag. Weekdays count from Sunday as 1,
  // so Wednesday 2024-05-01 has 4.
  dates::CalendarDate expected;
};

void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.name; }

class CalendarSystemDates : public ::testing::TestWithParam<SystemCase> {};

TEST_P(CalendarSystemDates, GiveTheirFields) {
  const dates::Zone utc = named("UTC");
  // Parsing and conversion use the same zone; with different ones, midnight could land on the
  // neighbouring day and shift the expected fields.
  dates::CalendarDate got = dates::calendarDate(GetParam().system, *dates::parseExact(GetParam().day, "yyyy-MM-dd", utc), utc);
  const dates::CalendarDate& want = GetParam().expected;
  EXPECT_EQ(got.era, want.era);
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.weekday, want.weekday);
  EXPECT_EQ(got.isLeapMonth, want.isLeapMonth);
}

using S = dates::CalendarSystem;
// Hebrew months keep their numbers whether or not the year has a leap month: in the common year
// 5783 Adar is 7 and 6 is left out, and Elul is 13. The Chinese era counts sixty-year cycles, with
// the year running inside the cycle. The two Ethiopic cases show one day under two year counts
// 5500 apart, 2017 and 7517.
INSTANTIATE_TEST_SUITE_P(Cases, CalendarSystemDates, ::testing::Values(
  SystemCase{"gregorian", S::gregorian, "2024-05-01", {1, 2024, 5, 1, 4, false}},
  SystemCase{"gregorian_proleptic_1500", S::gregorian, "1500-03-01", {1, 1500, 3, 1, 5, false}},
  SystemCase{"iso8601", S::iso8601, "2024-05-01", {1, 2024, 5, 1, 4, false}},
  SystemCase{"buddhist", S::buddhist, "2024-05-01", {0, 2567, 5, 1, 4, false}},
  SystemCase{"persian_nowruz", S::persian, "2024-03-20", {0, 1403, 1, 1, 4, false}},
  SystemCase{"indian", S::indian, "2024-03-21", {0, 1946, 1, 1, 5, false}},
  SystemCase{"islamic_civil", S::islamicCivil, "2024-05-01", {0, 1445, 10, 22, 4, false}},
  SystemCase{"coptic", S::coptic, "2024-09-11", {1, 1741, 1, 1, 4, false}},
  SystemCase{"ethiopic_mihret", S::ethiopicAmeteMihret, "2024-09-11", {1, 2017, 1, 1, 4, false}},
  SystemCase{"ethiopic_alem", S::ethiopicAmeteAlem, "2024-09-11", {0, 7517, 1, 1, 4, false}},
  SystemCase{"hebrew_tishri", S::hebrew, "2024-10-03", {0, 5785, 1, 1, 5, false}},
  SystemCase{"hebrew_adar_i", S::hebrew, "2024-02-10", {0, 5784, 6, 1, 7, false}},
  SystemCase{"hebrew_adar_ii", S::hebrew, "2024-03-11", {0, 5784, 7, 1, 2, false}},
  SystemCase{"hebrew_common_adar", S::hebrew, "2023-02-22", {0, 5783, 7, 1, 4, false}},
  SystemCase{"hebrew_elul", S::hebrew, "2024-09-04", {0, 5784, 13, 1, 4, false}},
  SystemCase{"chinese_leap_month", S::chinese, "2023-03-22", {78, 40, 2, 1, 4, true}},
  SystemCase{"chinese_ordinary", S::chinese, "2023-02-20", {78, 40, 2, 1, 2, false}}),
  [](const auto& info) { return std::string(info.param.name); });

}  // namespace
