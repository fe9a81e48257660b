// "calendar_convert" through the real pim-helper process, replies compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "test-support/helper_process.h"

namespace {

using corvio::testing::runProcess;
using corvio::testing::TemporaryDirectory;

// Starts the pim-helper process once for each row of a table, hands it one JSON request and
// compares the whole reply text. A row holds the request and the expected reply, mostly put
// together by two small string builders, plus the time zone the process runs in. The fixture
// supplies a platform directory, so no row depends on what another one left behind. Both
// successful conversions and refusals are expected to end with exit status 0, so the outcome shows
// only in the JSON.
struct ConvertCase {
  const char* name;
  // Dates without an offset are read in this zone: "2024-05-01" under Europe/Berlin is reported as
  // 2024-04-30T22:00:00Z. The name comes back as time_zone, except that the unknown "Nowhere/Else"
  // comes back as UTC.
  const char* zone;  // TZ of the helper process
  std::string input;
  // Compared as text, so key order, spacing and the closing newline all count. Members stand in
  // alphabetical order.
  std::string reply;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* out) { *out << c.name; }


std::string convert(const std::string& system, const std::string& date) {
  return R"({"tool":"calendar_convert","arguments":{"calendar_identifier":")" + system + R"(","date":")" + date +
         R"("}})";
}

// The disposition is fixed because the refusals in this table all come before any effect. The
// message is not escaped either.
std::string error(const std::string& code, const std::string& message) {
  return R"({"error":{"code":")" + code + R"(","effectDisposition":"not_started","message":")" + message + "\"}}\n";
}

class CalendarConvert : public ::testing::TestWithParam<ConvertCase> {
protected:
  TemporaryDirectory root;
};

TEST_P(CalendarConvert, AnswersExactly) {
  const ConvertCase& c = GetParam();
  // Root and zone travel as environment variables, so the zone of the machine running the tests
  // does not matter.
  auto result = runProcess(PIM_HELPER_PATH, c.input, {{"CORVIO_PLATFORM_ROOT", root.path()}, {"TZ", c.zone}});
  // A non-fatal check, so the output is still compared, and shown, when the status is wrong.
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, c.reply);
}

// Weekdays count from Sunday as 1, so Wednesday 1 May 2024 is 4. In the Santiago case local
// midnight is skipped, and the day starts at 01:00 local time, which is 04:00Z. The "mayan" case
// also carries the impossible 30 February, which shows that the identifier is checked before the
// date. Case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CalendarConvert, ::testing::Values(
  // 23 Nisan 5784: Nisan is month 8 in every year.
  ConvertCase{"hebrew_day", "Europe/Berlin", convert("hebrew", "2024-05-01"),
    R"({"output":{"calendar_identifier":"hebrew","date":"2024-04-30T22:00:00Z","day":23,"era":0,"is_leap_month":false,"month":8,"time_zone":"Europe/Berlin","weekday":4,"year":5784}})" "\n"},
  // Leap year 5784: 5 Adar I is month 6, 5 Adar II month 7.
  ConvertCase{"hebrew_adar_i", "UTC", convert("hebrew", "2024-02-14"),
    R"({"output":{"calendar_identifier":"hebrew","date":"2024-02-14T00:00:00Z","day":5,"era":0,"is_leap_month":false,"month":6,"time_zone":"UTC","weekday":4,"year":5784}})" "\n"},
  ConvertCase{"hebrew_adar_ii", "UTC", convert("hebrew", "2024-03-15"),
    R"({"output":{"calendar_identifier":"hebrew","date":"2024-03-15T00:00:00Z","day":5,"era":0,"is_leap_month":false,"month":7,"time_zone":"UTC","weekday":6,"year":5784}})" "\n"},
  // Common year 5783: Adar is month 7 as well, and no date has month 6.
  ConvertCase{"hebrew_common_adar", "UTC", convert("hebrew", "2023-02-26"),
    R"({"output":{"calendar_identifier":"hebrew","date":"2023-02-26T00:00:00Z","day":5,"era":0,"is_leap_month":false,"month":7,"time_zone":"UTC","weekday":1,"year":5783}})" "\n"},
  ConvertCase{"islamic_civil", "Europe/Berlin", convert("islamicCivil", "2024-05-01"),
    R"({"output":{"calendar_identifier":"islamicCivil","date":"2024-04-30T22:00:00Z","day":22,"era":0,"is_leap_month":false,"month":10,"time_zone":"Europe/Berlin","weekday":4,"year":1445}})" "\n"},
  ConvertCase{"japanese_reiwa", "Asia/Tokyo", convert("japanese", "2024-05-01T08:30:00Z"),
    R"({"output":{"calendar_identifier":"japanese","date":"2024-05-01T08:30:00Z","day":1,"era":236,"is_leap_month":false,"month":5,"time_zone":"Asia/Tokyo","weekday":4,"year":6}})" "\n"},
  // 2023 has an intercalary second month starting 22 March.
  ConvertCase{"chinese_leap_month", "UTC", convert("chinese", "2023-03-25"),
    R"({"output":{"calendar_identifier":"chinese","date":"2023-03-25T00:00:00Z","day":4,"era":78,"is_leap_month":true,"month":2,"time_zone":"UTC","weekday":7,"year":40}})" "\n"},
  ConvertCase{"gregorian_midnight_gap", "America/Santiago", convert("gregorian", "2024-09-08"),
    R"({"output":{"calendar_identifier":"gregorian","date":"2024-09-08T04:00:00Z","day":8,"era":1,"is_leap_month":false,"month":9,"time_zone":"America/Santiago","weekday":1,"year":2024}})" "\n"},
  ConvertCase{"unknown_tz_is_utc", "Nowhere/Else", convert("iso8601", "2024-05-01"),
    R"({"output":{"calendar_identifier":"iso8601","date":"2024-05-01T00:00:00Z","day":1,"era":1,"is_leap_month":false,"month":5,"time_zone":"UTC","weekday":4,"year":2024}})" "\n"},
  ConvertCase{"identifier_case_sensitive", "UTC", convert("Hebrew", "2024-05-01"),
    error("invalid_arguments", "Unsupported calendar identifier.")},
  ConvertCase{"icu_keyword_refused", "UTC", convert("islamic-civil", "2024-05-01"),
    error("invalid_arguments", "Unsupported calendar identifier.")},
  ConvertCase{"identifier_checked_first", "UTC", convert("mayan", "2024-02-30"),
    error("invalid_arguments", "Unsupported calendar identifier.")},
  ConvertCase{"blank_identifier", "UTC", convert("\\u00a0", "2024-05-01"),
    error("invalid_arguments", "calendar_identifier must be a nonempty string.")},
  ConvertCase{"missing_date", "UTC", R"({"tool":"calendar_convert","arguments":{"calendar_identifier":"hebrew"}})",
    error("invalid_arguments", "date must be a nonempty string.")},
  ConvertCase{"ambiguous", "America/New_York", convert("gregorian", "2024-11-03T01:30:00"),
    error("ambiguous_date", "This local time occurs twice. Supply an explicit UTC offset.")},
  ConvertCase{"gap", "America/New_York", convert("gregorian", "2024-03-10T02:30:00"),
    error("invalid_date", "The date is invalid or falls in a daylight-saving time gap.")},
  // Every other calendar tool needs calendar access first; a fresh platform has not granted it.
  ConvertCase{"other_calendar_tool", "UTC", R"({"tool":"calendar_info","arguments":{"type":"calendars"}})",
    error("apple_apps_permission_required",
          "Grant Corvio full Calendar access in macOS settings; Tarnwick permissions do not transfer.")}),
  [](const auto& info) { return std::string(info.param.name); });

}  // namespace
