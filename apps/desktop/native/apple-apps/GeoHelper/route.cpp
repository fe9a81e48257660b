// location_route: a route or arrival estimate between two addresses, or the straight-line
// distance between two coordinates.
#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "platform/directions.h"
#include "platform/surface_distance.h"

namespace corvio::geo {
namespace {

// A distance in meters is divided by metersPer to get this unit, so 5000 meters become 5
// kilometers.
struct Unit {
  const char* name;
  double metersPer;
};
// The order matters: straightLine() takes index 1, kilometers, as its default.
constexpr Unit kUnits[] = {{"meters", 1.0}, {"kilometers", 1000.0}, {"miles", 1609.344}};

struct Transport {
  const char* name;
  unsigned platformValue;
};
// Index 0 is the default of transport(), so automobile has to stay first.
constexpr Transport kTransports[] = {{"automobile", platform::kTransportAutomobile},
                                     {"walking", platform::kTransportWalking},
                                     {"transit", platform::kTransportTransit},
                                     {"cycling", platform::kTransportCycling}};

json::Value straightLine(const json::Value& arguments) {
  platform::Coordinate from = coordinate(arguments, "lat1", "lng1");
  platform::Coordinate to = coordinate(arguments, "lat2", "lng2");
  const Unit* unit = &kUnits[1];
  if (has(arguments, "unit")) {
    std::string name = text(arguments, "unit");
    // Clears the default, so that an unknown name is noticed after the loop instead of passing as
    // kilometers.
    unit = nullptr;
    for (const auto& candidate : kUnits)
      if (name == candidate.name) unit = &candidate;
    if (!unit) invalid("unit must be meters, kilometers, or miles.");
  }
  // The distance is always computed in meters and reported twice, raw and converted: 3218.688
  // meters with unit miles gives distance 2 and distance_meters 3218.688.
  double meters = platform::surfaceDistance(from, to);
  return json::Value{{"provider", "Apple CoreLocation"}, {"straight_line_only", true}, {"distance", meters / unit->metersPer},
                     {"unit", unit->name}, {"distance_meters", meters}, {"origin", coordinates(from)},
                     {"destination", coordinates(to)}};
}

// Returns a reference into the constant table, which stays valid for the whole run. The comparison
// is case-sensitive, so "Walking" is refused.
const Transport& transport(const json::Value& arguments) {
  if (!has(arguments, "transport_type")) return kTransports[0];
  std::string name = text(arguments, "transport_type");
  for (const auto& candidate : kTransports)
    if (name == candidate.name) return candidate;
  invalid("transport_type must be automobile, walking, transit, or cycling.");
}

json::Value routeRow(const platform::Route& route) {
  json::Value steps = json::Value::array();
  // A step without a notice gets an empty string, so each step row has the same three keys.
  for (const auto& step : route.steps)
    steps.push_back(json::Value{{"instructions", step.instructions}, {"distance_meters", step.distance},
                                {"notice", step.notice.value_or("")}});
  return json::Value{{"name", route.name}, {"distance_meters", route.distance},
                     {"expected_travel_seconds", route.expectedTravelTime},
                     {"advisory_notices", route.advisoryNotices}, {"steps", steps}};
}

json::Value routeBetweenAddresses(const json::Value& arguments) {
  // Checked before the addresses, so a wrong transport type fails without any geocoding request.
  const Transport& mode = transport(arguments);
  // Both ends must resolve to a single place. resolvedPlace() raises otherwise, and a failure at
  // the origin means the destination is never looked up.
  platform::Placemark origin = resolvedPlace(text(arguments, "origin"));
  platform::Placemark destination = resolvedPlace(text(arguments, "destination"));
  platform::Directions directions(platform::DirectionsRequest{origin, destination, mode.platformValue, false});
  json::Value output{{"provider", "Apple MapKit"}, {"transport_type", mode.name}, {"origin", placemark(origin)},
                     {"destination", placemark(destination)}};
  // MapKit gives apps no transit directions, only an estimate, so this branch returns times and a
  // distance without "routes". Callers can tell the two reply shapes apart by "eta_only".
  if (mode.platformValue == platform::kTransportTransit) {
    auto estimate = awaitAnswer<platform::ArrivalEstimate>([&](auto handler) { directions.calculateEta(std::move(handler)); });
    output["eta_only"] = true;
    output["distance_meters"] = estimate.distance;
    output["expected_travel_seconds"] = estimate.expectedTravelTime;
    output["departure"] = isoTimestamp(estimate.expectedDepartureDate);
    output["arrival"] = isoTimestamp(estimate.expectedArrivalDate);
    return output;
  }
  auto routes = awaitAnswer<std::vector<platform::Route>>([&](auto handler) { directions.calculateDirections(std::move(handler)); });
  json::Value rows = json::Value::array();
  // Routes keep the order in which they were delivered, and an empty answer gives an empty
  // "routes" array.
  for (const auto& candidate : routes) rows.push_back(routeRow(candidate));
  output["eta_only"] = false;
  output["routes"] = rows;
  return output;
}

}  // namespace

// The flag selects two disjoint sets of arguments: coordinate pairs and a unit for the straight
// line, addresses and a transport type for a route. Without the flag a route is calculated.
json::Value route(const json::Value& arguments) {
  return boolean(arguments, "straight_line_only", false) ? straightLine(arguments) : routeBetweenAddresses(arguments);
}

}  // namespace corvio::geo
