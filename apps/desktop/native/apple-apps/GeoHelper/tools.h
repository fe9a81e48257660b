#pragma once
// The tools of geo-helper; each takes the request's arguments and returns its output object.
#include <string>

#include "platform/geo_types.h"
#include "platform/json.h"

namespace corvio::geo {

json::Value search(const json::Value& arguments);          // location_search
json::Value geocode(const json::Value& arguments);         // location_geocode
json::Value route(const json::Value& arguments);           // location_route
json::Value currentLocation(const json::Value& arguments); // location_current
json::Value weather(const json::Value& arguments);         // weather_get
json::Value status();                                      // status
json::Value requestPermission(const json::Value& arguments); // request_permission

// The placemark row every tool uses to describe a place.
json::Value placemark(const platform::Placemark& mark);

// Exactly one place for a free-text address (route ends, weather places).
platform::Placemark resolvedPlace(const std::string& query);

// Geocoder calls, waited for.
std::vector<platform::Placemark> geocodeAddress(const std::string& address);
std::vector<platform::Placemark> reverseGeocode(platform::Coordinate at);

}  // namespace corvio::geo
