#pragma once
// What the location library needs from the platform, with the answers of the location manager
// and the geocoder brought onto the main queue.
//
// On this platform the location manager and the geocoder deliver through the run loop of
// platform/run_loop.h, not through the main queue. After each call that will be answered, a
// pump is queued on the main queue that runs the run loop's due work for a moment, so their
// callbacks arrive on the main thread in main-queue order and tests need only drain the queue.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/geo_types.h"
#include "platform/location_manager.h"

namespace corvio::location {

// Main-queue one-shot timer; invalidating (or dropping every copy of) it makes the firing a no-op.
class Timer {
public:
  Timer() = default;
  static Timer start(double seconds, std::function<void()> fire);
  void invalidate();

private:
  std::shared_ptr<bool> live_;
};

bool hasPurposeMetadata();
bool locationServicesEnabled();
// 0 full, 1 reduced.
int accuracyAuthorization();
// Whether the process has an application object, and whether it is active.
bool applicationExists();
bool applicationIsActive();

// Queues a pump of the platform run loop on the main queue.
void pumpPlatformCallbacks();

// A location manager whose delegate callbacks run on the main queue.
class Manager {
public:
  Manager();
  int authorizationStatus() const { return manager_.authorizationStatus(); }
  void setDelegate(platform::LocationManagerDelegate* delegate);
  void setDesiredAccuracy(double meters) { manager_.setDesiredAccuracy(meters); }
  void requestLocation();
  void stopUpdatingLocation() { manager_.stopUpdatingLocation(); }
  void requestWhenInUseAuthorization();

private:
  platform::LocationManager manager_;
};

// One reverse geocoding whose answer arrives on the main queue unless cancelled first.
class ReverseGeocoding {
public:
  using Handler = std::function<void(platform::Outcome<std::vector<platform::Placemark>>)>;
  ReverseGeocoding(platform::Coordinate at, Handler handler);
  ~ReverseGeocoding() { cancel(); }
  void cancel() { *live_ = false; }

private:
  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
};

}  // namespace corvio::location
