#pragma once
// The location library through its C interface, on the simulated desktop, against a fresh
// substitute platform (privacy store and simulated world) seeded in-process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "location/corvio_location.h"
#include "platform/json.h"
#include "platform/linux/geo_world.h"
#include "test-support/helper_process.h"

namespace corvio::location::testing {

// Collects every text a callback receives.
struct Answers {
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
  std::size_t size() const { return texts.size(); }
  json::Value last() const { return texts.empty() ? json::Value() : json::read(texts.back()); }
};

extern "C" void collect(const char* text, void* context);

inline const std::string kGrantedFull = R"({"accuracyAuthorization":"full","permission":"granted"})";
inline const std::string kUndetermined = R"({"accuracyAuthorization":"unknown","permission":"undetermined"})";
inline const std::string kDenied = R"({"accuracyAuthorization":"unknown","permission":"denied"})";
inline const std::string kUnavailable = R"({"accuracyAuthorization":"unknown","permission":"unavailable"})";

// The UnavailableLocation text for a status text and a reason.
std::string unavailable(const std::string& status, const std::string& reason);

class LocationTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Platform state.
  static void setPermission(std::int64_t status);
  static void setAccuracy(std::int64_t accuracy);
  static void setPurpose(const char* usage, const char* whenInUse);
  static void setFixes(const std::vector<platform::world::StoredFix>& fixes, const std::string& delivery = "deliver");
  static void addPlace(double latitude, double longitude, platform::Placemark placemark);
  static void setServices(bool on);
  // "answer", "fail" or "silent" (never answers).
  static void setGeocoding(const std::string& mode);
  // The application resigns active (and is no longer active), becomes active, or the machine sleeps.
  static void resignActive();
  static void becomeActive();
  static void sleep();

  // Drains the main queue; advances the virtual clock.
  static void run();
  static void advance(double seconds);

  void* provider = nullptr;
  corvio::testing::TemporaryDirectory root;
};

platform::world::StoredFix fix(double ageSeconds = 2, double accuracy = 65, std::optional<bool> simulated = false);
platform::world::StoredFix fixAt(double latitude, double longitude);
platform::Placemark berlin();

}  // namespace corvio::location::testing
