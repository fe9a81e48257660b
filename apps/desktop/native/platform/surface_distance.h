#pragma once
// Distance along the earth's surface, as the platform's location service measures it.
#include "platform/geo_types.h"

namespace corvio::platform {

// Meters between two coordinates on the WGS84 ellipsoid (geodesic).
double surfaceDistance(Coordinate from, Coordinate to);

}  // namespace corvio::platform
