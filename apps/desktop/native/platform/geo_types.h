#pragma once
// Plain values that the map, geocoding, location and weather services exchange.
#include <optional>
#include <string>
#include <variant>

#include "platform/native_error.h"

namespace corvio::platform {

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
};

// A place as the geocoder describes it; every field is optional, as on the platform.
struct Placemark {
  std::optional<std::string> name;
  std::optional<std::string> thoroughfare;
  std::optional<std::string> subThoroughfare;
  std::optional<std::string> locality;
  std::optional<std::string> administrativeArea;
  std::optional<std::string> postalCode;
  std::optional<std::string> country;
  std::optional<std::string> isoCountryCode;
  std::optional<std::string> timeZone;  // an IANA identifier
  std::optional<Coordinate> location;
};

// A rectangle around a center, spanning the given distances north-south and east-west.
struct Region {
  Coordinate center;
  double latitudinalMeters = 0;
  double longitudinalMeters = 0;
};

// What a platform completion handler delivers: a value or the platform's error.
template <class T>
using Outcome = std::variant<T, NativeError>;

}  // namespace corvio::platform
