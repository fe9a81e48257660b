#pragma once
// The simulated world behind the Linux map, geocoding, directions, location and weather
// substitutes: one SQLite file in the platform root, seeded by `corvio-platform geo-*` commands.
// Nothing here is invented at query time: what the world does not hold is not found.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/directions.h"
#include "platform/geo_types.h"
#include "platform/location_manager.h"
#include "platform/linux/sqlite_database.h"
#include "platform/map_search.h"

namespace corvio::platform::world {

struct Connection;

// Errors of the substitute itself: their own domain, never a live service's.
inline constexpr const char* kMapsDomain = "CorvioSimulatedMaps";
inline constexpr std::int64_t kDirectionsNotFound = 5;
inline constexpr const char* kWeatherDomain = "CorvioSimulatedWeather";
inline constexpr std::int64_t kWeatherNotHeld = 2;
inline constexpr const char* kLocationDomain = "CorvioSimulatedLocation";
inline constexpr std::int64_t kLocationUnknown = 0;
inline constexpr std::int64_t kGeocodingFailed = 2;

// How the geocoder answers: with the world's placemarks, with a failure, or never.
enum class GeocodingMode { answer, fail, silent };

enum class PlaceMatch { search, geocoding };

struct Place {
  MapItem item;        // item.placemark carries the address and coordinate
  std::string kind;    // "address", "poi" or "city"
  std::int64_t population = 0;
};

struct StoredFix {
  Coordinate coordinate;
  double accuracy = 0;
  double ageSeconds = 0;           // relative to the moment of delivery
  std::optional<bool> simulated;   // nothing: no source information
};

// The longest a fix may be held back, in milliseconds: the admin tool takes no more, and the
// world file is read back within the same bound.
inline constexpr std::int64_t kLongestFixDelayMs = 600000;

struct FixDelivery {
  std::string mode = "deliver";    // "deliver", "fail" or "silent" (never answers)
  std::chrono::milliseconds delay{0};
};

struct WeatherEntry {
  std::int64_t start = 0;  // seconds since the epoch
  std::string record;   // JSON object
};

class World {
public:
  // Opens (creating on first use) the world file in the platform root. Every World of a process
  // that names the same file shares one connection.
  static World open();
  ~World();
  World(World&&) noexcept;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Places whose words all match the text, best first (see PlaceMatch in the source).
  std::vector<Place> findPlaces(const std::string& text, PlaceMatch match, const std::optional<Region>& within,
                                bool pointsOfInterestOnly, int cap) const;
  std::optional<Place> nearestPlace(Coordinate at, double maxMeters) const;
  std::optional<Route> route(Coordinate from, Coordinate to, unsigned transport) const;

  std::vector<StoredFix> fixes() const;
  FixDelivery fixDelivery() const;
  bool servicesEnabled() const;
  GeocodingMode geocodingMode() const;

  // The weather place nearest to `at` within the station radius, if any holds records.
  std::optional<Coordinate> weatherStation(Coordinate at) const;
  std::optional<std::string> currentWeather(Coordinate station) const;
  std::vector<WeatherEntry> forecast(Coordinate station, const std::string& kind, std::int64_t from, std::int64_t until) const;

  // Seeding (the admin commands).
  std::int64_t addPlace(const Place& place);
  void addRoute(Coordinate from, Coordinate to, unsigned transport, const Route& route);
  void addWeather(Coordinate station, const std::string& kind, std::int64_t start, const std::string& record);
  void clearFixes();
  void addFix(const StoredFix& fix);
  void setSetting(const std::string& key, const std::string& value);
  // Runs work as one transaction: all of it is stored or none.
  void transaction(const std::function<void()>& work);

  // While a Reading lives, the questions asked of its world all read one state of the file, and
  // the file's read lock is taken once for all of them instead of once for every statement.
  // Only for questions: a write's transaction cannot start inside it.
  class Reading {
  public:
    explicit Reading(const World& world);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    sqlite::ReadSnapshot snapshot_;
  };

private:
  explicit World(std::shared_ptr<Connection> connection);
  sqlite::Database& db() const;
  std::optional<std::string> setting(const std::string& key) const;
  std::shared_ptr<Connection> connection_;
};

}  // namespace corvio::platform::world
