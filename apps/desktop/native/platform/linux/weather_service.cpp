// Weather from the records seeded into the simulated world, taken from the nearest weather place
// within the station radius. A place or time the world holds no record for is an error of the
// substitute's own domain, never made-up weather.
#include "platform/weather_service.h"

#include "platform/json.h"
#include "platform/linux/world_answer.h"

namespace corvio::platform {
namespace {

// Whole seconds, cut toward zero: 10.9 s after the epoch gives 10, and 0.5 s before it gives 0.
std::int64_t epochSeconds(Instant instant) {
  return std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
}

// Call this only from work run by answerLater, whose catch turns the NativeError into the
// handler's error outcome; thrown elsewhere, it would reach the caller instead.
[[noreturn]] void notHeld() {
  throw NativeError(world::kWeatherDomain, world::kWeatherNotHeld,
                    "The simulated world holds no weather for this place and time.");
}

// The returned coordinate is the station's own, and it replaces the asked location as the key for
// record lookups.
Coordinate stationFor(world::World& world, Coordinate location) {
  auto station = world.weatherStation(location);
  if (!station) notHeld();
  return *station;
}

// The lambda copies the kind pointer, not its text, and runs after this call returns, so kind must
// outlive the call; the string literals passed below do.
void forecast(Coordinate location, const char* kind, Instant start, Instant end, RecordHandler handler) {
  world::answerLater<EncodedRecord>(
      [=](world::World& world) {
        auto entries = world.forecast(stationFor(world, location), kind, epochSeconds(start), epochSeconds(end));
        if (entries.empty()) notHeld();
        json::Value records = json::Value::array();
        // Each stored record is JSON text, parsed here so that it nests as a value; pushed
        // unparsed, it would become a quoted string.
        for (const auto& entry : entries) records.push_back(json::read(entry.record));
        return EncodedRecord{json::write(json::Value{{"forecast", records}})};
      },
      std::move(handler));
}

}  // namespace

void WeatherService::currentWeather(Coordinate location, RecordHandler handler) {
  world::answerLater<EncodedRecord>(
      [=](world::World& world) {
        // Unlike the forecasts, a single record is handed on as stored, with no parsing or
        // wrapping.
        auto record = world.currentWeather(stationFor(world, location));
        if (!record) notHeld();
        return EncodedRecord{*record};
      },
      std::move(handler));
}

void WeatherService::dailyForecast(Coordinate location, Instant start, Instant end, RecordHandler handler) {
  forecast(location, "daily", start, end, std::move(handler));
}

void WeatherService::hourlyForecast(Coordinate location, Instant start, Instant end, RecordHandler handler) {
  forecast(location, "hourly", start, end, std::move(handler));
}

void WeatherService::attribution(RecordHandler handler) {
  // The text is fixed, so no world is opened and a missing record cannot fail it, yet the answer
  // still goes through the main loop like the others.
  postToMainLoop([handler = std::move(handler)] {
    handler(EncodedRecord{R"({"legalAttributionText":"Simulated weather seeded into the local world; not a forecast.","serviceName":"Corvio simulated weather"})"});
  });
}

}  // namespace corvio::platform
