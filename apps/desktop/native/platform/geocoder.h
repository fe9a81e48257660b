#pragma once
// The geocoder: an address text to placemarks, a coordinate to placemarks. Each call answers once,
// later, on the main loop.
#include <functional>
#include <string>
#include <vector>

#include "platform/geo_types.h"

namespace corvio::platform {

using PlacemarksHandler = std::function<void(Outcome<std::vector<Placemark>>)>;

class Geocoder {
public:
  void geocodeAddressString(const std::string& address, PlacemarksHandler handler);
  void reverseGeocodeLocation(Coordinate location, PlacemarksHandler handler);
};

}  // namespace corvio::platform
