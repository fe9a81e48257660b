// location_route: straight-line distances against independent figures, and seeded routes.
#include <cmath>
#include <regex>

#include "apple-apps/GeoHelper/tests/geo_fixture.h"

namespace corvio::geo::testing {
namespace {

// Vincenty's inverse formula on WGS84, written here from the published equations, as a figure
// independent of the library the helper uses.
double vincentyMeters(double lat1, double lon1, double lat2, double lon2) {
  // The equatorial radius, the flattening and the polar radius derived from them; the result is
  // scaled by the polar radius at the end.
  const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
  const double rad = M_PI / 180;
  double L = (lon2 - lon1) * rad;
  // Reduced latitudes map the ellipsoid's points onto an auxiliary sphere, where the angles below
  // are computed.
  double U1 = std::atan((1 - f) * std::tan(lat1 * rad)), U2 = std::atan((1 - f) * std::tan(lat2 * rad));
  double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  // The search for lambda starts at the plain longitude difference. The other values are declared
  // outside the loop because the closing series needs them from its last pass.
  double lambda = L, sigma = 0, sinSigma = 0, cosSigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  // The cap ends the loop for points almost opposite each other, where the iteration may not
  // settle; ordinary pairs leave through the break after a few passes.
  for (int i = 0; i < 200; ++i) {
    double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    sinSigma = std::hypot(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
    // Coincident points have no direction between them, and going on would divide zero by zero in
    // sinAlpha.
    if (sinSigma == 0) return 0;
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // A line along the equator has cos2Alpha equal to 0, so the quotient is undefined and the term
    // is taken as 0. With both latitudes 0, sinAlpha is 1 or -1 and this branch applies.
    cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
    double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    double previous = lambda;
    lambda = L + (1 - C) * f * sinAlpha * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    // A change of 1e-13 radians is under a micrometre on a radius of 6378137 m, far below the
    // 0.001 m tolerance of the long-distance cases.
    if (std::abs(lambda - previous) < 1e-13) break;
  }
  // The series turns the angle sigma on the sphere into a length on the ellipsoid, with A as the
  // scale and deltaSigma as the correction.
  double u2 = cos2Alpha * (a * a - b * b) / (b * b);
  double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  double deltaSigma = B * sinSigma * (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                                                           B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
  return b * A * (sigma - deltaSigma);
}

// The figure and its tolerance stay in metres whatever the unit, as distance_meters does in the
// reply; the unit affects the distance field alone.
struct DistanceCase {
  const char* name;
  double lat1, lng1, lat2, lng2;
  const char* unit;  // nullptr: the default
  double meters;     // the independent figure
  double tolerance;  // meters
};

void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.name; }

class StraightLine : public GeoHelperTest, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(StraightLine, MatchesIndependentFigures) {
  const DistanceCase& c = GetParam();
  json::Value arguments{{"straight_line_only", true}, {"lat1", c.lat1}, {"lng1", c.lng1}, {"lat2", c.lat2}, {"lng2", c.lng2},
                        {"origin", 7}, {"transport_type", "rocket"}};  // route-mode keys are not read
  // Leaving the key out is what exercises the helper's default; the test then expects "kilometers"
  // in the reply.
  if (c.unit) arguments["unit"] = c.unit;
  json::Value output = call("location_route", arguments)["output"];
  std::string unit = c.unit ? c.unit : "kilometers";
  // One metre asked for in miles is reported as 1 / 1609.344, about 0.00062.
  double divisor = unit == "meters" ? 1.0 : unit == "kilometers" ? 1000.0 : 1609.344;
  EXPECT_EQ(output["provider"], "Apple CoreLocation");
  EXPECT_EQ(output["straight_line_only"], true);
  EXPECT_EQ(output["unit"], unit);
  EXPECT_EQ(output["origin"], (json::Value{{"latitude", c.lat1}, {"longitude", c.lng1}}));
  EXPECT_EQ(output["destination"], (json::Value{{"latitude", c.lat2}, {"longitude", c.lng2}}));
  double meters = output["distance_meters"].get<double>();
  EXPECT_NEAR(meters, c.meters, c.tolerance);
  // An exact comparison on purpose: the distance must come from the same unrounded metres that the
  // reply reports, by the same division. Rounding either field for display would break it.
  EXPECT_EQ(output["distance"].get<double>(), meters / divisor);
}

// One metre along the equator: the geodesic is the equator itself, a * dλ.
constexpr double kOneMetreOfLongitude = 180 / (M_PI * 6378137.0);
// About 5853 km. The three Paris to New York cases share it, so they differ in their unit and
// nothing else.
const double kParisNewYork = vincentyMeters(48.8566, 2.3522, 40.7128, -74.0060);

// One metre along the equator is about 0.000009 degrees, and the tolerance there is a billionth of
// a metre, so rounding to whole metres or kilometres would show. SamePoint allows no error at all
// and sits on the edge of the coordinate ranges, at latitude 90 and longitude -180, which must be
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Figures, StraightLine,
    ::testing::Values(
        DistanceCase{"ParisNewYorkDefaultKilometers", 48.8566, 2.3522, 40.7128, -74.0060, nullptr, kParisNewYork, 0.001},
        DistanceCase{"ParisNewYorkMeters", 48.8566, 2.3522, 40.7128, -74.0060, "meters", kParisNewYork, 0.001},
        DistanceCase{"ParisNewYorkMiles", 48.8566, 2.3522, 40.7128, -74.0060, "miles", kParisNewYork, 0.001},
        DistanceCase{"OneMetreMeters", 0, 0, 0, kOneMetreOfLongitude, "meters", 1.0, 1e-9},
        DistanceCase{"OneMetreKilometers", 0, 0, 0, kOneMetreOfLongitude, "kilometers", 1.0, 1e-9},
        DistanceCase{"OneMetreMiles", 0, 0, 0, kOneMetreOfLongitude, "miles", 1.0, 1e-9},
        DistanceCase{"SamePoint", 90, -180, 90, -180, "miles", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The figure itself, against the commonly quoted ellipsoidal distance (about 5,853 km), so a
// wrong independent formula would show here too.
TEST(StraightLineFigure, ParisNewYorkIsAboutFiveThousandEightHundredFiftyThreeKilometres) {
  // The quoted figure is itself rounded, hence a window of 1 km on either side.
  EXPECT_NEAR(kParisNewYork / 1000, 5853, 1);
}

class RouteTest : public GeoHelperTest {
protected:
  void SetUp() override {
    GeoHelperTest::SetUp();
    // The routes below repeat the coordinates of these two places. Keep them in step, since a
    // request names its ends by address and the route is seeded by coordinate.
    add(place("Old Town Hall", 50, 8, "address", "Europe/Berlin"));
    add(place("Central Station", 50.01, 8.02, "address", "Europe/Berlin"));
    // The two steps add up to the route's 2500 m. The first has no notice, to show that the reply
    // writes an empty string instead of leaving the key out.
    platform::Route drive{"B 44", 2500, 420, {"Road works"}, {{"Head north", 1000, std::nullopt}, {"Turn right", 1500, "Toll road"}}};
    // The name, notices and steps stay empty because a transit reply gives only the distance and
    // times of the journey.
    platform::Route train{"", 2600, 600, {}, {}};
    world::World world = world::World::open();
    world.transaction([&] {
      world.addRoute({50, 8}, {50.01, 8.02}, platform::kTransportAutomobile, drive);
      world.addRoute({50, 8}, {50.01, 8.02}, platform::kTransportTransit, train);
    });
  }
};

// The origin is written in lower case and still matches. The text in lat1 would be no use as a
// number, so success shows that coordinate keys are not read in this mode.
TEST_F(RouteTest, RouteRowsWithStepsAndEmptyNotices) {
  EXPECT_EQ(call("location_route", {{"origin", "old town hall"}, {"destination", "Central Station"}, {"lat1", "ignored"}}),
            json::read(R"({"output":{"provider":"Apple MapKit","transport_type":"automobile","eta_only":false,
              "origin":{"name":"Old Town Hall","timezone":"Europe/Berlin","latitude":50,"longitude":8},
              "destination":{"name":"Central Station","timezone":"Europe/Berlin","latitude":50.01,"longitude":8.02},
              "routes":[{"name":"B 44","distance_meters":2500,"expected_travel_seconds":420,"advisory_notices":["Road works"],
                "steps":[{"instructions":"Head north","distance_meters":1000,"notice":""},
                         {"instructions":"Turn right","distance_meters":1500,"notice":"Toll road"}]}]}})"));
}

TEST_F(RouteTest, TransitAnswersWithAnArrivalEstimate) {
  json::Value output = call("location_route", {{"origin", "Old Town Hall"}, {"destination", "Central Station"},
                                               {"transport_type", "transit"}})["output"];
  EXPECT_EQ(output["eta_only"], true);
  EXPECT_FALSE(output.contains("routes"));
  EXPECT_EQ(output["distance_meters"], 2600);
  EXPECT_EQ(output["expected_travel_seconds"], 600);
  // Departure and arrival depend on the clock, so only their form is checked, to whole seconds in
  // UTC.
  const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  EXPECT_TRUE(std::regex_match(output["departure"].get<std::string>(), iso)) << output;
  EXPECT_TRUE(std::regex_match(output["arrival"].get<std::string>(), iso)) << output;
  EXPECT_EQ(output["origin"]["name"], "Old Town Hall");
}

TEST_F(RouteTest, FailuresComeInTheOrderOfTheSteps) {
  // Annex resolves to one place but no route leads to it, while the two places called Market
  // Square make that name ambiguous. Each request below therefore gets one step further before it
  // fails.
  add(place("Annex", 50.2, 8));
  add(place("Market Square", 51, 9));
  add(place("Market Square", 52, 9));
  // An ambiguous origin is reported before the destination argument is read.
  EXPECT_EQ(call("location_route", {{"origin", "Market Square"}, {"destination", 5}}),
            failure("ambiguous_location", "Multiple locations matched 'Market Square'. Supply a more specific address."));
  // The origin resolves this time, so the failure is the destination's, and the message quotes the
  // name without its surrounding spaces.
  EXPECT_EQ(call("location_route", {{"origin", "Central Station"}, {"destination", " Atlantis "}}),
            failure("location_not_found", "No location matched 'Atlantis'. Supply a more specific address."));
  // No seeded route for walking: the substitute's own error, passed on.
  EXPECT_EQ(call("location_route", {{"origin", "Central Station"}, {"destination", "Annex"}, {"transport_type", "walking"}}),
            nativeFailure("CorvioSimulatedMaps", 5, "The simulated world holds no route between these places for this transport type."));
}

}  // namespace
}  // namespace corvio::geo::testing
