// The entry of geo-helper and the shared argument checks, through the real process.
#include "apple-apps/GeoHelper/tests/geo_fixture.h"

namespace corvio::geo::testing {
namespace {

// The expected bytes have their keys in alphabetical order and end with a line feed. Both matter,
// since EntryReplies compares text and not parsed JSON.
const std::string kShape =
    R"({"error":{"code":"invalid_arguments","effectDisposition":"not_started","message":"Expected one JSON object containing tool and arguments."}})"
    "\n";

// Input and reply are raw text, so a case can hold requests that are not JSON objects, or not JSON
// at all.
struct RawCase {
  const char* name;
  std::string input;
  std::string reply;
};

// Makes googletest print the case name on failure instead of a byte dump of the struct.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class EntryReplies : public GeoHelperTest, public ::testing::WithParamInterface<RawCase> {};

// The comparison covers key order, spacing and the final line feed, which a comparison of parsed
// values would not notice.
TEST_P(EntryReplies, AnswerByteForByte) { EXPECT_EQ(run(GetParam().input), GetParam().reply); }

// Shows where the kinds of failure divide. Empty input cannot be read and gives the platform's
// JSON error with its domain and code. Input that can be read but has the wrong shape, even a bare
// string or number, gives kShape. A well-formed request with a name not in the table gives
// unsupported_tool. Names are matched exactly: case counts, and the leading space of " status"
// survives into the message as a double space. The last case fixes what status says when nothing
// has been set up.
INSTANTIATE_TEST_SUITE_P(
    Requests, EntryReplies,
    ::testing::Values(
        RawCase{"Empty",
                "",
                R"({"error":{"code":"apple_location_failed","effectDisposition":"not_started","message":"JSON text is not readable","nativeCode":3840,"nativeDomain":"NSCocoaErrorDomain"}})"
                "\n"},
        RawCase{"TopLevelString", R"("status")", kShape},
        RawCase{"TopLevelNumber", "42", kShape},
        RawCase{"TopLevelArray", "[]", kShape},
        RawCase{"NoArguments", R"({"tool":"status"})", kShape},
        RawCase{"ArgumentsNotObject", R"({"tool":"status","arguments":[]})", kShape},
        RawCase{"ToolNotString", R"({"tool":1,"arguments":{}})", kShape},
        RawCase{"CaseDiffers",
                R"({"tool":"Location_Search","arguments":{}})",
                R"({"error":{"code":"unsupported_tool","effectDisposition":"not_started","message":"Unknown Apple location tool: Location_Search"}})"
                "\n"},
        RawCase{"ToolNotTrimmed",
                R"({"tool":" status","arguments":{}})",
                R"({"error":{"code":"unsupported_tool","effectDisposition":"not_started","message":"Unknown Apple location tool:  status"}})"
                "\n"},
        RawCase{"StatusFreshPlatform",
                R"({"tool":"status","arguments":{}})",
                R"({"output":{"location":"not_determined","location_purpose_metadata":false,"location_services_enabled":true,"provider":"corvio_native","weather_entitled":false}})"
                "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeoHelperTest, RequestSizeLimitIsInclusive) {
  std::string request = R"({"tool":"status","arguments":{}})";
  // Trailing spaces leave the JSON valid while bringing it to exactly 1048576 bytes: the request
  // has 32 bytes, so 1048544 spaces are added.
  std::string exact = request + std::string(1048576 - request.size(), ' ');
  // Only the start of the reply is looked for, as the size is the subject here and the status
  // values are covered elsewhere.
  EXPECT_NE(run(exact).find(R"({"output":)"), std::string::npos);
  // One byte more, and the same valid JSON is answered as a malformed request.
  EXPECT_EQ(run(exact + " "), kShape);
}

// A reply that cannot be serialized (here a world place whose name is not UTF-8) is replaced by
// the fixed text, which has no line feed.
TEST_F(GeoHelperTest, UnserializableReplyFallsBackWithoutLineFeed) {
  // The byte E9 opens a three-byte sequence in UTF-8, but the string ends there, so the name
  // cannot be written as JSON. The lookup itself succeeds; the failure comes only when the reply
  // is serialized.
  add(place("Caf\xE9", 10, 10));
  // Here the keys stand in the order of the fixed text in kRules, with the message before
  // effectDisposition, unlike the sorted keys of ordinary replies.
  EXPECT_EQ(run(R"({"tool":"location_geocode","arguments":{"direction":"coords_to_address","latitude":10,"longitude":10}})"),
            R"({"error":{"code":"invalid_result","message":"Apple location result was not JSON serializable.","effectDisposition":"not_started"}})");
}

TEST_F(GeoHelperTest, StatusReportsWhatThePlatformGrants) {
  // The value 4 lies outside the four that authorizationName() knows, so the reply must say
  // "unknown".
  privacy::setStatus(privacy::service::kLocation, 4);
  // The first key holds only white space and the second a real text, so the expected true proves
  // that the search goes on past a blank entry.
  privacy::setInfoValue("NSLocationUsageDescription", " \n");
  privacy::setInfoValue("NSLocationWhenInUseUsageDescription", "Finds places near you.");
  privacy::setEntitlement("com.apple.developer.weatherkit", json::Value("true"));  // a string is not granted
  {
    // The inner block closes the world before call() runs the helper, which has to see the changed
    // setting.
    world::World world = world::World::open();
    world.transaction([&] { world.setSetting("location_services", "off"); });
  }
  // None of these settings makes the tool fail: status describes a disabled service or a missing
  // grant instead of raising.
  EXPECT_EQ(call("status", json::Value::object()),
            (json::Value{{"output",
                          {{"provider", "corvio_native"}, {"location", "unknown"}, {"location_services_enabled", false},
                           {"location_purpose_metadata", true}, {"weather_entitled", false}}}}));
}

// Arguments are JSON values here, not raw text as in RawCase, because only the message of the
// error differs from case to case.
struct ArgumentCase {
  const char* name;
  const char* tool;
  json::Value arguments;
  std::string message;
};

// Keeps failure output down to the case name, as for RawCase.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentChecks : public GeoHelperTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentChecks, FailWithTheirMessage) {
  // In this fixture invalid() yields the expected error reply for comparison; it does not raise as
  // the function of that name in the tools does.
  EXPECT_EQ(call(GetParam().tool, GetParam().arguments), invalid(GetParam().message));
}

// Shared by the cases that break the range, one through lat1 and one through latitude: the message
// is the same whichever keys the point was read from.
const std::string kRange = "Coordinates must have latitude within -90...90 and longitude within -180...180.";

// Many cases leave out later arguments on purpose, which fixes the order of the checks:
// TransportType gives no addresses, and LimitOverNearbyMaximum has no center yet fails on its
// limit. TextTooLongBeforeTrimming sends 8 + 4089 = 4097 bytes that would trim to a valid word, so
// length is measured first. An explicit null is a wrong value, not an absent one, even for the
// optional boolean. SecondPointNamesItsKeys puts its first point on the edge, 90 and -180, so that
// only the missing lat2 can fail.
INSTANTIATE_TEST_SUITE_P(
    Checks, ArgumentChecks,
    ::testing::Values(
        ArgumentCase{"TextTooLongBeforeTrimming", "request_permission",
                     {{"permission", "location" + std::string(4089, ' ')}},
                     "permission must be a nonempty string of at most 4096 bytes."},
        ArgumentCase{"TextOnlyWhiteSpace", "location_search", {{"type", "search"}, {"query", " \t\n\u00a0"}},
                     "query must be a nonempty string of at most 4096 bytes."},
        ArgumentCase{"TextNull", "location_search", {{"type", nullptr}}, "type must be a nonempty string of at most 4096 bytes."},
        ArgumentCase{"PermissionCase", "request_permission", {{"permission", "Location"}}, "permission must be location."},
        ArgumentCase{"NumberBoolean", "location_route", {{"straight_line_only", true}, {"lat1", true}},
                     "lat1 must be a finite number."},
        ArgumentCase{"NumberString", "location_route", {{"straight_line_only", true}, {"lat1", "3"}},
                     "lat1 must be a finite number."},
        ArgumentCase{"NumberNull", "location_route", {{"straight_line_only", true}, {"lat1", nullptr}},
                     "lat1 must be a finite number."},
        ArgumentCase{"NumberMissing", "location_route", {{"straight_line_only", true}}, "lat1 must be a finite number."},
        ArgumentCase{"BooleanNumber", "location_current", {{"include_address", 1}}, "include_address must be a boolean."},
        ArgumentCase{"BooleanNull", "location_route", {{"straight_line_only", nullptr}}, "straight_line_only must be a boolean."},
        ArgumentCase{"LatitudeJustOver", "location_route",
                     {{"straight_line_only", true}, {"lat1", 90.0001}, {"lng1", 0}, {"lat2", 0}, {"lng2", 0}}, kRange},
        ArgumentCase{"SecondPointNamesItsKeys", "location_route",
                     {{"straight_line_only", true}, {"lat1", 90}, {"lng1", -180}, {"lng2", 0}}, "lat2 must be a finite number."},
        ArgumentCase{"Unit", "location_route",
                     {{"straight_line_only", true}, {"lat1", 0}, {"lng1", 0}, {"lat2", 0}, {"lng2", 0}, {"unit", "feet"}},
                     "unit must be meters, kilometers, or miles."},
        ArgumentCase{"TransportType", "location_route", {{"transport_type", "Walking"}},
                     "transport_type must be automobile, walking, transit, or cycling."},
        ArgumentCase{"Direction", "location_geocode", {{"direction", "both"}},
                     "direction must be address_to_coords or coords_to_address."},
        ArgumentCase{"RegionThreeLetters", "location_geocode", {{"direction", "address_to_coords"}, {"address", "x"}, {"region", "deu"}},
                     "region must be a two-letter country code."},
        ArgumentCase{"RegionEmpty", "location_geocode", {{"direction", "address_to_coords"}, {"address", "x"}, {"region", ""}},
                     "region must be a two-letter country code."},
        ArgumentCase{"RegionNumber", "location_geocode", {{"direction", "address_to_coords"}, {"address", "x"}, {"region", 49}},
                     "region must be a two-letter country code."},
        ArgumentCase{"RegionWithLineFeed", "location_geocode", {{"direction", "address_to_coords"}, {"address", "x"}, {"region", "de\n"}},
                     "region must be a two-letter country code."},
        ArgumentCase{"ReverseOutOfRange", "location_geocode", {{"direction", "coords_to_address"}, {"latitude", 91}, {"longitude", 0}},
                     kRange},
        ArgumentCase{"SearchType", "location_search", {{"type", "Search"}, {"query", "x"}}, "type must be search, nearby, or autocomplete."},
        ArgumentCase{"LimitFraction", "location_search", {{"type", "search"}, {"query", "x"}, {"limit", 2.5}},
                     "limit must be an integer between 1 and 50."},
        ArgumentCase{"LimitZero", "location_search", {{"type", "search"}, {"query", "x"}, {"limit", 0}},
                     "limit must be an integer between 1 and 50."},
        ArgumentCase{"LimitOverNearbyMaximum", "location_search", {{"type", "nearby"}, {"query", "x"}, {"limit", 50}},
                     "limit must be an integer between 1 and 30."},
        ArgumentCase{"LimitOverAutocompleteMaximum", "location_search", {{"type", "autocomplete"}, {"query", "x"}, {"limit", 11}},
                     "limit must be an integer between 1 and 10."},
        ArgumentCase{"RadiusZero", "location_search", {{"type", "search"}, {"query", "x"}, {"radius", 0}},
                     "radius must be greater than zero and at most 1000000 meters."},
        ArgumentCase{"RadiusWithoutCenter", "location_search", {{"type", "autocomplete"}, {"query", "x"}, {"radius", 1000000.5}},
                     "radius must be greater than zero and at most 1000000 meters."},
        ArgumentCase{"OnlyLatitude", "location_search", {{"type", "search"}, {"query", "x"}, {"latitude", 10}},
                     "longitude must be a finite number."},
        ArgumentCase{"NearbyWithoutCenter", "location_search", {{"type", "nearby"}, {"query", "x"}, {"limit", 30}, {"radius", 10}},
                     "nearby requires latitude and longitude."}),
    [](const auto& info) { return std::string(info.param.name); });

// Boundary values that pass: the answer is an output, not an argument error.
TEST_F(GeoHelperTest, BoundaryValuesAreAccepted) {
  // Each entry sits on an accepted edge: the highest limit for search, a whole number written as
  // 3.0, the largest radius, and a center at the pole on the -180 meridian. The nearby entry also
  // runs with the default limit and radius.
  for (const json::Value& arguments : {json::Value{{"type", "search"}, {"query", "x"}, {"limit", 50}},
                                       json::Value{{"type", "search"}, {"query", "x"}, {"limit", 3.0}},
                                       json::Value{{"type", "search"}, {"query", "x"}, {"radius", 1000000}},
                                       json::Value{{"type", "nearby"}, {"query", "x"}, {"latitude", 90}, {"longitude", -180}}}) {
    json::Value reply = call("location_search", arguments);
    // No place was added to the world, so a search that passes its checks finds nothing and
    // returns an empty array. The type is echoed from the arguments, which lets one expectation
    // serve all entries.
    EXPECT_EQ(reply, (json::Value{{"output", {{"provider", "Apple MapKit"}, {"type", arguments["type"]}, {"results", json::Value::array()}}}}))
        << arguments;
  }
}

TEST_F(GeoHelperTest, PermissionNameIsTrimmed) {
  // request() looks for the purpose text before the status; without it the reply would be
  // location_host_unavailable.
  privacy::setInfoValue("NSLocationUsageDescription", "Finds places near you.");
  // An already denied permission is answered at once, so the test never waits for a prompt.
  privacy::setStatus(privacy::service::kLocation, 2);
  // The padding is gone before the comparison with "location", and the reply carries the plain
  // name.
  EXPECT_EQ(call("request_permission", {{"permission", "  location \n"}}),
            (json::Value{{"output", {{"permission", "location"}, {"status", "denied"}, {"prompt_requested", false}}}}));
}

}  // namespace
}  // namespace corvio::geo::testing
