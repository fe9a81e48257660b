#pragma once
// What the platform grants the running program, read at run time.
namespace corvio::geo {

// A nonempty purpose text under "NSLocationUsageDescription" or
// "NSLocationWhenInUseUsageDescription", first hit wins.
bool hasLocationPurpose();

// The entitlement "com.apple.developer.weatherkit" with the boolean value true.
bool hasWeatherEntitlement();

}  // namespace corvio::geo
