// The location manager against the simulated world and the privacy substitute: the switch and
// the fixes come from the world (how and when they are delivered too), the authorization and the
// user's answer to the prompt from the privacy store.
#include "platform/location_manager.h"

#include "platform/linux/geo_world.h"
#include "platform/privacy.h"
#include "platform/run_loop.h"

namespace corvio::platform {
namespace {

constexpr std::int64_t kStatusDenied = 2;
constexpr std::int64_t kStatusAuthorized = 3;  // what a granted request stores on this platform

std::vector<LocationFix> fixesAsOf(const std::vector<world::StoredFix>& stored, std::chrono::system_clock::time_point now) {
  std::vector<LocationFix> fixes;
  for (const auto& fix : stored) {
    auto age = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(fix.ageSeconds));
    fixes.push_back(LocationFix{fix.coordinate, fix.accuracy, now - age, fix.simulated});
  }
  return fixes;
}

}  // namespace

bool locationServicesEnabled() {
  try {
    return world::World::open().servicesEnabled();
  } catch (const NativeError&) {
    return false;  // an unreadable world has no location services
  }
}

LocationManager::LocationManager() : alive_(std::make_shared<bool>(true)) {}
LocationManager::~LocationManager() { *alive_ = false; }

int LocationManager::authorizationStatus() const {
  return static_cast<int>(privacy::status(privacy::service::kLocation));
}

void LocationManager::deliver(std::function<void(LocationManagerDelegate&)> callback, std::chrono::milliseconds delay) {
  postToMainLoop(
      [this, alive = alive_, callback = std::move(callback)] {
        if (*alive && delegate_) callback(*delegate_);
      },
      delay);
}

void LocationManager::setDelegate(LocationManagerDelegate* delegate) {
  delegate_ = delegate;
  if (delegate) deliver([](LocationManagerDelegate& d) { d.didChangeAuthorization(); }, std::chrono::milliseconds(0));
}

void LocationManager::requestLocation() {
  updating_ = true;
  world::FixDelivery delivery;
  std::vector<world::StoredFix> stored;
  try {
    world::World world = world::World::open();
    delivery = world.fixDelivery();
    stored = world.fixes();
  } catch (const NativeError& error) {
    return deliver([error](LocationManagerDelegate& d) { d.didFail(error); }, std::chrono::milliseconds(0));
  }
  if (delivery.mode == "silent") return;
  if (delivery.mode == "fail" || stored.empty()) {
    NativeError error(world::kLocationDomain, world::kLocationUnknown, "The simulated world holds no location fix.");
    return deliver([error](LocationManagerDelegate& d) { d.didFail(error); }, delivery.delay);
  }
  deliver(
      [this, stored](LocationManagerDelegate& d) {
        if (!updating_) return;
        d.didUpdateLocations(fixesAsOf(stored, std::chrono::system_clock::now()));
      },
      delivery.delay);
}

void LocationManager::stopUpdatingLocation() { updating_ = false; }

// The simulated user answers the prompt; a decline is recorded as denied, as the platform does.
void LocationManager::requestWhenInUseAuthorization() {
  deliver(
      [](LocationManagerDelegate& d) {
        if (privacy::status(privacy::service::kLocation) != privacy::kNotDetermined) return;
        privacy::RequestOutcome outcome = privacy::request(privacy::service::kLocation, kStatusAuthorized);
        if (!outcome.granted && !outcome.errorDomain) privacy::setStatus(privacy::service::kLocation, kStatusDenied);
        d.didChangeAuthorization();
      },
      std::chrono::milliseconds(0));
}

}  // namespace corvio::platform
