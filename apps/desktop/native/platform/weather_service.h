#pragma once
// The weather service: current conditions, daily and hourly forecasts, attribution. Records come
// in the service's own encoding (JSON text, dates as ISO 8601 strings).
#include <chrono>
#include <functional>
#include <string>

#include "platform/geo_types.h"

namespace corvio::platform {

// A record as the service's JSON encoder writes it: compact JSON text whose top level is an object,
// exactly as json::write writes it, so that a reply may carry it as it stands.
struct EncodedRecord {
  std::string json;
};

using RecordHandler = std::function<void(Outcome<EncodedRecord>)>;
using Instant = std::chrono::system_clock::time_point;

class WeatherService {
public:
  // Each answers once, later, on the main loop.
  void currentWeather(Coordinate location, RecordHandler handler);
  void dailyForecast(Coordinate location, Instant start, Instant end, RecordHandler handler);
  void hourlyForecast(Coordinate location, Instant start, Instant end, RecordHandler handler);
  void attribution(RecordHandler handler);
};

}  // namespace corvio::platform
