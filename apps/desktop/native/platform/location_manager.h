#pragma once
// The location manager: services switch, authorization, one fix on request, the permission prompt.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/geo_types.h"

namespace corvio::platform {

inline constexpr double kLocationAccuracyHundredMeters = 100.0;

struct LocationFix {
  Coordinate coordinate;
  double horizontalAccuracy = 0;  // meters; negative means invalid
  std::chrono::system_clock::time_point timestamp;
  std::optional<bool> simulatedBySoftware;  // nothing: the fix carries no source information
};

class LocationManagerDelegate {
public:
  virtual ~LocationManagerDelegate() = default;
  virtual void didUpdateLocations(const std::vector<LocationFix>&) {}
  virtual void didFail(const NativeError&) {}
  virtual void didChangeAuthorization() {}
};

// Platform-wide switch.
bool locationServicesEnabled();

// Callbacks arrive later, on the main loop, and only while the delegate is still set.
class LocationManager {
public:
  LocationManager();
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // 0 not determined, 1 restricted, 2 denied, 3 authorized (always), 4 authorized when in use.
  int authorizationStatus() const;
  // Like the platform, setting a delegate is followed by one authorization-change callback.
  void setDelegate(LocationManagerDelegate* delegate);
  void setDesiredAccuracy(double meters) { desiredAccuracy_ = meters; }
  void requestLocation();
  void stopUpdatingLocation();
  void requestWhenInUseAuthorization();

private:
  void deliver(std::function<void(LocationManagerDelegate&)> callback, std::chrono::milliseconds delay);
  LocationManagerDelegate* delegate_ = nullptr;
  double desiredAccuracy_ = 0;
  bool updating_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace corvio::platform
