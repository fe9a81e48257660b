/*
 * Gives the length in metres of the shortest path between two coordinates on the WGS84 ellipsoid.
 */
#include "platform/surface_distance.h"

#include <GeographicLib/Geodesic.hpp>

namespace corvio::platform {

double surfaceDistance(Coordinate from, Coordinate to) {
  double meters = 0;
  GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, meters);
  return meters;
}

}  // namespace corvio::platform
