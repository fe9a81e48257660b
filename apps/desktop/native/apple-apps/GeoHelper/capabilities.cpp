/*
 * Answers two yes-or-no questions about the running program: whether it carries a location purpose
 * text with visible characters, and whether it holds the WeatherKit entitlement.
 */
#include "apple-apps/GeoHelper/capabilities.h"

#include "apple-apps/GeoHelper/arguments.h"
#include "platform/privacy.h"

namespace corvio::geo {

bool hasLocationPurpose() {
  for (const char* key : {"NSLocationUsageDescription", "NSLocationWhenInUseUsageDescription"}) {
    auto purpose = platform::privacy::infoValue(key);
    // A text of white space alone counts as absent, so the loop goes on to the next key.
    if (purpose && !trimmedWhiteSpace(*purpose).empty()) return true;
  }
  return false;
}

bool hasWeatherEntitlement() { return platform::privacy::entitlement("com.apple.developer.weatherkit"); }

}  // namespace corvio::geo
