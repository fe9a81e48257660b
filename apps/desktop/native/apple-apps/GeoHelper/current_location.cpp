// location_current, the permission flow of request_permission, and the status tool.
#include "apple-apps/GeoHelper/current_location.h"

#include <cmath>

#include "apple-apps/GeoHelper/capabilities.h"
#include "apple-apps/GeoHelper/tools.h"

namespace corvio::geo {
namespace {

constexpr int kAuthorized = 3;
constexpr int kNotDetermined = 0;
// Bounds on a fix's age, which is now minus its timestamp. A fix stamped slightly ahead of the
// clock has a negative age: -5 and 300 seconds still pass, -6 and 301 do not.
constexpr double kLatestFutureSeconds = -5;
constexpr double kOldestSeconds = 300;

ToolFailure unavailable() { return ToolFailure("location_unavailable", "macOS did not provide a recent, valid location."); }

bool acceptable(const platform::LocationFix& fix) {
  const auto& at = fix.coordinate;
  // Written as a negated range so that a NaN coordinate, for which each comparison is false, is
  // rejected too.
  if (!(at.latitude >= -90 && at.latitude <= 90 && at.longitude >= -180 && at.longitude <= 180)) return false;
  // CoreLocation marks an invalid position with a negative accuracy, so zero is the lowest value
  // that passes.
  if (!std::isfinite(fix.horizontalAccuracy) || fix.horizontalAccuracy < 0) return false;
  double age = std::chrono::duration<double>(std::chrono::system_clock::now() - fix.timestamp).count();
  if (!(age >= kLatestFutureSeconds && age <= kOldestSeconds)) return false;
  // A fix that carries no simulation flag is taken as not simulated.
  return !fix.simulatedBySoftware.value_or(false);
}

}  // namespace

std::string authorizationName(int status) {
  switch (status) {
    case 0: return "not_determined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "authorized";
    default: return "unknown";
  }
}

// Runs the three checks before touching the manager, so a refused call starts no request. After
// that the callbacks deliver the outcome through finish(), and this method turns it into a return
// value or an exception.
platform::LocationFix CurrentLocation::get() {
  if (!platform::locationServicesEnabled())
    throw ToolFailure("location_services_disabled",
                      "Enable Location Services in macOS Privacy & Security, or supply an explicit location.");
  if (manager_.authorizationStatus() != kAuthorized)
    throw ToolFailure("location_permission_required",
                      "Corvio's Apple location helper is not authorized. Grant location access to the Corvio app in macOS "
                      "Settings, or supply an explicit location. No permission was requested by this tool.");
  if (!hasLocationPurpose())
    throw ToolFailure("location_host_unavailable",
                      "The Corvio location helper needs application purpose metadata and its own authorized macOS identity. "
                      "Supply an explicit location until it is installed in the Corvio application.");
  manager_.setDelegate(this);
  manager_.setDesiredAccuracy(platform::kLocationAccuracyHundredMeters);
  // Suspended before the request goes out, so that a callback arriving at once already finds a
  // pending continuation.
  continuation_.suspend();
  manager_.requestLocation();
  std::optional<Result> result = continuation_.wait(kLocationFixBound);
  if (!result) {
    finish(unavailable());  // no fix came in time: stop updates and let go of the manager
    throw unavailable();
  }
  // Rethrown unchanged, since the entry rules report a platform error with its own domain and
  // code. Once both error alternatives are ruled out, the fix is what remains in the variant.
  if (auto* error = std::get_if<platform::NativeError>(&*result)) throw *error;
  if (auto* failure = std::get_if<ToolFailure>(&*result)) throw *failure;
  return std::get<platform::LocationFix>(*result);
}

// Authorization is read again here because the user can withdraw it between get()'s check and the
// arrival of the fix.
void CurrentLocation::didUpdateLocations(const std::vector<platform::LocationFix>& fixes) {
  if (manager_.authorizationStatus() != kAuthorized)
    return finish(ToolFailure("location_permission_required", "Corvio location permission was revoked."));
  // The last fix alone decides. If it is too old, the call fails even when an earlier one in the
  // list would pass.
  if (fixes.empty() || !acceptable(fixes.back())) return finish(unavailable());
  finish(fixes.back());
}

void CurrentLocation::didFail(const platform::NativeError& error) { finish(error); }

// One routine for every outcome: the continuation is taken first, so a second callback finds
// nothing to resume.
void CurrentLocation::finish(Result result) {
  // The manager has stopped and no longer points at this object by the time the result is handed
  // over.
  manager_.stopUpdatingLocation();
  manager_.setDelegate(nullptr);
  continuation_.resume(std::move(result));
}

json::Value LocationPermission::request() {
  if (!hasLocationPurpose())
    throw ToolFailure("location_host_unavailable",
                      "Install the Corvio location helper with location purpose metadata before requesting permission.");
  if (!platform::locationServicesEnabled())
    throw ToolFailure("location_services_disabled", "Enable Location Services in macOS Privacy & Security first.");
  int current = manager_.authorizationStatus();
  // A decided status is reported without a prompt: 2 gives "denied" with prompt_requested false.
  // Only status 0 goes on to ask the user.
  if (current != kNotDetermined)
    return json::Value{{"permission", "location"}, {"status", authorizationName(current)}, {"prompt_requested", false}};
  manager_.setDelegate(this);
  continuation_.suspend();
  manager_.requestWhenInUseAuthorization();
  // The user may leave the prompt open: after the bound the status as it stands is reported.
  std::optional<std::string> name = continuation_.wait(kPermissionAnswerBound);
  // Needed for the timeout, where didChangeAuthorization() has not cleared the delegate.
  manager_.setDelegate(nullptr);
  // After a timeout the name is empty and the current status takes its place, so an unanswered
  // prompt shows as "not_determined" with prompt_requested true.
  return json::Value{{"permission", "location"},
                     {"status", name.value_or(authorizationName(manager_.authorizationStatus()))},
                     {"prompt_requested", true}};
}

void LocationPermission::didChangeAuthorization() {
  int current = manager_.authorizationStatus();
  // A callback that still reports an undecided status must not end the wait, and one that comes
  // when nobody waits is dropped.
  if (current == kNotDetermined || !continuation_.waiting()) return;
  manager_.setDelegate(nullptr);
  continuation_.resume(authorizationName(current));
}

json::Value currentLocation(const json::Value& arguments) {
  // Read before the fix is requested, so a malformed flag fails without starting location updates.
  bool include = boolean(arguments, "include_address", true);
  CurrentLocation locator;
  platform::LocationFix fix = locator.get();
  json::Value row = coordinates(fix.coordinate);
  row["provider"] = "Apple CoreLocation";
  row["accuracy_meters"] = fix.horizontalAccuracy;
  row["observed_at"] = isoTimestamp(fix.timestamp);
  if (include) {
    std::vector<platform::Placemark> marks = reverseGeocode(fix.coordinate);
    // An empty answer from the geocoder just leaves out "address"; the coordinates are still
    // returned.
    if (!marks.empty()) row["address"] = placemark(marks.front());
  }
  return row;
}

json::Value requestPermission(const json::Value& arguments) {
  if (text(arguments, "permission") != "location") invalid("permission must be location.");
  LocationPermission permission;
  return permission.request();
}

// Reports as plain values the conditions that get() and request() turn into failures, and neither
// prompts nor asks for a fix.
json::Value status() {
  platform::LocationManager manager;
  return json::Value{{"provider", "corvio_native"},
                     {"location", authorizationName(manager.authorizationStatus())},
                     {"location_services_enabled", platform::locationServicesEnabled()},
                     {"location_purpose_metadata", hasLocationPurpose()},
                     {"weather_entitled", hasWeatherEntitlement()}};
}

}  // namespace corvio::geo
