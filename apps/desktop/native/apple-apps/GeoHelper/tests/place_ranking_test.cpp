// The order of place searches and geocoding, checked against SQLite ranking the same full-text
// query itself (bm25() and population in one ORDER BY), on a world built for ties: places whose
// rank and population are equal, equal ranks with different populations, words that most places
// hold, words held twice, and rows of different lengths.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apple-apps/GeoHelper/tests/geo_fixture.h"
#include "platform/linux/sqlite_database.h"
#include "platform/linux/world_ranking.h"

namespace corvio::geo::testing {
namespace {

using world::PlaceMatch;

struct Seed {
  const char* name;
  const char* kind;
  const char* city;
  const char* country;
  double latitude, longitude;
  std::int64_t population = 0;
  const char* street = nullptr;
};

// Berlin and Sydney lie far apart, so that a region around one holds none of the other.
const Seed kSeeds[] = {
    {"Berlin", "city", "Berlin", "Germany", 52.52, 13.40, 3400000},
    {"Potsdam", "city", "Potsdam", "Germany", 52.40, 13.06, 180000},
    {"Cafe Alpha", "poi", "Berlin", "Germany", 52.51, 13.39},
    {"Cafe Beta", "poi", "Berlin", "Germany", 52.53, 13.41},
    {"Cafe Gamma", "poi", "Berlin", "Germany", 52.50, 13.42},
    {"Cafe Cafe", "poi", "Berlin", "Germany", 52.52, 13.38},
    {"Cafe Berlin Mitte", "poi", "Berlin", "Germany", 52.52, 13.41, 5},
    {"Cafe Strasse 5", "address", "Berlin", "Germany", 52.49, 13.37, 0, "Cafe Strasse"},
    {"Berlin Allee 1", "address", "Berlin", "Germany", 52.55, 13.45, 0, "Berlin Allee"},
    {"Sydney", "city", "Sydney", "Australia", -33.87, 151.21, 5300000},
    {"Cafe Sydney", "poi", "Sydney", "Australia", -33.86, 151.21},
    {"Berlin Cafe", "poi", "Sydney", "Australia", -33.88, 151.20},
    {"Berlin", "city", "Berlin", "United States of America", 44.47, -71.19, 10000},
    {"Springfield", "city", "Springfield", "United States of America", 39.80, -89.64, 116000},
    {"Springfield", "city", "Springfield", "United States of America", 37.21, -93.29, 169000},
    {"Springfield", "city", "Springfield", "United States of America", 42.10, -72.59, 155000},
    {"Springfield", "city", "Springfield", "United States of America", 44.05, -123.02, 155000},
    {"Town One", "city", "Town One", "Germany", 51.0, 10.0, 2000},
    {"Town Two", "city", "Town Two", "Germany", 51.1, 10.1, 2000},
    {"Town Three", "city", "Town Three", "Germany", 51.2, 10.2, 1000},
    {"Town Four", "city", "Town Four", "Germany", 51.3, 10.3},
    {"Town Five", "city", "Town Five", "Germany", 51.4, 10.4},
    {"Town Six", "city", "Town Six", "Germany", 51.5, 10.5, 3000},
    {"Lindenhof", "city", "Lindenhof", "Austria", 47.5, 14.0, 10},
    {"Lindenhof", "city", "Lindenhof", "Germany", 48.5, 11.0, 20},
};

class PlaceRankingTest : public GeoHelperTest {
protected:
  void SetUp() override {
    GeoHelperTest::SetUp();
    world::World world = world::World::open();
    world.transaction([&] {
      for (const Seed& seed : kSeeds) {
        world::Place seeded = place(seed.name, seed.latitude, seed.longitude, seed.kind);
        seeded.population = seed.population;
        seeded.item.placemark.locality = seed.city;
        seeded.item.placemark.country = seed.country;
        if (seed.street) seeded.item.placemark.thoroughfare = seed.street;
        world.addPlace(seeded);
      }
      for (const world::Place& seeded : kiosksAndMarkets()) world.addPlace(seeded);
    });
  }

  // More kiosks than a sort orders by insertion alone, all of one rank and population; and markets
  // whose streets run from one word to many, so that ranks of many row lengths are computed.
  static std::vector<world::Place> kiosksAndMarkets() {
    std::vector<world::Place> places;
    for (int i = 0; i < 40; ++i) {
      world::Place kiosk = place("Kiosk " + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i),
                                                -10 - i * 0.01, 20, "poi");
      kiosk.item.placemark.locality = "Harbour";
      places.push_back(kiosk);
    }
    std::string street;
    for (int i = 0; i < 30; ++i) {
      street += (i % 3 == 0 ? " market" : " lane") + std::to_string(i);
      world::Place market = place("Market " + std::to_string(i), 10 + i * 0.01, -20, i % 2 ? "poi" : "address");
      market.item.placemark.thoroughfare = street;
      market.population = i % 4;
      places.push_back(market);
    }
    return places;
  }

  std::filesystem::path file() const { return std::filesystem::path(root.path()) / "geo-world.sqlite"; }

  // Each place as its name and coordinate, which tell the seeds apart.
  static std::string named(const std::string& name, double latitude, double longitude) {
    return name + " @" + std::to_string(latitude) + "," + std::to_string(longitude);
  }

  static std::vector<std::string> found(const std::string& text, PlaceMatch match, const std::optional<platform::Region>& within,
                                        bool pointsOfInterestOnly, int cap) {
    std::vector<std::string> names;
    for (const auto& place : world::World::open().findPlaces(text, match, within, pointsOfInterestOnly, cap)) {
      const auto& mark = place.item.placemark;
      names.push_back(named(*mark.name, mark.location->latitude, mark.location->longitude));
    }
    return names;
  }

  // SQLite's own order for the full-text query; a region keeps the places it holds, in order.
  std::vector<std::string> rankedBySqlite(const std::string& query, bool pointsOfInterestOnly, int cap,
                                          const std::vector<std::string>& inRegion = {}) {
    platform::sqlite::Database db(file(), "");
    auto rows = db.prepare(
        "SELECT p.name, p.latitude, p.longitude FROM place_words w JOIN places p ON p.id = w.rowid "
        "WHERE place_words MATCH ?1 AND (?2 = 0 OR p.kind = 'poi') ORDER BY w.rank, p.population DESC");
    rows.bind(1, query).bind(2, static_cast<std::int64_t>(pointsOfInterestOnly));
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < cap && rows.step()) {
      std::string name = named(rows.text(0), rows.real(1), rows.real(2));
      if (inRegion.empty() || std::find(inRegion.begin(), inRegion.end(), name) != inRegion.end()) names.push_back(name);
    }
    return names;
  }

  // The places of the seeds whose coordinate lies within a region, as found() names them.
  static std::vector<std::string> seedsWithin(double south, double north, double west, double east) {
    std::vector<std::string> names;
    for (const Seed& seed : kSeeds)
      if (seed.latitude >= south && seed.latitude <= north && seed.longitude >= west && seed.longitude <= east)
        names.push_back(named(seed.name, seed.latitude, seed.longitude));
    return names;
  }
};

struct Case {
  const char* text;
  PlaceMatch match;
  const char* query;  // the full-text query the world asks for the text
  bool pointsOfInterestOnly;
  int cap;
};

// Search matches every word as a prefix; geocoding matches whole words, and points of interest
// only by their name.
const Case kCases[] = {
    {"cafe", PlaceMatch::search, R"("cafe"*)", false, 100},
    {"caf", PlaceMatch::search, R"("caf"*)", false, 100},
    {"cafe", PlaceMatch::search, R"("cafe"*)", true, 100},
    {"cafe berlin", PlaceMatch::search, R"("cafe"* "berlin"*)", false, 100},
    {"berlin", PlaceMatch::search, R"("berlin"*)", false, 100},
    {"germany", PlaceMatch::search, R"("germany"*)", false, 100},
    {"springfield", PlaceMatch::search, R"("springfield"*)", false, 100},
    {"town", PlaceMatch::search, R"("town"*)", false, 4},
    {"t", PlaceMatch::search, R"("t"*)", false, 25},
    {"sydney cafe", PlaceMatch::search, R"("sydney"* "cafe"*)", false, 100},
    {"zzz", PlaceMatch::search, R"("zzz"*)", false, 100},
    {"kiosk", PlaceMatch::search, R"("kiosk"*)", false, 100},
    {"kiosk harbour", PlaceMatch::search, R"("kiosk"* "harbour"*)", true, 30},
    {"market", PlaceMatch::search, R"("market"*)", false, 100},
    {"market lane", PlaceMatch::search, R"("market"* "lane"*)", false, 100},
    {"Berlin", PlaceMatch::geocoding, R"(("berlin") AND (name : ("berlin") OR kind : ("address" OR "city")))", false, 10},
    {"Berlin, Germany", PlaceMatch::geocoding,
     R"(("berlin" "germany") AND (name : ("berlin" OR "germany") OR kind : ("address" OR "city")))", false, 10},
    {"Springfield", PlaceMatch::geocoding, R"(("springfield") AND (name : ("springfield") OR kind : ("address" OR "city")))", false, 10},
    {"cafe", PlaceMatch::geocoding, R"(("cafe") AND (name : ("cafe") OR kind : ("address" OR "city")))", false, 10},
    {"Germany", PlaceMatch::geocoding, R"(("germany") AND (name : ("germany") OR kind : ("address" OR "city")))", false, 3},
    {"Cafe Alpha", PlaceMatch::geocoding, R"(("cafe" "alpha") AND (name : ("cafe" OR "alpha") OR kind : ("address" OR "city")))", false, 10},
    {"Lindenhof", PlaceMatch::geocoding, R"(("lindenhof") AND (name : ("lindenhof") OR kind : ("address" OR "city")))", false, 10},
    {"lindenhof", PlaceMatch::search, R"("lindenhof"*)", false, 100},
    {"Market", PlaceMatch::geocoding, R"(("market") AND (name : ("market") OR kind : ("address" OR "city")))", false, 10},
    {"Kiosk", PlaceMatch::geocoding, R"(("kiosk") AND (name : ("kiosk") OR kind : ("address" OR "city")))", false, 10},
};

TEST_F(PlaceRankingTest, OrderIsSqlitesRankThenPopulationThenTheIndexsOrder) {
  for (const Case& c : kCases) {
    std::vector<std::string> expected = rankedBySqlite(c.query, c.pointsOfInterestOnly, c.cap);
    EXPECT_EQ(found(c.text, c.match, std::nullopt, c.pointsOfInterestOnly, c.cap), expected) << c.text;
  }
  // The fixture does hold the ties the order must keep.
  EXPECT_GE(rankedBySqlite(R"("cafe"*)", true, 100).size(), 5u);
  EXPECT_EQ(rankedBySqlite(R"("kiosk"*)", true, 100).size(), 40u);
  EXPECT_EQ(rankedBySqlite(R"("lindenhof"*)", false, 100).front(), named("Lindenhof", 48.5, 11.0));  // the later, larger one
  EXPECT_EQ(rankedBySqlite(R"(("springfield") AND (name : ("springfield") OR kind : ("address" OR "city")))", false, 10).size(), 4u);
}

// The ranks are the whole index's, so a region keeps its places in the order of the world.
TEST_F(PlaceRankingTest, RegionKeepsItsPlacesInTheWorldsOrder) {
  const platform::Region aroundBerlin{{52.52, 13.40}, 30000, 30000};
  const platform::Region aroundSydney{{-33.87, 151.21}, 30000, 30000};
  std::vector<std::string> berlin = seedsWithin(52.3, 52.7, 13.1, 13.7);
  std::vector<std::string> sydney = seedsWithin(-34.0, -33.7, 151.0, 151.4);
  EXPECT_EQ(found("cafe", PlaceMatch::search, aroundBerlin, false, 100), rankedBySqlite(R"("cafe"*)", false, 100, berlin));
  EXPECT_EQ(found("cafe", PlaceMatch::search, aroundBerlin, true, 3), rankedBySqlite(R"("cafe"*)", true, 3, berlin));
  EXPECT_EQ(found("berlin", PlaceMatch::search, aroundSydney, false, 100), rankedBySqlite(R"("berlin"*)", false, 100, sydney));
  EXPECT_EQ(found("cafe berlin", PlaceMatch::search, aroundBerlin, false, 100),
            rankedBySqlite(R"("cafe"* "berlin"*)", false, 100, berlin));
  EXPECT_EQ(found("cafe", PlaceMatch::search, aroundSydney, false, 100).size(), 2u);
}

// The rank computed from what the scan records is the very double bm25() gives, whether the
// phrases' rows were counted by the index or, for a one-phrase query, by the scan itself.
TEST_F(PlaceRankingTest, RankIsBm25ToTheLastBit) {
  platform::sqlite::Database db(file(), "");
  world::PlaceMatchScanner scanner(db);
  const std::vector<std::pair<const char*, bool>> queries = {
      {R"("cafe"*)", true},
      {R"("cafe"*)", false},
      {R"("germany"*)", true},
      {R"("t"*)", true},
      {R"("market"*)", true},
      {R"("l"*)", true},
      {R"("market"* "lane"*)", false},
      {R"("cafe"* "berlin"*)", false},
      {R"(("berlin" "germany") AND (name : ("berlin" OR "germany") OR kind : ("address" OR "city")))", false},
      {R"(("cafe") AND (name : ("cafe") OR kind : ("address" OR "city")))", false},
  };
  for (const auto& [query, onePhrase] : queries) {
    std::map<std::int64_t, double> expected;
    auto rows = db.prepare("SELECT rowid, bm25(place_words) FROM place_words WHERE place_words MATCH ?1");
    rows.bind(1, query);
    while (rows.step()) expected[rows.integer(0)] = rows.real(1);
    world::MatchFilter filter;
    filter.queryIsOnePhrase = onePhrase;
    world::IndexMatches matches = scanner.scan(query, filter);
    ASSERT_EQ(matches.kept.size(), expected.size()) << query;
    ASSERT_TRUE(matches.figures) << query;
    for (const auto& row : matches.kept) EXPECT_EQ(world::bm25(row, *matches.figures), expected.at(row.rowid)) << query;
  }
}

// Figures are counted only once a second row is kept; the latitudes keep rows before that.
TEST_F(PlaceRankingTest, ScanCountsFiguresOnlyForASecondKeptRow) {
  platform::sqlite::Database db(file(), "");
  world::PlaceMatchScanner scanner(db);
  world::MatchFilter filter;
  world::IndexMatches one = scanner.scan(R"("potsdam"*)", filter);
  EXPECT_EQ(one.kept.size(), 1u);
  EXPECT_FALSE(one.figures);
  filter.latitudes = world::MatchFilter::Latitudes{-34.0, -33.7};
  world::IndexMatches sydney = scanner.scan(R"("cafe"*)", filter);
  EXPECT_EQ(sydney.kept.size(), 2u);
  EXPECT_TRUE(sydney.figures);
  filter.latitudes = world::MatchFilter::Latitudes{0, 1};
  EXPECT_TRUE(scanner.scan(R"("cafe"*)", filter).kept.empty());
}

}  // namespace
}  // namespace corvio::geo::testing
