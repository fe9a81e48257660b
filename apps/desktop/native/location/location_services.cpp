/*
 * Wraps the platform's location manager, geocoder, delayed calls and settings so that answers
 * reach the caller on the main queue. Timer and ReverseGeocoding guard their callbacks alike: the
 * object owns a shared flag, the queued work holds it weakly, and the work does nothing once the
 * flag is false or gone. Manager forwards its calls and then queues a pump where a callback is
 * expected.
 */
#include "location/location_services.h"

#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/app_state.h"
#include "platform/geocoder.h"
#include "platform/main_thread.h"
#include "platform/privacy.h"
#include "platform/run_loop.h"

namespace corvio::location {
namespace {

// The accuracy grant that goes with the location permission, as the privacy store keeps it.
constexpr std::string_view kAccuracyService = "location_accuracy";
// Long enough for the run loop to hand over work that is already due; nothing waits longer.
constexpr auto kPumpWindow = std::chrono::milliseconds(2);

// Non-empty after trimming white space and newlines.
bool hasText(std::string_view key) {
  auto value = platform::privacy::infoValue(key);
  if (!value) return false;
  auto length = static_cast<int32_t>(value->size());
  for (int32_t at = 0; at < length;) {
    UChar32 point;
    U8_NEXT(value->data(), at, length, point);
    // Malformed UTF-8 gives a negative point and counts as text; only a missing, empty or
    // all-blank value fails.
    if (point < 0 || !u_isUWhiteSpace(point)) return true;
  }
  return false;
}

}  // namespace

Timer Timer::start(double seconds, std::function<void()> fire) {
  Timer timer;
  timer.live_ = std::make_shared<bool>(true);
  platform::mainAfter(seconds, [live = std::weak_ptr<bool>(timer.live_), fire = std::move(fire)] {
    auto held = live.lock();
    // Dropping the last Timer copy expires the weak pointer, so a caller that discards the result
    // of start cancels it at once.
    if (held && *held) {
      *held = false;
      fire();
    }
  });
  return timer;
}

void Timer::invalidate() {
  // Writing through the shared flag also stops copies of this timer held elsewhere; the reset
  // alone would not.
  if (live_) *live_ = false;
  live_.reset();
}

bool hasPurposeMetadata() { return hasText("NSLocationUsageDescription") && hasText("NSLocationWhenInUseUsageDescription"); }

bool locationServicesEnabled() { return platform::locationServicesEnabled(); }

int accuracyAuthorization() { return static_cast<int>(platform::privacy::status(kAccuracyService)); }

// The simulated desktop is this process's application.
bool applicationExists() { return true; }

bool applicationIsActive() { return platform::applicationIsActive(); }

void pumpPlatformCallbacks() {
  // The predicate never ends the loop early, and the deadline counts from when the task runs, not
  // from when it was queued.
  platform::mainAsync([] { platform::runMainLoopUntil([] { return false; }, std::chrono::steady_clock::now() + kPumpWindow); });
}

Manager::Manager() = default;

void Manager::setDelegate(platform::LocationManagerDelegate* delegate) {
  manager_.setDelegate(delegate);
  // Clearing the delegate expects no callback, so it needs no pump.
  if (delegate) pumpPlatformCallbacks();
}

void Manager::requestLocation() {
  manager_.requestLocation();
  pumpPlatformCallbacks();
}

void Manager::requestWhenInUseAuthorization() {
  manager_.requestWhenInUseAuthorization();
  pumpPlatformCallbacks();
}

ReverseGeocoding::ReverseGeocoding(platform::Coordinate at, Handler handler) {
  platform::Geocoder().reverseGeocodeLocation(
      at, [live = std::weak_ptr<bool>(live_), handler = std::move(handler)](auto outcome) {
        // The flag is tested after the hop, so a cancel made between the geocoder's answer and
        // this task still suppresses the handler.
        platform::mainAsync([live, handler, outcome = std::move(outcome)] {
          auto held = live.lock();
          if (held && *held) handler(outcome);
        });
      });
  pumpPlatformCallbacks();
}

}  // namespace corvio::location
