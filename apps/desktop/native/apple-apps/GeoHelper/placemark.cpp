// Placemark rows and the geocoding tool.
#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "platform/geocoder.h"

#include <regex>

namespace corvio::geo {
namespace {

void setWhenPresent(json::Value& row, const char* key, const std::optional<std::string>& value) {
  if (value) row[key] = *value;
}

}  // namespace

json::Value placemark(const platform::Placemark& mark) {
  json::Value row = json::Value::object();
  setWhenPresent(row, "name", mark.name);
  setWhenPresent(row, "street", mark.thoroughfare);
  setWhenPresent(row, "street_number", mark.subThoroughfare);
  setWhenPresent(row, "city", mark.locality);
  setWhenPresent(row, "region", mark.administrativeArea);
  setWhenPresent(row, "postal_code", mark.postalCode);
  setWhenPresent(row, "country", mark.country);
  setWhenPresent(row, "country_code", mark.isoCountryCode);
  setWhenPresent(row, "timezone", mark.timeZone);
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
      static const std::regex kCountryCode("^[A-Za-z]{2}$");
      if (!region->is_string() || !std::regex_match(region->get_ref<const std::string&>(), kCountryCode))
        invalid("region must be a two-letter country code.");
      std::string code = region->get<std::string>();
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      query += ", " + code;
    }
    marks = geocodeAddress(query);
  }
  json::Value rows = json::Value::array();
  for (const auto& mark : marks) rows.push_back(placemark(mark));
  return json::Value{{"provider", "Apple CoreLocation"}, {"direction", direction}, {"results", rows}};
}

}  // namespace corvio::geo
