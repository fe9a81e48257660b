// weather_get: place forms, the destination zone (not the process's), date forms, the interval
// limits across daylight-saving changes, and the wrapping of the service's records.
#include <chrono>

#include "apple-apps/GeoHelper/tests/geo_fixture.h"
#include "platform/dates.h"

namespace corvio::geo::testing {
namespace {

// Seeds a local simulated world with places and weather records, sends weather_get requests to the
// helper, and compares the replies with JSON built here. The base fixture supplies the transport;
// WeatherTest adds the entitlement, the places and the builders of expected replies. A typical
// test stores a record at the UTC instant where a destination day starts, asks for that day, and
// expects the record back inside a half-open UTC interval. Failure tests compare the whole error
// object, so message texts and the order of the checks are part of what is pinned.
const json::Value kAttribution = json::read(
    R"({"legalAttributionText":"Simulated weather seeded into the local world; not a forecast.","serviceName":"Corvio simulated weather"})");
// The helper runs in a zone different from every destination below.
const std::map<std::string, std::string> kTokyo{{"TZ", "Asia/Tokyo"}};

// Gives milliseconds since the epoch. Neither optional is checked, so iso must match the pattern
// exactly, with whole seconds and a literal Z.
dates::Instant instant(const std::string& iso) {
  return *dates::parseExact(iso, "yyyy-MM-dd'T'HH:mm:ss'Z'", *dates::fixedZone(0));
}

class WeatherTest : public GeoHelperTest {
protected:
  void SetUp() override {
    GeoHelperTest::SetUp();
    // The entitlement is checked ahead of everything else in weather_get, so without this line the
    // tests built on this fixture would all get the entitlement failure.
    privacy::setEntitlement("com.apple.developer.weatherkit", json::Value(true));
    add(place("Berlin", 52.52, 13.405, "city", "Europe/Berlin"));
    add(place("Santiago", -33.45, -70.66, "city", "America/Santiago"));
    add(place("Null Island", 0.5, 0.5));  // no time zone
  }
  // Stores one record and returns the same JSON, which the test then expects as the reply's data.
  // The condition text carries kind and start, so a reply holding a record of the wrong day or
  // kind compares unequal.
  json::Value record(platform::Coordinate at, const std::string& kind, const std::string& start) {
    json::Value stored{{"date", start}, {"condition", kind + " at " + start}};
    world::World world = world::World::open();
    // The world takes seconds while dates::Instant counts milliseconds, hence the division by
    // 1000.
    world.transaction([&] { world.addWeather(at, kind, instant(start) / 1000, json::write(stored)); });
    return stored;
  }
  json::Value weather(const json::Value& arguments) { return call("weather_get", arguments, kTokyo); }
  // Builds the complete output, so a missing or extra member fails the comparison too. The
  // coordinate is the one the reply should report, which for typed coordinates is the typed pair.
  static json::Value reply(const char* kind, platform::Coordinate at, const char* zone, json::Value interval, json::Value data) {
    return json::Value{{"output",
                        {{"provider", "Apple Weather"}, {"kind", kind}, {"location", {{"latitude", at.latitude}, {"longitude", at.longitude}}},
                         {"timezone", zone}, {"interval", interval}, {"data", data}, {"attribution", kAttribution}}}};
  }
  static json::Value interval(const char* start, const char* end) { return json::Value{{"start", start}, {"end_exclusive", end}}; }
  // Daily and hourly data wrap their records in a "forecast" list, while current conditions come
  // as the bare record.
  static json::Value forecast(std::vector<json::Value> records) { return json::Value{{"forecast", records}}; }

  const platform::Coordinate berlin{52.52, 13.405};
  const platform::Coordinate santiago{-33.45, -70.66};
  const platform::Coordinate nullIsland{0.5, 0.5};
};

TEST_F(WeatherTest, DailyDayAcrossSpringForwardInTheDestinationZone) {
  // Berlin's 31 March begins at 23:00Z under +01:00 and ends at 22:00Z under +02:00, so this day
  // has 23 hours. Adding a fixed 24 hours would give 23:00Z and fail.
  json::Value day = record(berlin, "daily", "2024-03-30T23:00:00Z");
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", "2024-03-31"}}),
            reply("daily", berlin, "Europe/Berlin", interval("2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z"), forecast({day})));
}

// Chile moves its clocks from 00:00 to 01:00: the day of the change starts at 01:00.
TEST_F(WeatherTest, DailyDaysWhereMidnightIsSkipped) {
  json::Value before = record(santiago, "daily", "2024-09-07T04:00:00Z");
  // This record lies exactly on the first request's exclusive end, so its absence from that reply
  // shows that the end is left out.
  json::Value after = record(santiago, "daily", "2024-09-08T04:00:00Z");
  EXPECT_EQ(weather({{"location", "Santiago"}, {"start_date", "2024-09-07"}}),
            reply("daily", santiago, "America/Santiago", interval("2024-09-07T04:00:00Z", "2024-09-08T04:00:00Z"), forecast({before})));
  // Typed coordinates get their zone through reverse geocoding, and the tab checks the trimming.
  // The end, noon at -03:00, falls on the same local day and is taken back to that day's start, so
  // the interval stays one day: 04:00Z to 03:00Z, 23 hours.
  EXPECT_EQ(weather({{"location", "-33.45,\t-70.66"}, {"start_date", "2024-09-08"}, {"end_date", "2024-09-08T12:00:00-03:00"}}),
            reply("daily", santiago, "America/Santiago", interval("2024-09-08T04:00:00Z", "2024-09-09T03:00:00Z"), forecast({after})));
}

TEST_F(WeatherTest, TenDayLimitCountsCalendarDays) {
  json::Value first = record(berlin, "daily", "2024-04-30T22:00:00Z");
  // Both end dates are included, so 1 to 10 May is exactly ten days and sits on the limit, which
  // is still allowed.
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-10"}}),
            reply("daily", berlin, "Europe/Berlin", interval("2024-04-30T22:00:00Z", "2024-05-10T22:00:00Z"), forecast({first})));
  // October's change lies inside this interval: 10 calendar days are 241 hours, still allowed.
  json::Value autumn = record(berlin, "daily", "2024-10-21T22:00:00Z");
  // Mixes the two date forms: a date-time with an offset as start and a plain date as end. Both
  // must resolve to Berlin days.
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", "2024-10-22T00:00:00+02:00"}, {"end_date", "2024-10-31"}}),
            reply("daily", berlin, "Europe/Berlin", interval("2024-10-21T22:00:00Z", "2024-10-31T23:00:00Z"), forecast({autumn})));
}

TEST_F(WeatherTest, CurrentConditionsIgnoreGranularity) {
  add(place("Paris", 48.8534, 2.3488, "city", "Europe/Paris"));
  platform::Coordinate paris{48.85, 2.35};
  // The record sits at Paris's own coordinates while the request gives rounded ones. The reply
  // must repeat the request's pair, not the place's.
  json::Value now = record({48.8534, 2.3488}, "current", "2024-05-01T10:00:00Z");
  // Without start_date the request is for current conditions: "hourly" passes validation but
  // changes nothing, and the interval is an empty object.
  EXPECT_EQ(weather({{"location", "48.85, 2.35"}, {"granularity", "hourly"}}),
            reply("current", paris, "Europe/Paris", json::Value::object(), now));
}

TEST_F(WeatherTest, HourlyIntervalsFollowTheCurrentHour) {
  using namespace std::chrono;
  dates::Instant now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  dates::Instant hourStart = now - now % 3600000;  // Berlin's hours begin on UTC's
  // With the clock at 10:20, hourStart is 10:00, start is 11:30 and the expected end 12:30, which
  // shows that hourly starts are not rounded to the hour. Choosing the next hour keeps the request
  // valid even if the clock passes 11:00 before the helper reads it.
  std::string start = dates::timestamp(hourStart + 5400000);  // half past the next hour
  json::Value hour = record(berlin, "hourly", start);
  EXPECT_EQ(weather({{"location", "Berlin"}, {"granularity", "hourly"}, {"start_date", start}}),
            reply("hourly", berlin, "Europe/Berlin", interval(start.c_str(), dates::timestamp(hourStart + 9000000).c_str()), forecast({hour})));
  // One minute before the current hour is already too early, and stays so if the hour turns
  // meanwhile.
  EXPECT_EQ(weather({{"location", "Berlin"}, {"granularity", "hourly"}, {"start_date", dates::timestamp(hourStart - 60000)}}),
            invalid("Hourly weather supports the current hour through the next 7 days."));
  // The hour beginning at end_date is included, so an end 7 times 24 hours after the start asks
  // for 169 hours. The length check runs before the check against the current hour, which decides
  // the message.
  EXPECT_EQ(weather({{"location", "Berlin"}, {"granularity", "hourly"}, {"start_date", start},
                     {"end_date", dates::timestamp(hourStart + 5400000 + 7 * 86400000LL)}}),
            invalid("Weather interval is reversed or exceeds 10 daily / 7 hourly days."));
}

TEST_F(WeatherTest, DatesWithoutADestinationZone) {
  json::Value day = record(nullIsland, "daily", "2024-05-01T00:00:00Z");
  const json::Value zoneMissing = invalid("Destination timezone could not be resolved. Supply date-times with an explicit timezone.");
  EXPECT_EQ(weather({{"location", "Null Island"}, {"start_date", "2024-05-01"}}), zoneMissing);
  // The end is no date in any accepted form, but it has ten characters. That length alone selects
  // the zone failure, before either text is parsed.
  EXPECT_EQ(weather({{"location", "Null Island"}, {"start_date", "2024-05-01T10:00:00Z"}, {"end_date", "2024050100"}}), zoneMissing);
  // Explicit offsets make the request readable without a zone. Days are then UTC days, so
  // 10:00:00.250 goes back to 00:00Z and the zone is reported as "unresolved".
  EXPECT_EQ(weather({{"location", "Null Island"}, {"start_date", "2024-05-01T10:00:00.250+00:00"}}),
            reply("daily", nullIsland, "unresolved", interval("2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z"), forecast({day})));
}

TEST_F(WeatherTest, HistoryFloorAndTheNextTenDays) {
  const json::Value history = invalid("Daily weather supports history since 2021-08-01 and the next 10 days.");
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", "2021-07-31"}}), history);
  // 2021-08-01 passes every check; the world holds no record for it.
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", "2021-08-01"}}),
            nativeFailure("CorvioSimulatedWeather", 2, "The simulated world holds no weather for this place and time."));
  // Today counts as the first of the ten days, so the last accepted date is today plus 9. Twelve
  // days ahead is beyond that even if midnight passes during the test.
  std::string later = dates::day(dates::Instant(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch()).count()) + 12 * 86400000LL,
                                  *dates::namedZone("Europe/Berlin"));
  EXPECT_EQ(weather({{"location", "Berlin"}, {"start_date", later}}), history);
}

// Records the file holds in other text than the writer's: the reply carries the writer's text of
// each (checked on the reply's bytes, since a read-back value could not tell), and a damaged one
// is unreadable JSON whichever kind it is.
TEST_F(WeatherTest, StoredRecordsComeOutAsTheWriterWritesThem) {
  struct Stored {
    const char* kind;
    const char* text;
    const char* data;  // the reply's "data" text; nothing when the reply is the JSON failure
  };
  const Stored cases[] = {
      {"daily", R"({ "z" : 1.50, "a":[ 1 , 2 ] })", R"({"forecast":[{"a":[1,2],"z":1.5}]})"},
      {"current", R"([ {"b":1,"a":"é"} ])", R"([{"a":"é","b":1}])"},
      {"daily", R"({"broken":)", nullptr},
      {"current", "[1,", nullptr},
  };
  const json::Value unreadable = nativeFailure("NSCocoaErrorDomain", 3840, "JSON text is not readable");
  for (const Stored& stored : cases) {
    SCOPED_TRACE(stored.text);
    {
      world::World world = world::World::open();
      // The text goes in raw, not through json::write as in record(), so odd spacing, key order
      // and broken JSON reach the store unchanged.
      world.transaction([&] { world.addWeather(berlin, stored.kind, instant("2024-04-30T22:00:00Z") / 1000, stored.text); });
    }
    json::Value arguments{{"location", "Berlin"}};
    // A start date selects the daily forecast. Berlin's 1 May starts at 22:00Z on 30 April, the
    // instant stored above.
    if (std::string_view(stored.kind) == "daily") arguments["start_date"] = "2024-05-01";
    std::string output = run(json::write(json::Value{{"tool", "weather_get"}, {"arguments", arguments}}), kTokyo);
    // The trailing comma makes the match cover the whole data value; a longer value that merely
    // begins with the expected text would not match.
    if (stored.data) EXPECT_NE(output.find(std::string(R"("data":)") + stored.data + ","), std::string::npos) << output;
    else EXPECT_EQ(json::read(output), unreadable);
  }
}

// The name also becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
struct RefusalCase {
  const char* name;
  json::Value arguments;
  json::Value reply;
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the object's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class WeatherRefusals : public WeatherTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WeatherRefusals, InTheOrderOfTheChecks) { EXPECT_EQ(weather(GetParam().arguments), GetParam().reply); }

const json::Value kUnreadableDate = json::Value{
    {"error",
     {{"code", "invalid_arguments"},
      {"message", "Weather dates must be ISO 8601 with an explicit timezone; daily requests also accept YYYY-MM-DD in the destination timezone."},
      {"effectDisposition", "not_started"}}}};
json::Value refusal(const char* code, const char* message) {
  return json::Value{{"error", {{"code", code}, {"message", message}, {"effectDisposition", "not_started"}}}};
}

// Several cases hold two faults to pin which is reported: "Atlantis" is no seeded place, yet the
// granularity and end_date failures come first. "nan" parses as a number, so "nan, 10" is refused
// as coordinates, while three numbers fall through to the address search. 2024-02-30 has the right
// shape but no such day exists. 1 to 11 May counts both ends, giving eleven days.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WeatherRefusals,
    ::testing::Values(
        RefusalCase{"Granularity", {{"granularity", "weekly"}, {"location", "Atlantis"}}, refusal("invalid_arguments", "granularity must be daily or hourly.")},
        RefusalCase{"EndWithoutStartBeforeThePlace", {{"end_date", "2024-05-01"}, {"location", "Atlantis"}},
                    refusal("invalid_arguments", "end_date requires start_date.")},
        RefusalCase{"LatitudeOutOfRange", {{"location", "95, 10"}},
                    refusal("invalid_arguments", "Coordinates must have latitude within -90...90 and longitude within -180...180.")},
        RefusalCase{"NotANumberIsRefused", {{"location", "nan, 10"}}, refusal("invalid_arguments", "latitude must be a finite number.")},
        RefusalCase{"ThreeNumbersAreAnAddress", {{"location", "1,2,3"}},
                    refusal("location_not_found", "No location matched '1,2,3'. Supply a more specific address.")},
        RefusalCase{"ImpossibleDay", {{"location", "Berlin"}, {"start_date", "2024-02-30"}}, kUnreadableDate},
        RefusalCase{"PlainDateIsDailyOnly", {{"location", "Berlin"}, {"granularity", "hourly"}, {"start_date", "2024-05-01"}}, kUnreadableDate},
        RefusalCase{"NoZoneDesignator", {{"location", "Berlin"}, {"start_date", "2024-05-01T10:00:00"}}, kUnreadableDate},
        RefusalCase{"Reversed", {{"location", "Berlin"}, {"start_date", "2024-05-02"}, {"end_date", "2024-05-01"}},
                    refusal("invalid_arguments", "Weather interval is reversed or exceeds 10 daily / 7 hourly days.")},
        RefusalCase{"ElevenDays", {{"location", "Berlin"}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-11"}},
                    refusal("invalid_arguments", "Weather interval is reversed or exceeds 10 daily / 7 hourly days.")}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs on the base fixture, which lacks the entitlement set in WeatherTest. The invalid
// granularity shows that the entitlement is checked before the arguments.
TEST_F(GeoHelperTest, WeatherNeedsTheEntitlementFirst) {
  EXPECT_EQ(call("weather_get", {{"granularity", "weekly"}}),
            failure("weather_entitlement_required",
                    "Weather requires Corvio's own Apple Developer WeatherKit capability and a signed helper with "
                    "com.apple.developer.weatherkit. Tarnwick accounts or credentials are not used. This development helper "
                    "has no WeatherKit entitlement."));
}

}  // namespace
}  // namespace corvio::geo::testing
