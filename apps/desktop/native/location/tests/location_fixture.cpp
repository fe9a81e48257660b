/*
 * Sets up a simulated desktop for each test and gives the tests their controls over it. SetUp
 * builds a granted, full-accuracy state and then creates the provider. A test changes the stored
 * permission, fixes or settings, calls the C interface with collect as the callback, and pumps the
 * queue through run or advance to let queued answers arrive. Answers holds what came back, and the
 * expected texts are built by unavailable or taken from the header's constants.
 */
#include "location/tests/location_fixture.h"

#include <cmath>
#include <cstdlib>

#include "platform/app_notifications.h"
#include "platform/app_state.h"
#include "platform/privacy.h"
#include "platform/sim_desktop_control.h"

namespace corvio::location::testing {

namespace privacy = platform::privacy;
namespace world = platform::world;

// The context must point to an Answers that is still alive when the callback fires. The text is
// copied, and texts and threads grow together so that equal indexes belong to one call.
extern "C" void collect(const char* text, void* context) {
  auto* answers = static_cast<Answers*>(context);
  answers->texts.emplace_back(text);
  answers->threads.push_back(std::this_thread::get_id());
}

// Tests compare whole texts, so the key order written here has to match the library's sorted
// records. For kDenied and "timeout" the two new keys follow the accuracy and permission keys.
std::string unavailable(const std::string& status, const std::string& reason) {
  json::Value record = json::read(status);
  record["reason"] = reason;
  record["state"] = "unavailable";
  return json::write(record);
}

void LocationTest::SetUp() {
  ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
  corvio_sim_claim_main_thread();
  corvio_sim_reset();
  corvio_sim_setup_host();
  setPurpose("Finds your city.", "Finds your city.");
  setPermission(3);
  setAccuracy(0);
  provider = corvio_location_create();
  // A fatal failure here makes GoogleTest skip the test body, so tests can use the provider
  // unchecked.
  ASSERT_NE(provider, nullptr);
  run();
}

void LocationTest::TearDown() {
  // The provider is null when creation failed or when a test disposed of it and cleared the
  // pointer, which prevents a second dispose.
  if (provider) corvio_location_dispose(provider, nullptr, nullptr);
  run();
  corvio_sim_reset();
  ::unsetenv("CORVIO_PLATFORM_ROOT");
}

// The status tests read 0 as undetermined, 1 as restricted, 2 as denied, and 3 and 4 as granted.
void LocationTest::setPermission(std::int64_t status) { privacy::setStatus(privacy::service::kLocation, status); }
void LocationTest::setAccuracy(std::int64_t accuracy) { privacy::setStatus("location_accuracy", accuracy); }

void LocationTest::setPurpose(const char* usage, const char* whenInUse) {
  // A null pointer becomes an absent entry, which is a different case from a blank text.
  auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
  privacy::setInfoValue("NSLocationUsageDescription", value(usage));
  privacy::setInfoValue("NSLocationWhenInUseUsageDescription", value(whenInUse));
}

void LocationTest::setFixes(const std::vector<world::StoredFix>& fixes, const std::string& delivery) {
  world::World w = world::World::open();
  w.transaction([&] {
    // Clearing first makes each call replace the whole list. List order matters, because the
    // request tests expect the last fix to be the one checked.
    w.clearFixes();
    for (const auto& each : fixes) w.addFix(each);
    w.setSetting("fix_delivery", delivery);
  });
}

void LocationTest::addPlace(double latitude, double longitude, platform::Placemark placemark) {
  world::Place place;
  place.kind = "city";
  placemark.location = platform::Coordinate{latitude, longitude};
  // The name has to be taken before the placemark is moved from on the next line.
  place.item.name = placemark.locality;
  place.item.placemark = std::move(placemark);
  world::World w = world::World::open();
  w.transaction([&] { w.addPlace(place); });
}

void LocationTest::setServices(bool on) {
  world::World w = world::World::open();
  w.transaction([&] { w.setSetting("location_services", on ? "on" : "off"); });
}

void LocationTest::setGeocoding(const std::string& mode) {
  world::World w = world::World::open();
  w.transaction([&] { w.setSetting("geocoding", mode); });
}

void LocationTest::resignActive() {
  // The frontmost flag changes before the notification, so an observer that checks it sees the new
  // state.
  corvio_sim_set_frontmost(platform::currentProcessId(), 0);
  platform::postApplicationNotification(platform::notification::kDidResignActive);
}

void LocationTest::becomeActive() {
  corvio_sim_set_frontmost(platform::currentProcessId(), 1);
  platform::postApplicationNotification(platform::notification::kDidBecomeActive);
}

void LocationTest::sleep() { platform::postApplicationNotification(platform::notification::kWillSleep); }

// Each pump of the platform callbacks may queue the next, so drain until the queue is quiet.
void LocationTest::run() {
  while (corvio_sim_run() > 0) {
  }
}

void LocationTest::advance(double seconds) {
  // The clock works in milliseconds, so 0.001 seconds is one step of 1 ms, enough to cross a
  // deadline.
  corvio_sim_advance_ms(seconds * 1000);
  run();
}

world::StoredFix fix(double ageSeconds, double accuracy, std::optional<bool> simulated) {
  return world::StoredFix{platform::Coordinate{52.52, 13.405}, accuracy, ageSeconds, simulated};
}

world::StoredFix fixAt(double latitude, double longitude) {
  // Accuracy 65, age 2 and not simulated pass the fix checks, leaving the position as the only
  // variable.
  return world::StoredFix{platform::Coordinate{latitude, longitude}, 65, 2, false};
}

platform::Placemark berlin() {
  platform::Placemark mark;
  mark.locality = "Berlin";
  mark.administrativeArea = "Berlin";
  mark.country = "Germany";
  // The code is lower case on purpose of the tests: replies are expected to carry "DE".
  mark.isoCountryCode = "de";
  return mark;
}

}  // namespace corvio::location::testing
