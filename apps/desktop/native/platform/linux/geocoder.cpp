// Geocoding against the simulated world: words of the address must all appear in a place's
// name or address; a coordinate resolves to the nearest place the world holds. The world's
// geocoding setting can make the geocoder fail or never answer, as a real one does offline.
#include "platform/geocoder.h"

#include <optional>

#include "platform/linux/world_answer.h"

namespace corvio::platform {
namespace {

constexpr int kMostPlacemarks = 10;
constexpr double kReverseRadiusMeters = 25000;

using Placemarks = std::vector<Placemark>;

// Answers later with the work's placemarks, a failure, or (silent) not at all.
void answerGeocoding(std::function<Placemarks(world::World&)> work, PlacemarksHandler handler) {
  world::answerLater<std::optional<Placemarks>>(
      [work = std::move(work)](world::World& world) -> std::optional<Placemarks> {
        switch (world.geocodingMode()) {
          case world::GeocodingMode::silent:
            return std::nullopt;
          case world::GeocodingMode::fail:
            throw NativeError(world::kLocationDomain, world::kGeocodingFailed, "The simulated geocoder is unavailable.");
          case world::GeocodingMode::answer:
            break;
        }
        return work(world);
      },
      [handler = std::move(handler)](Outcome<std::optional<Placemarks>> outcome) {
        if (auto* error = std::get_if<NativeError>(&outcome)) return handler(std::move(*error));
        if (auto& marks = std::get<std::optional<Placemarks>>(outcome)) handler(std::move(*marks));
      });
}

}  // namespace

void Geocoder::geocodeAddressString(const std::string& address, PlacemarksHandler handler) {
  answerGeocoding(
      [address](world::World& world) {
        Placemarks marks;
        for (auto& place : world.findPlaces(address, world::PlaceMatch::geocoding, std::nullopt, false, kMostPlacemarks))
          marks.push_back(std::move(place.item.placemark));
        return marks;
      },
      std::move(handler));
}

void Geocoder::reverseGeocodeLocation(Coordinate location, PlacemarksHandler handler) {
  answerGeocoding(
      [location](world::World& world) {
        Placemarks marks;
        if (auto place = world.nearestPlace(location, kReverseRadiusMeters)) marks.push_back(std::move(place->item.placemark));
        return marks;
      },
      std::move(handler));
}

}  // namespace corvio::platform
