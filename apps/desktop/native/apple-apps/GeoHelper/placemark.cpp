// Placemark rows and the geocoding tool.
#include <cctype>

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "platform/geocoder.h"

namespace corvio::geo {
namespace {

// Two ASCII letters, either case: checked by hand, as no request should pay for a regular
// expression engine to look at two characters.
bool countryCodeShape(std::string_view code) {
  // Explicit ranges keep the test independent of the locale. The size check makes "de\n" fail, as
  // it has three characters.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return code.size() == 2 && letter(code[0]) && letter(code[1]);
}

}  // namespace

// Builds the address part shared by geocoding, route ends, map items and the current location.
// Coordinates are merged into the same flat object, and only when the placemark has them.
json::Value placemark(const platform::Placemark& mark) {
  json::Value row = json::Value::object();
  json::putIfPresent(row, "name", mark.name);
  json::putIfPresent(row, "street", mark.thoroughfare);
  json::putIfPresent(row, "street_number", mark.subThoroughfare);
  json::putIfPresent(row, "city", mark.locality);
  json::putIfPresent(row, "region", mark.administrativeArea);
  json::putIfPresent(row, "postal_code", mark.postalCode);
  json::putIfPresent(row, "country", mark.country);
  json::putIfPresent(row, "country_code", mark.isoCountryCode);
  json::putIfPresent(row, "timezone", mark.timeZone);
  if (mark.location) row.update(coordinates(*mark.location));
  return row;
}

std::vector<platform::Placemark> geocodeAddress(const std::string& address) {
  return awaitAnswer<std::vector<platform::Placemark>>(
      [&](auto handler) { platform::Geocoder().geocodeAddressString(address, std::move(handler)); });
}

std::vector<platform::Placemark> reverseGeocode(platform::Coordinate at) {
  return awaitAnswer<std::vector<platform::Placemark>>(
      [&](auto handler) { platform::Geocoder().reverseGeocodeLocation(at, std::move(handler)); });
}

// The direction decides which arguments are read: the coordinate pair for coords_to_address,
// otherwise the address and optional region. Arguments of the other direction are not looked at.
json::Value geocode(const json::Value& arguments) {
  std::string direction = text(arguments, "direction");
  if (direction != "address_to_coords" && direction != "coords_to_address")
    invalid("direction must be address_to_coords or coords_to_address.");
  std::vector<platform::Placemark> marks;
  if (direction == "coords_to_address") {
    marks = reverseGeocode(coordinate(arguments));
  } else {
    std::string query = text(arguments, "address");
    if (const json::Value* region = json::member(arguments, "region")) {
      // The type is tested first, because get_ref on a value that is not a string would raise a
      // JSON error instead of this message.
      if (!region->is_string() || !countryCodeShape(region->get_ref<const std::string&>()))
        invalid("region must be a two-letter country code.");
      std::string code = region->get<std::string>();
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The region is not a filter but part of the query text: address "Main St" with region "de"
      // is looked up as "Main St, DE".
      query += ", " + code;
    }
    marks = geocodeAddress(query);
  }
  json::Value rows = json::Value::array();
  // No match is a valid answer here and gives empty results, whereas resolvedPlace() treats it as
  // a failure.
  for (const auto& mark : marks) rows.push_back(placemark(mark));
  return json::Value{{"provider", "Apple CoreLocation"}, {"direction", direction}, {"results", rows}};
}

}  // namespace corvio::geo
