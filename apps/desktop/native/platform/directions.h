#pragma once
// Directions and arrival estimates between two placemarks.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/geo_types.h"

namespace corvio::platform {

// Transport type flags, as the platform numbers them.
inline constexpr unsigned kTransportAutomobile = 1;
inline constexpr unsigned kTransportWalking = 2;
inline constexpr unsigned kTransportTransit = 4;
inline constexpr unsigned kTransportCycling = 8;

struct DirectionsRequest {
  Placemark source;
  Placemark destination;
  unsigned transportType = kTransportAutomobile;
  bool requestsAlternateRoutes = false;
};

struct RouteStep {
  std::string instructions;
  double distance = 0;                // meters
  std::optional<std::string> notice;
};

struct Route {
  std::string name;
  double distance = 0;            // meters
  double expectedTravelTime = 0;  // seconds
  std::vector<std::string> advisoryNotices;
  std::vector<RouteStep> steps;
};

struct ArrivalEstimate {
  double distance = 0;
  double expectedTravelTime = 0;
  std::chrono::system_clock::time_point expectedDepartureDate;
  std::chrono::system_clock::time_point expectedArrivalDate;
};

class Directions {
public:
  explicit Directions(DirectionsRequest request) : request_(std::move(request)) {}
  // Each answers once, later, on the main loop.
  void calculateDirections(std::function<void(Outcome<std::vector<Route>>)> handler);
  void calculateEta(std::function<void(Outcome<ArrivalEstimate>)> handler);

private:
  DirectionsRequest request_;
};

}  // namespace corvio::platform
