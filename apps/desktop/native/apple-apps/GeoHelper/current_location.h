#pragma once
// One fresh, trustworthy location fix, and the location permission flow.
#include <string>
#include <variant>

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/waiting.h"
#include "platform/location_manager.h"

namespace corvio::geo {

// The status name of a platform authorization status.
std::string authorizationName(int status);

// The location manager's delegate for one fix; serves one call.
class CurrentLocation : public platform::LocationManagerDelegate {
public:
  // Raises ToolFailure for the checks and the acceptance tests, the platform's error otherwise.
  platform::LocationFix get();

  void didUpdateLocations(const std::vector<platform::LocationFix>& fixes) override;
  void didFail(const platform::NativeError& error) override;

private:
  using Result = std::variant<platform::LocationFix, platform::NativeError, ToolFailure>;
  void finish(Result result);
  platform::LocationManager manager_;
  Continuation<Result> continuation_;
};

// The location manager's delegate for one permission request; serves one call.
class LocationPermission : public platform::LocationManagerDelegate {
public:
  json::Value request();
  void didChangeAuthorization() override;

private:
  platform::LocationManager manager_;
  Continuation<std::string> continuation_;
};

}  // namespace corvio::geo
