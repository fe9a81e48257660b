#include "platform/linux/geo_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/json.h"
#include "platform/linux/sqlite_database.h"
#include "platform/linux/world_ranking.h"
#include "platform/native_error.h"
#include "platform/platform_root.h"
#include "platform/surface_distance.h"

namespace corvio::platform::world {
namespace {

constexpr double kWeatherStationMeters = 10000;
constexpr double kMetersPerDegreeLatitude = 111320;  // for the indexed bounding box only

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS places(
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, population INTEGER NOT NULL DEFAULT 0,
  name TEXT, item_name TEXT, street TEXT, street_number TEXT, city TEXT, region TEXT, postal_code TEXT,
  country TEXT, country_code TEXT, timezone TEXT, latitude REAL, longitude REAL,
  phone TEXT, url TEXT, category TEXT);
CREATE INDEX IF NOT EXISTS places_by_latitude ON places(latitude);
CREATE VIRTUAL TABLE IF NOT EXISTS place_words USING fts5(
  name, street, street_number, city, region, postal_code, country, country_code, category, kind,
  tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS routes(
  from_latitude REAL, from_longitude REAL, to_latitude REAL, to_longitude REAL, transport INTEGER,
  name TEXT, distance REAL, seconds REAL, advisories TEXT, steps TEXT);
CREATE INDEX IF NOT EXISTS routes_by_origin ON routes(from_latitude, transport);
CREATE TABLE IF NOT EXISTS weather(latitude REAL, longitude REAL, kind TEXT, start INTEGER, record TEXT,
  PRIMARY KEY(latitude, longitude, kind, start));
CREATE TABLE IF NOT EXISTS fixes(seq INTEGER PRIMARY KEY, latitude REAL, longitude REAL, accuracy REAL,
  age REAL, simulated INTEGER);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT);
)sql";

// Builds a full-text query in which every word of the text is a quoted phrase, so that nothing a
// caller types can act as query syntax. Words are runs of letters and digits (any non-ASCII byte
// counts as a letter; the tokenizer splits them further the same way the index did).
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words(1);
  for (unsigned char c : text) {
    if (c >= 0x80 || std::isalnum(c)) words.back() += static_cast<char>(c);
    else if (!words.back().empty()) words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

std::string joinedWords(const std::vector<std::string>& words, const char* separator, bool prefix) {
  std::string query;
  for (const auto& word : words) {
    if (!query.empty()) query += separator;
    query += '"' + word + '"';
    if (prefix) query += '*';
  }
  return query;
}

// Search and completion match every word as a prefix anywhere in a place. Geocoding matches whole
// words, and takes a point of interest only when one of the words is in its name, so that an
// address finds the town and not every shop in it.
std::string wordQuery(const std::vector<std::string>& words, PlaceMatch match) {
  if (words.empty()) return {};
  if (match != PlaceMatch::geocoding) return joinedWords(words, " ", true);
  return "(" + joinedWords(words, " ", false) + ") AND (name : (" + joinedWords(words, " OR ", false) +
         ") OR kind : (\"address\" OR \"city\"))";
}

struct Box {
  double south, north, west, east;  // west > east when the box crosses the antimeridian
};

Box boxAround(Coordinate center, double northSouthMeters, double eastWestMeters) {
  double halfLatitude = northSouthMeters / 2 / kMetersPerDegreeLatitude;
  double cosine = std::cos(center.latitude * std::numbers::pi / 180);
  double halfLongitude = cosine < 1e-6 ? 180 : eastWestMeters / 2 / (kMetersPerDegreeLatitude * cosine);
  if (halfLongitude >= 180) return {center.latitude - halfLatitude, center.latitude + halfLatitude, -180, 180};
  auto wrap = [](double longitude) { return longitude > 180 ? longitude - 360 : longitude < -180 ? longitude + 360 : longitude; };
  return {center.latitude - halfLatitude, center.latitude + halfLatitude, wrap(center.longitude - halfLongitude),
          wrap(center.longitude + halfLongitude)};
}

bool inBox(const Box& box, Coordinate at) {
  if (at.latitude < box.south || at.latitude > box.north) return false;
  return box.west <= box.east ? at.longitude >= box.west && at.longitude <= box.east
                              : at.longitude >= box.west || at.longitude <= box.east;
}

constexpr const char* kPlaceColumns =
    "p.kind, p.population, p.name, p.item_name, p.street, p.street_number, p.city, p.region, p.postal_code, "
    "p.country, p.country_code, p.timezone, p.latitude, p.longitude, p.phone, p.url, p.category";

// The place's coordinate, read before the rest of its row so that a place outside a region costs
// no copies of its texts.
std::optional<Coordinate> coordinateOf(const sqlite::Statement& row) {
  if (row.isNull(12) || row.isNull(13)) return std::nullopt;
  return Coordinate{row.real(12), row.real(13)};
}

Place readPlace(const sqlite::Statement& row) {
  Place place;
  place.kind = row.optionalText(0).value_or("address");
  place.population = row.integer(1);
  Placemark& mark = place.item.placemark;
  mark.name = row.optionalText(2);
  place.item.name = row.optionalText(3);
  mark.thoroughfare = row.optionalText(4);
  mark.subThoroughfare = row.optionalText(5);
  mark.locality = row.optionalText(6);
  mark.administrativeArea = row.optionalText(7);
  mark.postalCode = row.optionalText(8);
  mark.country = row.optionalText(9);
  mark.isoCountryCode = row.optionalText(10);
  mark.timeZone = row.optionalText(11);
  place.item.timeZone = mark.timeZone;
  mark.location = coordinateOf(row);
  place.item.phoneNumber = row.optionalText(14);
  place.item.url = row.optionalText(15);
  place.item.pointOfInterestCategory = row.optionalText(16);
  return place;
}

// The file a connection was opened on, told apart from a new file at the same path.
struct OpenedFile {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const OpenedFile&) const = default;
};

std::optional<OpenedFile> identity(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return OpenedFile{path, status.st_dev, status.st_ino};
}

}  // namespace

// One connection to the world file, and the place-match function that a search registers on it
// the first time one runs (declared after the database, so gone before the connection closes).
struct Connection {
  explicit Connection(const std::filesystem::path& path) : db(path, kSchema) {}

  PlaceMatchScanner& placeMatches() {
    if (!scanner) scanner = std::make_unique<PlaceMatchScanner>(db);
    return *scanner;
  }

  sqlite::Database db;
  std::unique_ptr<PlaceMatchScanner> scanner;
};

namespace {

// One request asks the world several questions (an address, then its weather station, then the
// forecast), each through World::open. Opening the file reads its schema, so a thread keeps its
// connection while the path names the same file (a test points the platform root elsewhere between
// cases). Per thread, because a connection's transactions and statements are not to be shared by
// threads; and a child process never uses a connection it inherited, since the parent's file locks
// did not come with it.
std::shared_ptr<Connection> sharedConnection() {
  struct Kept {
    std::shared_ptr<Connection> connection;
    std::optional<OpenedFile> opened;
    pid_t process = 0;
  };
  thread_local Kept kept;
  std::filesystem::path path = platformRoot() / "geo-world.sqlite";
  if (kept.connection && kept.process != ::getpid()) {
    // Closing it here could act on the parent's files: it is left open, and reachable.
    static auto* inherited = new std::vector<std::shared_ptr<Connection>>();
    inherited->push_back(std::move(kept.connection));
  }
  if (kept.connection && kept.opened && identity(path) == kept.opened) return kept.connection;
  kept = Kept{};
  kept.connection = std::make_shared<Connection>(path);
  kept.opened = identity(path);
  kept.process = ::getpid();
  return kept.connection;
}

struct Candidate {
  const MatchedRow* match = nullptr;
  std::int64_t population = 0;
  double rank = 0;
};

// The matches whose place row (read through `row`, by id) is of the kind asked for and within
// the box, in the index's order.
std::vector<Candidate> candidatesOf(const IndexMatches& matches, sqlite::Statement& row, const std::optional<Box>& box,
                                    bool pointsOfInterestOnly) {
  std::vector<Candidate> candidates;
  for (const MatchedRow& kept : matches.kept) {
    row.bind(1, kept.rowid);
    if (row.step() && (!pointsOfInterestOnly || row.textView(0) == "poi")) {
      std::optional<Coordinate> at = coordinateOf(row);
      if (!box || (at && inBox(*box, *at))) candidates.push_back({&kept, row.integer(1)});
    }
    row.reset();
  }
  return candidates;
}

// Orders the candidates as "ORDER BY rank, population DESC" over the index's matches did:
// SQLite's sorter keeps rows that tie on both in the order they came, the index's.
void orderByRank(std::vector<Candidate>& candidates, const IndexFigures& figures) {
  for (Candidate& candidate : candidates) candidate.rank = bm25(*candidate.match, figures);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank < b.rank || (a.rank == b.rank && a.population > b.population);
  });
}

}  // namespace

World World::open() { return World(sharedConnection()); }

World::World(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
World::~World() = default;
World::World(World&&) noexcept = default;

sqlite::Database& World::db() const { return connection_->db; }

// The index's matches are kept when they lie within the region's latitudes (read from the
// indexes alone: a short word matches places all over the world); then their place rows are
// read one by one and kept when they are points of interest if only those are asked for, and
// when they lie within the region, where the antimeridian is understood. Only the places kept are
// ordered, and the texts of only the first `cap` of them are copied.
std::vector<Place> World::findPlaces(const std::string& text, PlaceMatch match, const std::optional<Region>& within,
                                     bool pointsOfInterestOnly, int cap) const {
  std::vector<std::string> words = wordsOf(text);
  std::string query = wordQuery(words, match);
  std::vector<Place> places;
  if (query.empty()) return places;
  std::optional<Box> box;
  if (within) box = boxAround(within->center, within->latitudinalMeters, within->longitudinalMeters);
  MatchFilter filter;
  filter.queryIsOnePhrase = match == PlaceMatch::search && words.size() == 1;
  if (box) filter.latitudes = MatchFilter::Latitudes{box->south, box->north};
  IndexMatches matches = connection_->placeMatches().scan(query, filter);
  auto row = db().prepare(std::string("SELECT ") + kPlaceColumns + " FROM places p WHERE p.id = ?1");
  std::vector<Candidate> candidates = candidatesOf(matches, row, box, pointsOfInterestOnly);
  if (candidates.size() > 1) orderByRank(candidates, *matches.figures);
  for (const Candidate& candidate : candidates) {
    if (static_cast<int>(places.size()) >= cap) break;
    row.bind(1, candidate.match->rowid);
    if (row.step()) places.push_back(readPlace(row));
    row.reset();
  }
  return places;
}

std::optional<Place> World::nearestPlace(Coordinate at, double maxMeters) const {
  Box box = boxAround(at, 2 * maxMeters, 2 * maxMeters);
  std::string sql = std::string("SELECT ") + kPlaceColumns +
                    " FROM places p WHERE p.latitude BETWEEN ?1 AND ?2 ORDER BY p.population DESC";
  auto rows = db().prepare(sql);
  rows.bind(1, box.south).bind(2, box.north);
  std::optional<Place> best;
  double bestMeters = maxMeters;
  while (rows.step()) {
    std::optional<Coordinate> location = coordinateOf(rows);
    if (!location || !inBox(box, *location)) continue;
    double meters = surfaceDistance(at, *location);
    if (meters <= bestMeters) {
      bestMeters = meters;
      best = readPlace(rows);
    }
  }
  return best;
}

std::optional<Route> World::route(Coordinate from, Coordinate to, unsigned transport) const {
  // Route ends are stored with the coordinates of the places they join; a metre of slack absorbs
  // the rounding of a coordinate that went through text.
  constexpr double kEndSlackMeters = 1;
  constexpr double kEndSlackDegrees = 0.0001;
  auto rows = db().prepare(
                 "SELECT to_latitude, to_longitude, name, distance, seconds, advisories, steps, from_longitude "
                 "FROM routes WHERE from_latitude BETWEEN ?1 AND ?2 AND transport = ?3");
  rows.bind(1, from.latitude - kEndSlackDegrees).bind(2, from.latitude + kEndSlackDegrees).bind(3, static_cast<std::int64_t>(transport));
  while (rows.step()) {
    Coordinate origin{from.latitude, rows.real(7)};
    if (surfaceDistance(from, origin) > kEndSlackMeters) continue;
    if (surfaceDistance(to, Coordinate{rows.real(0), rows.real(1)}) > kEndSlackMeters) continue;
    Route route;
    route.name = rows.optionalText(2).value_or("");
    route.distance = rows.real(3);
    route.expectedTravelTime = rows.real(4);
    for (const auto& notice : json::read(rows.optionalText(5).value_or(std::string("[]")))) route.advisoryNotices.push_back(notice.get<std::string>());
    for (const auto& step : json::read(rows.optionalText(6).value_or(std::string("[]")))) {
      RouteStep row;
      row.instructions = json::stringMember(step, "instructions").value_or("");
      const json::Value* distance = json::member(step, "distance_meters");
      row.distance = distance ? json::number(*distance).value_or(0) : 0;
      row.notice = json::stringMember(step, "notice");
      route.steps.push_back(std::move(row));
    }
    return route;
  }
  return std::nullopt;
}

std::vector<StoredFix> World::fixes() const {
  auto rows = db().prepare("SELECT latitude, longitude, accuracy, age, simulated FROM fixes ORDER BY seq");
  std::vector<StoredFix> fixes;
  while (rows.step()) {
    StoredFix fix{{rows.real(0), rows.real(1)}, rows.real(2), rows.real(3), std::nullopt};
    if (!rows.isNull(4)) fix.simulated = rows.integer(4) != 0;
    fixes.push_back(fix);
  }
  return fixes;
}

std::optional<std::string> World::setting(const std::string& key) const {
  auto row = db().prepare("SELECT value FROM settings WHERE key = ?1");
  row.bind(1, std::string_view(key));
  return row.step() ? row.optionalText(0) : std::nullopt;
}

// The delay is read as the admin tool writes it. Anything else in the file (edited by hand, or
// damaged) is a failure of the location service, as the platform reports one, rather than an
// exception no caller of the location library expects, or a delay past any clock's range.
FixDelivery World::fixDelivery() const {
  FixDelivery delivery;
  delivery.mode = setting("fix_delivery").value_or("deliver");
  const std::string text = setting("fix_delay_ms").value_or("0");
  std::int64_t milliseconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size() || milliseconds < 0 || milliseconds > kLongestFixDelayMs) {
    throw NativeError(kLocationDomain, kLocationUnknown, "The simulated world's fix delay is unreadable.");
  }
  delivery.delay = std::chrono::milliseconds(milliseconds);
  return delivery;
}

bool World::servicesEnabled() const { return setting("location_services").value_or("on") == "on"; }

GeocodingMode World::geocodingMode() const {
  const std::string mode = setting("geocoding").value_or("answer");
  return mode == "fail" ? GeocodingMode::fail : mode == "silent" ? GeocodingMode::silent : GeocodingMode::answer;
}

std::optional<Coordinate> World::weatherStation(Coordinate at) const {
  Box box = boxAround(at, 2 * kWeatherStationMeters, 2 * kWeatherStationMeters);
  auto rows = db().prepare("SELECT DISTINCT latitude, longitude FROM weather WHERE latitude BETWEEN ?1 AND ?2");
  rows.bind(1, box.south).bind(2, box.north);
  std::optional<Coordinate> best;
  double bestMeters = kWeatherStationMeters;
  while (rows.step()) {
    Coordinate station{rows.real(0), rows.real(1)};
    double meters = surfaceDistance(at, station);
    if (meters <= bestMeters) {
      bestMeters = meters;
      best = station;
    }
  }
  return best;
}

std::optional<std::string> World::currentWeather(Coordinate station) const {
  auto row = db().prepare("SELECT record FROM weather WHERE latitude = ?1 AND longitude = ?2 AND kind = 'current' ORDER BY start DESC LIMIT 1");
  row.bind(1, station.latitude).bind(2, station.longitude);
  return row.step() ? row.optionalText(0) : std::nullopt;
}

std::vector<WeatherEntry> World::forecast(Coordinate station, const std::string& kind, std::int64_t from, std::int64_t until) const {
  auto rows = db().prepare("SELECT start, record FROM weather WHERE latitude = ?1 AND longitude = ?2 AND kind = ?3 "
                      "AND start >= ?4 AND start < ?5 ORDER BY start");
  rows.bind(1, station.latitude).bind(2, station.longitude).bind(3, std::string_view(kind)).bind(4, from).bind(5, until);
  std::vector<WeatherEntry> entries;
  while (rows.step()) entries.push_back({rows.integer(0), rows.optionalText(1).value_or("{}")});
  return entries;
}

std::int64_t World::addPlace(const Place& place) {
  const Placemark& mark = place.item.placemark;
  auto insert = db().prepare(
                   "INSERT INTO places(kind, population, name, item_name, street, street_number, city, region, postal_code,"
                   " country, country_code, timezone, latitude, longitude, phone, url, category)"
                   " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)");
  insert.bind(1, std::string_view(place.kind)).bind(2, static_cast<std::int64_t>(place.population)).bind(3, mark.name).bind(4, place.item.name);
  insert.bind(5, mark.thoroughfare).bind(6, mark.subThoroughfare).bind(7, mark.locality).bind(8, mark.administrativeArea);
  insert.bind(9, mark.postalCode).bind(10, mark.country).bind(11, mark.isoCountryCode).bind(12, mark.timeZone);
  if (mark.location) insert.bind(13, mark.location->latitude).bind(14, mark.location->longitude);
  insert.bind(15, place.item.phoneNumber).bind(16, place.item.url).bind(17, place.item.pointOfInterestCategory);
  insert.run();
  std::int64_t id = db().lastInsertRowId();
  auto words = db().prepare("INSERT INTO place_words(rowid, name, street, street_number, city, region, postal_code, country,"
                       " country_code, category, kind) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
  words.bind(1, id).bind(2, place.item.name ? place.item.name : mark.name).bind(3, mark.thoroughfare);
  words.bind(4, mark.subThoroughfare).bind(5, mark.locality).bind(6, mark.administrativeArea).bind(7, mark.postalCode);
  words.bind(8, mark.country).bind(9, mark.isoCountryCode).bind(10, place.item.pointOfInterestCategory);
  words.bind(11, std::string_view(place.kind));
  words.run();
  return id;
}

void World::addRoute(Coordinate from, Coordinate to, unsigned transport, const Route& route) {
  json::Value steps = json::Value::array();
  for (const RouteStep& step : route.steps) {
    json::Value row{{"instructions", step.instructions}, {"distance_meters", step.distance}};
    if (step.notice) row["notice"] = *step.notice;
    steps.push_back(row);
  }
  auto insert = db().prepare("INSERT INTO routes VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
  insert.bind(1, from.latitude).bind(2, from.longitude).bind(3, to.latitude).bind(4, to.longitude);
  insert.bind(5, static_cast<std::int64_t>(transport)).bind(6, std::string_view(route.name)).bind(7, route.distance).bind(8, route.expectedTravelTime);
  std::string notices = json::write(json::Value(route.advisoryNotices));
  std::string stepText = json::write(steps);
  insert.bind(9, std::string_view(notices)).bind(10, std::string_view(stepText));
  insert.run();
}

void World::addWeather(Coordinate station, const std::string& kind, std::int64_t start, const std::string& record) {
  auto insert = db().prepare("INSERT OR REPLACE INTO weather VALUES(?1,?2,?3,?4,?5)");
  insert.bind(1, station.latitude).bind(2, station.longitude).bind(3, std::string_view(kind)).bind(4, start).bind(5, std::string_view(record));
  insert.run();
}

void World::clearFixes() { db().execute("DELETE FROM fixes"); }

void World::addFix(const StoredFix& fix) {
  auto insert = db().prepare("INSERT INTO fixes(latitude, longitude, accuracy, age, simulated) VALUES(?1,?2,?3,?4,?5)");
  insert.bind(1, fix.coordinate.latitude).bind(2, fix.coordinate.longitude).bind(3, fix.accuracy).bind(4, fix.ageSeconds);
  if (fix.simulated) insert.bind(5, static_cast<std::int64_t>(*fix.simulated));
  insert.run();
}

void World::setSetting(const std::string& key, const std::string& value) {
  auto insert = db().prepare("INSERT OR REPLACE INTO settings VALUES(?1, ?2)");
  insert.bind(1, std::string_view(key)).bind(2, std::string_view(value));
  insert.run();
}

void World::transaction(const std::function<void()>& work) { db().transaction(work); }

World::Reading::Reading(const World& world) : snapshot_(world.db()) {}

World::Reading::~Reading() = default;

}  // namespace corvio::platform::world
