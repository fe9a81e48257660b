// location_search, location_geocode and the placemark row against a seeded world.
#include "apple-apps/GeoHelper/tests/geo_fixture.h"
#include "apple-apps/GeoHelper/tools.h"

namespace corvio::geo::testing {
namespace {

class PlacesTest : public GeoHelperTest {};

// 40 cafés north of a center, one every 200 m: 28 lie within 5500 m, 12 beyond it.
TEST_F(PlacesTest, NearbyDropsItemsBeyondTheRadiusBeforeTruncating) {
  constexpr double kMetersPerDegree = 111195;  // close enough to place items; distances are measured
  for (int i = 1; i <= 40; ++i) add(place("Cafe " + std::to_string(i), 10 + i * 200 / kMetersPerDegree, 20, "poi"));
  add(place("Cafe District", 10.001, 20));  // not a point of interest: never a nearby result
  json::Value reply = call("location_search", {{"type", "nearby"}, {"query", "cafe"}, {"latitude", 10}, {"longitude", 20},
                                               {"radius", 5700}, {"limit", 30}});
  const json::Value& rows = reply["output"]["results"];
  ASSERT_EQ(rows.size(), 28u) << reply;
  for (const auto& row : rows) {
    EXPECT_LE(row["distance_meters"].get<double>(), 5700);
    EXPECT_NE(row["name"], "Cafe District");
  }
}

TEST_F(PlacesTest, SearchWithCenterKeepsEveryItemWithItsDistance) {
  add(place("Harbour Museum", 10, 20, "poi"));
  add(place("Harbour Lights", 10.5, 20.5, "poi"));  // far beyond the radius: search drops nothing
  json::Value rows = call("location_search", {{"type", "search"}, {"query", "harbour"}, {"latitude", 10}, {"longitude", 20},
                                              {"radius", 100}})["output"]["results"];
  ASSERT_EQ(rows.size(), 1u) << rows;  // the substitute confines the search to the region
  EXPECT_EQ(rows[0]["distance_meters"], 0);
  rows = call("location_search", {{"type", "search"}, {"query", "harbour"}, {"latitude", 10}, {"longitude", 20},
                                  {"radius", 100000}})["output"]["results"];
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_TRUE(row.contains("distance_meters"));
}

// The region is a box around the center: matches beyond its latitudes or its longitudes, and
// places without a coordinate, are left out; across the antimeridian the box wraps; the matches
// kept stay in the index's order (rank, then population).
TEST_F(PlacesTest, SearchWithCenterKeepsTheRegionsMatchesInOrderAcrossTheAntimeridian) {
  auto populated = [](world::Place seeded, std::int64_t population) {
    seeded.population = population;
    return seeded;
  };
  add(populated(place("Nadi East", -17.0, 179.9), 10));
  add(populated(place("Nadi West", -17.0, -179.9), 30));
  add(populated(place("Nadi Reef", -17.1, 179.95), 20));
  add(place("Nadi North", 10.0, 179.9));    // same longitude, far north
  add(place("Nadi Lagoon", -17.0, 0.0));    // same latitude, far west
  world::Place nowhere = place("Nadi Nowhere", 0, 0);
  nowhere.item.placemark.location.reset();  // no coordinate: never inside a region
  add(nowhere);
  json::Value rows = call("location_search", {{"type", "search"}, {"query", "nadi"}, {"latitude", -17.0}, {"longitude", 179.99},
                                              {"radius", 50000}})["output"]["results"];
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Nadi West", "Nadi Reef", "Nadi East"})) << rows;
}

TEST_F(PlacesTest, SearchRowExtendsThePlacemarkRow) {
  world::Place cafe = place("Café Lumière", 48.8566, 2.3522, "poi", "Europe/Paris");
  cafe.item.placemark.name = "10 Rue de Rivoli";
  cafe.item.placemark.thoroughfare = "Rue de Rivoli";
  cafe.item.placemark.subThoroughfare = "10";
  cafe.item.placemark.locality = "Paris";
  cafe.item.placemark.isoCountryCode = "FR";
  cafe.item.phoneNumber = "+33 1 23 45 67 89";
  cafe.item.url = "https://lumiere.example/";
  cafe.item.pointOfInterestCategory = "MKPOICategoryCafe";
  add(cafe);
  EXPECT_EQ(call("location_search", {{"type", "search"}, {"query", "lumiere"}}),
            json::read(R"({"output":{"provider":"Apple MapKit","type":"search","results":[{"name":"Café Lumière",
              "street":"Rue de Rivoli","street_number":"10","city":"Paris","country_code":"FR","timezone":"Europe/Paris",
              "latitude":48.8566,"longitude":2.3522,"phone":"+33 1 23 45 67 89","url":"https://lumiere.example/",
              "category":"MKPOICategoryCafe"}]}})"));
}

// The completer reports its results twice; the task resumes once and the limit holds.
TEST_F(PlacesTest, AutocompleteTakesTheFirstLimitCompletions) {
  for (int i = 0; i < 15; ++i) add(place("Springfield " + std::to_string(i), 40 + i * 0.01, -90));
  EXPECT_EQ(call("location_search", {{"type", "autocomplete"}, {"query", "spring"}, {"limit", 3}}),
            json::read(R"({"output":{"provider":"Apple MapKit","type":"autocomplete","results":[
              {"title":"Springfield 0","subtitle":""},{"title":"Springfield 1","subtitle":""},{"title":"Springfield 2","subtitle":""}]}})"));
}

TEST_F(PlacesTest, RegionIsAppendedUpperCased) {
  world::Place german = place("Main Street 1", 50, 8, "address", "Europe/Berlin");
  german.item.placemark.locality = "Springfield";
  german.item.placemark.isoCountryCode = "DE";
  world::Place american = german;
  american.item.placemark.isoCountryCode = "US";
  american.item.placemark.location = platform::Coordinate{39.8, -89.6};
  add(german);
  add(american);
  EXPECT_EQ(call("location_geocode", {{"direction", "address_to_coords"}, {"address", "Main Street 1, Springfield"}, {"region", "de"}}),
            json::read(R"({"output":{"provider":"Apple CoreLocation","direction":"address_to_coords","results":[
              {"name":"Main Street 1","city":"Springfield","country_code":"DE","timezone":"Europe/Berlin","latitude":50,"longitude":8}]}})"));
  // Without the region both match, and geocoding reports every match.
  EXPECT_EQ(call("location_geocode", {{"direction", "address_to_coords"}, {"address", "Main Street 1, Springfield"}})["output"]["results"].size(),
            2u);
}

TEST_F(PlacesTest, ReverseGeocodingFindsTheNearestPlace) {
  add(place("Near", 1, 1.001));
  add(place("Far", 1, 1.1));
  EXPECT_EQ(call("location_geocode", {{"direction", "coords_to_address"}, {"latitude", 1}, {"longitude", 1}})["output"]["results"],
            json::read(R"([{"name":"Near","latitude":1,"longitude":1.001}])"));
  EXPECT_EQ(call("location_geocode", {{"direction", "coords_to_address"}, {"latitude", -60}, {"longitude", 1}})["output"]["results"],
            json::Value::array());
}

TEST_F(PlacesTest, GeocoderErrorsArePlatformErrorsInBothDirections) {
  add(place("Near", 1, 1.001));
  {
    world::World world = world::World::open();
    world.transaction([&] { world.setSetting("geocoding", "fail"); });
  }
  const json::Value expected = nativeFailure("CorvioSimulatedLocation", 2, "The simulated geocoder is unavailable.");
  EXPECT_EQ(call("location_geocode", {{"direction", "coords_to_address"}, {"latitude", 1}, {"longitude", 1}}), expected);
  EXPECT_EQ(call("location_geocode", {{"direction", "address_to_coords"}, {"address", "Near"}}), expected);
}

TEST(PlacemarkRow, HoldsOnlyTheFieldsThePlacemarkHas) {
  platform::Placemark countryOnly;
  countryOnly.country = "Iceland";
  EXPECT_EQ(placemark(countryOnly), (json::Value{{"country", "Iceland"}}));
  platform::Placemark untrimmed;
  untrimmed.name = " Hut ";
  untrimmed.postalCode = "";
  EXPECT_EQ(placemark(untrimmed), (json::Value{{"name", " Hut "}, {"postal_code", ""}}));
}

}  // namespace
}  // namespace corvio::geo::testing
