// Directions from the routes seeded into the simulated world; a pair of places without a seeded
// route has none (the substitute never makes one up).
#include "platform/directions.h"

#include "platform/linux/world_answer.h"

namespace corvio::platform {
namespace {

Route seededRoute(world::World& world, const DirectionsRequest& request) {
  if (!request.source.location || !request.destination.location)
    throw NativeError(world::kMapsDomain, world::kDirectionsNotFound, "A route end has no location.");
  auto route = world.route(*request.source.location, *request.destination.location, request.transportType);
  if (!route)
    throw NativeError(world::kMapsDomain, world::kDirectionsNotFound,
                      "The simulated world holds no route between these places for this transport type.");
  return *route;
}

}  // namespace

void Directions::calculateDirections(std::function<void(Outcome<std::vector<Route>>)> handler) {
  world::answerLater<std::vector<Route>>(
      [request = request_](world::World& world) { return std::vector<Route>{seededRoute(world, request)}; },
      std::move(handler));
}

// A seeded route's estimate leaves now and takes the route's travel time.
void Directions::calculateEta(std::function<void(Outcome<ArrivalEstimate>)> handler) {
  world::answerLater<ArrivalEstimate>(
      [request = request_](world::World& world) {
        Route route = seededRoute(world, request);
        auto departure = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        auto travel = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(route.expectedTravelTime));
        return ArrivalEstimate{route.distance, route.expectedTravelTime, departure, departure + travel};
      },
      std::move(handler));
}

}  // namespace corvio::platform
