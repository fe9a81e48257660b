// corvio-platform commands that seed the simulated world of the map, geocoding, directions,
// location and weather substitutes. Each takes one JSON object (or a gazetteer file) and checks
// it whole before anything is stored.
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/dates.h"
#include "platform/linux/admin/admin_command.h"
#include "platform/linux/geo_world.h"
#include "platform/native_error.h"

namespace corvio::platform::admin {
namespace {

using world::World;

// The limit is inclusive. runCities reads up to one byte more than this, which is how it notices a
// larger file.
constexpr std::size_t kMaxGazetteerBytes = 64 * 1024 * 1024;

// Text that fails to parse and valid JSON of another type, such as [1], end in the same
// UsageError. A missing word is reported by word() itself, outside the try.
json::Value objectWord(const Words& words, std::size_t index, std::string_view what) {
  const std::string& text = word(words, index, what);
  try {
    json::Value value = json::read(text);
    if (value.is_object()) return value;
  } catch (const NativeError&) {
  }
  throw UsageError(std::string(what) + " must be a JSON object");
}

// A missing key and an explicit null both give nullopt, while an empty string counts as a value
// and is returned. A wrong type is an error, not an absence.
std::optional<std::string> optionalString(const json::Value& object, const char* key) {
  const json::Value* value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw UsageError(std::string(key) + " must be a string");
  return value->get<std::string>();
}

// Missing, non-numeric and non-finite values share one error. Callers rely on the finite check,
// because comparisons with NaN are false and would let it through their range tests.
double requiredNumber(const json::Value& object, const char* key) {
  const json::Value* value = json::member(object, key);
  std::optional<double> number = value ? json::number(*value) : std::nullopt;
  if (!number || !std::isfinite(*number)) throw UsageError(std::string(key) + " must be a finite number");
  return *number;
}

// The bounds themselves are accepted: latitude -90 and longitude 180 pass, latitude 90.5 throws.
// runLocation reads its fixes without this function because it must accept coordinates beyond
// these bounds.
Coordinate coordinateOf(const json::Value& object) {
  Coordinate at{requiredNumber(object, "latitude"), requiredNumber(object, "longitude")};
  if (std::abs(at.latitude) > 90 || std::abs(at.longitude) > 180) throw UsageError("coordinate out of range");
  return at;
}

// Returns the zone's name, not the zone object. Callers may dereference dates::namedZone on the
// result, since a name that does not resolve has already thrown here.
std::optional<std::string> zoneOf(const json::Value& object, const char* key) {
  std::optional<std::string> zone = optionalString(object, key);
  if (zone && !dates::namedZone(*zone)) throw UsageError(std::string(key) + " is not a known time zone: " + *zone);
  return zone;
}

// Turns one JSON object into a place without touching the world. runPlace passes the user's object
// and lets a UsageError end the command; runCities passes rows it has built and drops those that
// throw.
world::Place placeOf(const json::Value& object) {
  world::Place place;
  place.kind = optionalString(object, "kind").value_or("address");
  if (place.kind != "address" && place.kind != "poi" && place.kind != "city")
    throw UsageError("kind must be address, poi or city");
  // mark is a reference into place, so the assignments below fill the result directly.
  Placemark& mark = place.item.placemark;
  mark.name = optionalString(object, "name");
  mark.thoroughfare = optionalString(object, "street");
  mark.subThoroughfare = optionalString(object, "street_number");
  mark.locality = optionalString(object, "city");
  mark.administrativeArea = optionalString(object, "region");
  mark.postalCode = optionalString(object, "postal_code");
  mark.country = optionalString(object, "country");
  mark.isoCountryCode = optionalString(object, "country_code");
  mark.timeZone = zoneOf(object, "timezone");
  mark.location = coordinateOf(object);
  // The item repeats the placemark's name and zone. These copies have to come after the
  // assignments to mark, or they would be empty.
  place.item.name = mark.name;
  place.item.timeZone = mark.timeZone;
  place.item.phoneNumber = optionalString(object, "phone");
  place.item.url = optionalString(object, "url");
  place.item.pointOfInterestCategory = optionalString(object, "category");
  if (json::member(object, "population")) {
    // The range test comes before the cast because converting a double too large for the integer
    // type is undefined. The cast drops a fraction: 1234.9 becomes 1234.
    double population = requiredNumber(object, "population");
    if (population < 0 || population > 1e10) throw UsageError("population must be from 0 to 10000000000");
    place.population = static_cast<std::int64_t>(population);
  }
  return place;
}

void runPlace(const Words& words) {
  // The place is parsed before the world is opened, so malformed input ends the command without
  // opening it.
  world::Place place = placeOf(objectWord(words, 0, "place"));
  World world = World::open();
  std::int64_t id = 0;
  // The lambda hands the new id out through the captured variable, which is printed after the
  // transaction has returned.
  world.transaction([&] { id = world.addPlace(place); });
  print({{"place", id}});
}

// A route end: a coordinate, or a text that names exactly one place of the world.
Coordinate endOf(const World& world, const json::Value& object, const char* key) {
  const json::Value* end = json::member(object, key);
  if (end && end->is_object()) return coordinateOf(*end);
  if (!end || !end->is_string()) throw UsageError(std::string(key) + " must be a place text or a coordinate object");
  auto places = world.findPlaces(end->get<std::string>(), world::PlaceMatch::geocoding, std::nullopt, false, 2);
  // No match, several matches and a single match without a location are all refused. The size test
  // must stay first: it keeps front() from being called on an empty list, and the location test
  // allows the dereference below.
  if (places.size() != 1 || !places.front().item.placemark.location)
    throw UsageError(std::string(key) + " must name exactly one place of the world: " + end->get<std::string>());
  return *places.front().item.placemark.location;
}

// A missing or null transport_type means automobile; an unknown word is an error and does not fall
// back to it.
unsigned transportOf(const json::Value& object) {
  std::string name = optionalString(object, "transport_type").value_or("automobile");
  if (name == "automobile") return kTransportAutomobile;
  if (name == "walking") return kTransportWalking;
  if (name == "transit") return kTransportTransit;
  if (name == "cycling") return kTransportCycling;
  throw UsageError("transport_type must be automobile, walking, transit or cycling");
}

// Distance and travel time are required, while a missing name becomes an empty string. Notices and
// steps may be left out and then stay empty, but one bad element refuses the whole route.
Route routeOf(const json::Value& object) {
  Route route;
  route.name = optionalString(object, "name").value_or("");
  route.distance = requiredNumber(object, "distance_meters");
  route.expectedTravelTime = requiredNumber(object, "expected_travel_seconds");
  if (const json::Value* notices = json::member(object, "advisory_notices")) {
    if (!notices->is_array()) throw UsageError("advisory_notices must be an array of strings");
    for (const auto& notice : *notices) {
      if (!notice.is_string()) throw UsageError("advisory_notices must be an array of strings");
      route.advisoryNotices.push_back(notice.get<std::string>());
    }
  }
  if (const json::Value* steps = json::member(object, "steps")) {
    if (!steps->is_array()) throw UsageError("steps must be an array of objects");
    for (const auto& step : *steps) {
      if (!step.is_object()) throw UsageError("steps must be an array of objects");
      // A step without instructions gets an empty string, whereas a missing notice stays nullopt.
      // The distance is required for every step.
      route.steps.push_back({optionalString(step, "instructions").value_or(""), requiredNumber(step, "distance_meters"),
                             optionalString(step, "notice")});
    }
  }
  return route;
}

void runRoute(const Words& words) {
  json::Value object = objectWord(words, 0, "route");
  // The world is opened before the input is fully checked because endOf may have to look up place
  // texts in it. The write still waits until both ends, the transport and the route have been
  // parsed.
  World world = World::open();
  Coordinate from = endOf(world, object, "from");
  Coordinate to = endOf(world, object, "to");
  unsigned transport = transportOf(object);
  Route route = routeOf(object);
  world.transaction([&] { world.addRoute(from, to, transport, route); });
  print({{"route", "stored"}});
}

// The instant of a weather record: "start" as an internet date-time in UTC, or "day" (a date)
// at the first instant of that day in "timezone".
dates::Instant weatherStart(const json::Value& object) {
  // start takes precedence: when it is given, day and timezone are not looked at, not even to
  // check them.
  if (auto start = optionalString(object, "start")) {
    // The Z in the pattern is quoted and thus matched as a plain letter, so it carries no offset.
    // UTC comes from the fixed zone of offset 0 passed beside it.
    auto instant = dates::parseExact(*start, "yyyy-MM-dd'T'HH:mm:ss'Z'", *dates::fixedZone(0));
    if (!instant) throw UsageError("start must be yyyy-MM-ddTHH:mm:ssZ: " + *start);
    return *instant;
  }
  auto day = optionalString(object, "day");
  auto zone = zoneOf(object, "timezone");
  if (!day || !zone) throw UsageError("a weather record needs start, or day with timezone");
  // The zone can be dereferenced because zoneOf has already resolved the same name.
  auto instant = dates::parseExact(*day, "yyyy-MM-dd", *dates::namedZone(*zone));
  if (!instant) throw UsageError("day must be yyyy-MM-dd: " + *day);
  return *instant;
}

// The outer object carries the kind, the station's coordinate and the time. The inner record is
// stored as given, apart from its date, without any check of its fields.
void runWeather(const Words& words) {
  json::Value object = objectWord(words, 0, "weather");
  std::string kind = optionalString(object, "kind").value_or("");
  if (kind != "current" && kind != "daily" && kind != "hourly") throw UsageError("kind must be current, daily or hourly");
  const json::Value* record = json::member(object, "record");
  if (!record || !record->is_object()) throw UsageError("record must be a JSON object");
  Coordinate station = coordinateOf(object);
  // A copy is needed because record points into the const view of object, and the date is about to
  // be set.
  json::Value stored = *record;
  // The clock is used just for a current record with neither start nor day. A daily or hourly
  // record without them goes to weatherStart, which throws. The clock value is cut to
  // milliseconds, the unit of an instant.
  dates::Instant start = kind == "current" && !json::member(object, "start") && !json::member(object, "day")
                             ? std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count()
                             : weatherStart(object);
  // Replaces any date the caller put in the record, so that the stored text agrees with the start
  // passed to addWeather.
  stored["date"] = dates::timestamp(start);
  World world = World::open();
  // Instants count milliseconds and the world is given seconds: 1262304000000 becomes 1262304000.
  world.transaction([&] { world.addWeather(station, kind, start / 1000, json::write(stored)); });
  print({{"weather", kind}, {"date", stored["date"]}});
}

void runLocation(const Words& words) {
  json::Value object = objectWord(words, 0, "location");
  std::optional<std::string> services = optionalString(object, "services");
  if (services && *services != "on" && *services != "off") throw UsageError("services must be on or off");
  std::optional<std::string> delivery = optionalString(object, "delivery");
  if (delivery && *delivery != "deliver" && *delivery != "fail" && *delivery != "silent")
    throw UsageError("delivery must be deliver, fail or silent");
  std::optional<std::string> geocoding = optionalString(object, "geocoding");
  if (geocoding && *geocoding != "answer" && *geocoding != "fail" && *geocoding != "silent")
    throw UsageError("geocoding must be answer, fail or silent");
  std::optional<std::int64_t> delay;
  if (json::member(object, "delay_ms")) {
    delay = json::integer(*json::member(object, "delay_ms"), 0, world::kLongestFixDelayMs);
    if (!delay) throw UsageError("delay_ms must be a whole number from 0 to " + std::to_string(world::kLongestFixDelayMs));
  }
  std::optional<std::vector<world::StoredFix>> fixes;
  if (const json::Value* list = json::member(object, "fixes")) {
    if (!list->is_array()) throw UsageError("fixes must be an array");
    fixes.emplace();
    for (const auto& fix : *list) {
      if (!fix.is_object()) throw UsageError("each fix must be an object");
      // Coordinates and accuracies outside the valid ranges are allowed: they are what the
      // helper's acceptance tests must refuse.
      world::StoredFix stored{{requiredNumber(fix, "latitude"), requiredNumber(fix, "longitude")},
                              requiredNumber(fix, "accuracy"), 0, std::nullopt};
      if (json::member(fix, "age_seconds")) stored.ageSeconds = requiredNumber(fix, "age_seconds");
      if (const json::Value* simulated = json::member(fix, "simulated"); simulated && !simulated->is_null()) {
        if (!simulated->is_boolean()) throw UsageError("simulated must be a boolean or null");
        stored.simulated = simulated->get<bool>();
      }
      fixes->push_back(stored);
    }
  }
  World world = World::open();
  world.transaction([&] {
    if (services) world.setSetting("location_services", *services);
    if (delivery) world.setSetting("fix_delivery", *delivery);
    if (geocoding) world.setSetting("geocoding", *geocoding);
    if (delay) world.setSetting("fix_delay_ms", std::to_string(*delay));
    if (fixes) {
      world.clearFixes();
      for (const auto& fix : *fixes) world.addFix(fix);
    }
  });
  print({{"location", "stored"}});
}

// Imports a gazetteer of cities: a JSON array of objects with "city", "lat", "lng", "pop",
// "country", "iso2", "province" and "timezone" (the layout of the city-timezones package's
// cityMap.json). Entries whose zone the time-zone database does not know keep no zone.
void runCities(const Words& words) {
  const std::string& path = word(words, 0, "gazetteer file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UsageError("cannot open " + path);
  std::string text;
  // The buffer has room for one byte over the limit. A short read is expected and sets the
  // stream's fail state, so gcount, not the stream state, tells how much arrived. A file of
  // exactly 64 MiB passes; one byte more is refused.
  text.resize(kMaxGazetteerBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxGazetteerBytes) throw UsageError("gazetteer file is larger than 64 MiB");
  json::Value cities = json::read(text);
  if (!cities.is_array()) throw UsageError("gazetteer must be a JSON array");
  std::vector<world::Place> places;
  for (const auto& city : cities) {
    // Elements that are not objects, or have no city name, are skipped without a message; just a
    // broken file as a whole is an error.
    if (!city.is_object()) continue;
    auto name = json::stringMember(city, "city");
    if (!name || name->empty()) continue;
    // Each entry is rewritten with the keys of the geo-place command, so placeOf applies the same
    // checks to both. The city's name serves as the place's name and as its locality.
    json::Value row{{"kind", "city"}, {"name", *name}, {"city", *name}};
    if (auto country = json::stringMember(city, "country")) row["country"] = *country;
    if (auto code = json::stringMember(city, "iso2")) row["country_code"] = *code;
    if (auto province = json::stringMember(city, "province"); province && !province->empty()) row["region"] = *province;
    // An unknown zone has to be dropped here: zoneOf would throw on it inside placeOf, and the
    // whole city would be lost.
    if (auto zone = json::stringMember(city, "timezone"); zone && dates::namedZone(*zone)) row["timezone"] = *zone;
    // Coordinates are copied unchecked. If one is missing, not a number or out of range, placeOf
    // throws and the entry is skipped.
    if (const json::Value* latitude = json::member(city, "lat")) row["latitude"] = *latitude;
    if (const json::Value* longitude = json::member(city, "lng")) row["longitude"] = *longitude;
    // A population that is not a number is dropped and the city kept. A number outside placeOf's
    // range, such as -1, makes placeOf throw and so leaves out the city.
    if (const json::Value* population = json::member(city, "pop"); population && json::number(*population)) row["population"] = *population;
    try {
      places.push_back(placeOf(row));
    } catch (const UsageError&) {
      // An entry without a usable name or coordinate is left out.
    }
  }
  // The world is opened after the whole file has been parsed, and one transaction covers all the
  // places.
  World world = World::open();
  world.transaction([&] {
    for (const auto& place : places) world.addPlace(place);
  });
  // Counts the places kept, not the entries in the file.
  print({{"cities", places.size()}});
}

const Registration kPlace{{"geo-place",
                           "geo-place <json>   add a place: {kind address|poi|city, name, street, street_number, city,\n"
                           "      region, postal_code, country, country_code, timezone, latitude, longitude, phone, url,\n"
                           "      category, population}",
                           &runPlace}};
const Registration kRoute{{"geo-route",
                           "geo-route <json>   add a route: {from, to (place text or {latitude, longitude}),\n"
                           "      transport_type, name, distance_meters, expected_travel_seconds, advisory_notices,\n"
                           "      steps [{instructions, distance_meters, notice}]}",
                           &runRoute}};
const Registration kWeather{{"geo-weather",
                             "geo-weather <json>   add a weather record: {latitude, longitude, kind current|daily|hourly,\n"
                             "      start (yyyy-MM-ddTHH:mm:ssZ) or day with timezone, record {...}}",
                             &runWeather}};
const Registration kLocation{{"geo-location",
                              "geo-location <json>   set location services, fixes and the geocoder: {services on|off,\n"
                              "      delivery deliver|fail|silent, delay_ms, geocoding answer|fail|silent,\n"
                              "      fixes [{latitude, longitude, accuracy,\n"
                              "      age_seconds, simulated}]}",
                              &runLocation}};
const Registration kCities{{"geo-cities", "geo-cities <file>   import a gazetteer of cities (JSON array)", &runCities}};

}  // namespace
}  // namespace corvio::platform::admin
