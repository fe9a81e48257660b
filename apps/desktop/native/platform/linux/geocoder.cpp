// Geocoding against the simulated world: words of the address must all appear in a place's
// name or address; a coordinate resolves to the nearest place the world holds.
#include "platform/geocoder.h"

#include "platform/linux/world_answer.h"

namespace corvio::platform {
namespace {

constexpr int kMostPlacemarks = 10;
constexpr double kReverseRadiusMeters = 25000;

}  // namespace

void Geocoder::geocodeAddressString(const std::string& address, PlacemarksHandler handler) {
  world::answerLater<std::vector<Placemark>>(
      [address](world::World& world) {
        std::vector<Placemark> marks;
        for (auto& place : world.findPlaces(address, world::PlaceMatch::geocoding, std::nullopt, false, kMostPlacemarks))
          marks.push_back(std::move(place.item.placemark));
        return marks;
      },
      std::move(handler));
}

void Geocoder::reverseGeocodeLocation(Coordinate location, PlacemarksHandler handler) {
  world::answerLater<std::vector<Placemark>>(
      [location](world::World& world) {
        std::vector<Placemark> marks;
        if (auto place = world.nearestPlace(location, kReverseRadiusMeters)) marks.push_back(std::move(place->item.placemark));
        return marks;
      },
      std::move(handler));
}

}  // namespace corvio::platform
