/*
 * Answers location permission questions and turns one location fix into a locality. A
 * LocationProvider keeps at most one pending permission prompt and one LocationRequest; the
 * request goes from start() through a fix to reverse geocoding and ends in finish(), which answers
 * once. Permission and foreground state are read again at each stage, because either can change
 * while the system works. Timers, observers and the geocoder hold weak references, while the
 * managers' delegates are raw pointers that must be cleared before their target goes away.
 */
#include "location/location_provider.h"

#include <cmath>

namespace corvio::location {
namespace {

constexpr double kPermissionPromptSeconds = 30;
constexpr double kFixDeadlineSeconds = 12;
constexpr double kGeocodeDeadlineSeconds = 8;
// Negative because age is now minus the timestamp: a fix stamped 5 seconds ahead of the clock has
// age -5 and still passes.
constexpr double kEarliestFutureSeconds = -5;
constexpr double kOldestFixSeconds = 300;
constexpr double kLargestAccuracyMeters = 10000;
// The accuracy asked for, not the one required: a fix good to 4000 m is still accepted under
// kLargestAccuracyMeters.
constexpr double kKilometerAccuracy = 1000;

bool applicationActive() { return applicationExists() && applicationIsActive(); }

bool ageAcceptable(std::chrono::system_clock::time_point at) {
  double age = std::chrono::duration<double>(std::chrono::system_clock::now() - at).count();
  return std::isfinite(age) && age >= kEarliestFutureSeconds && age <= kOldestFixSeconds;
}

// Core Location marks an invalid position with a negative accuracy, so that is refused along with
// values out of range.
bool fixAcceptable(const platform::LocationFix& fix) {
  const auto& [latitude, longitude] = fix.coordinate;
  return ageAcceptable(fix.timestamp) && std::isfinite(fix.horizontalAccuracy) && fix.horizontalAccuracy >= 0 &&
         fix.horizontalAccuracy <= kLargestAccuracyMeters && std::isfinite(latitude) && std::isfinite(longitude) &&
         latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

}  // namespace

// ---- Provider ----

std::shared_ptr<LocationProvider> LocationProvider::create() {
  std::shared_ptr<LocationProvider> provider(new LocationProvider());
  // These steps wait until a shared_ptr owns the object: in the constructor weak_from_this() would
  // still be empty and the observers would never reach the provider.
  provider->statusManager_.setDelegate(provider.get());
  provider->watchApplication();
  return provider;
}

LocationProvider::~LocationProvider() {
  statusManager_.setDelegate(nullptr);
  stopWatching();
}

void LocationProvider::watchApplication() {
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  // Losing the foreground or going to sleep ends both waits. The weak capture keeps an observer
  // from extending the provider's life.
  auto stopRequests = [weak] {
    if (auto provider = weak.lock()) {
      provider->finishPermission();
      provider->finishRequest(UnavailableReason::cancelled);
    }
  };
  observers_.push_back(platform::observeApplicationNotification(platform::notification::kDidResignActive, stopRequests));
  observers_.push_back(platform::observeApplicationNotification(platform::notification::kWillSleep, stopRequests));
  // Permission may have been changed elsewhere while the application was inactive, so it is
  // compared again on return.
  observers_.push_back(platform::observeApplicationNotification(platform::notification::kDidBecomeActive, [weak] {
    if (auto provider = weak.lock()) provider->authorizationChanged();
  }));
}

void LocationProvider::stopWatching() {
  for (auto token : observers_) platform::removeApplicationObserver(token);
  // Emptying the list makes a second call harmless, as when the destructor runs after dispose().
  observers_.clear();
}

LocationStatus LocationProvider::status() const {
  if (disposed_ || !hasPurposeMetadata() || !locationServicesEnabled()) return {};
  // Codes 3 and 4 both count as granted, and only then is the accuracy read. An unlisted code
  // gives the default status.
  switch (statusManager_.authorizationStatus()) {
    case 0: return {Permission::undetermined, AccuracyAuthorization::unknown};
    case 1: return {Permission::restricted, AccuracyAuthorization::unknown};
    case 2: return {Permission::denied, AccuracyAuthorization::unknown};
    case 3:
    case 4: {
      int accuracy = accuracyAuthorization();
      return {Permission::granted, accuracy == 0   ? AccuracyAuthorization::full
                                   : accuracy == 1 ? AccuracyAuthorization::reduced
                                                   : AccuracyAuthorization::unknown};
    }
    default: return {};
  }
}

// Waits for the user only when the permission is undetermined, the application is active and no
// prompt is pending. Otherwise, also for a second caller during a prompt, the current status is
// the immediate answer.
void LocationProvider::requestPermission(Reply reply) {
  LocationStatus current = status();
  if (!disposed_ && applicationActive() && current.permission == Permission::undetermined && !permissionPending_) {
    permissionReply_ = reply;
    std::weak_ptr<LocationProvider> weak = weak_from_this();
    permissionTimer_ = Timer::start(kPermissionPromptSeconds, [weak] {
      if (auto provider = weak.lock()) provider->finishPermission();
    });
    // Set before the system is asked, so that an authorization change arriving during that call
    // finds the prompt pending and can answer it.
    permissionPending_ = true;
    statusManager_.requestWhenInUseAuthorization();
    return;
  }
  reply.answer(encodeJSON(current));
}

void LocationProvider::finishPermission() {
  permissionTimer_.invalidate();
  // The pending state is cleared before answering, so a later call answers nothing and the
  // callback may ask again. After a timeout the answer can still be undetermined.
  bool pending = std::exchange(permissionPending_, false);
  Reply reply = std::exchange(permissionReply_, Reply());
  if (pending) reply.answer(encodeJSON(status()));
}

void LocationProvider::authorizationChanged() {
  if (disposed_) return;
  LocationStatus current = status();
  std::string text = encodeJSON(current);
  // The handler hears of a change only when the encoded status differs from the last one sent.
  if (text != lastAuthorizationJSON_) {
    lastAuthorizationJSON_ = text;
    authorizationReply_.notify(text);
  }
  // Undetermined leaves the prompt waiting, but still ends a running request below; granted is the
  // one state that lets it continue.
  if (current.permission != Permission::undetermined) {
    finishPermission();
    if (current.permission == Permission::granted) return;
  }
  finishRequest(reasonFor(current.permission));
}

void LocationProvider::setAuthorizationHandler(Reply handler) {
  bool installing = !handler.empty();
  authorizationReply_ = disposed_ ? Reply() : handler;
  // With no last text to match, a newly installed handler is told the current status at once.
  lastAuthorizationJSON_.reset();
  if (installing) authorizationChanged();
}

void LocationProvider::finishRequest(UnavailableReason reason) {
  // The copy keeps the request alive while finish() makes the provider forget it.
  if (auto request = request_) request->finish(reason);
}

void LocationProvider::forget(const LocationRequest* request) {
  // The comparison keeps a request that ends late from clearing its successor.
  if (request_.get() == request) request_.reset();
}

void LocationProvider::requestCoarseLocation(Reply reply) {
  auto refuse = [&](UnavailableReason reason) { reply.answer(encodeJSON(status(), reason)); };
  if (disposed_) return refuse(UnavailableReason::disposed);
  if (status().permission != Permission::granted) return refuse(reasonFor(status().permission));
  if (!applicationActive()) return refuse(UnavailableReason::notForeground);
  if (request_) return refuse(UnavailableReason::busy);

  auto request = std::make_shared<LocationRequest>(weak_from_this(), reply);
  // Stored before the delegate is set, because guardedOwner() ignores callbacks for a request the
  // provider does not own.
  request_ = request;
  request->manager().setDelegate(request.get());

  // From here a refusal must go through finish(), which also empties request_; answering directly
  // would leave the provider busy.
  Permission permission = status().permission;
  if (permission != Permission::granted) return request->finish(reasonFor(permission));
  int managerStatus = request->manager().authorizationStatus();
  if (managerStatus != 3 && managerStatus != 4) return request->finish(UnavailableReason::locationServicesDisabled);
  if (!applicationActive()) return request->finish(UnavailableReason::notForeground);
  request->start();
}

void LocationProvider::cancel(Reply& reply) {
  // Callbacks run below may drop the last other reference to the provider.
  auto self = shared_from_this();
  finishPermission();
  finishRequest(UnavailableReason::cancelled);
  reply.answer(encodeJSON(status(), UnavailableReason::cancelled));
}

void LocationProvider::dispose(Reply& reply) {
  auto self = shared_from_this();
  if (!disposed_) {
    // Set first, so the answers below carry the default status and a callback that asks for a
    // location again is refused.
    disposed_ = true;
    authorizationReply_ = Reply();
    finishPermission();
    finishRequest(UnavailableReason::disposed);
    statusManager_.setDelegate(nullptr);
    stopWatching();
  }
  reply.answer(encodeJSON(status(), UnavailableReason::disposed));
}

// ---- Request ----

LocationRequest::LocationRequest(std::weak_ptr<LocationProvider> owner, Reply reply)
    : owner_(std::move(owner)), reply_(reply) {
  manager_.setDesiredAccuracy(kKilometerAccuracy);
}

LocationRequest::~LocationRequest() { manager_.setDelegate(nullptr); }

void LocationRequest::start() {
  // The timer starts first, so an answer arriving during requestLocation() can still cancel it.
  setDeadline(kFixDeadlineSeconds, UnavailableReason::timeout);
  manager_.requestLocation();
}

// Returns the owner only while this request is unfinished and still the current one of a provider
// not yet disposed; late callbacks get null and stop.
std::shared_ptr<LocationProvider> LocationRequest::guardedOwner() const {
  if (finished_) return nullptr;
  auto owner = owner_.lock();
  if (!owner || !owner->owns(this) || owner->disposed()) return nullptr;
  return owner;
}

void LocationRequest::setDeadline(double seconds, UnavailableReason reason) {
  // Both phases share one timer, so geocoding gets its own 8 seconds after up to 12 for the fix.
  timer_.invalidate();
  std::weak_ptr<LocationRequest> weak = weak_from_this();
  timer_ = Timer::start(seconds, [weak, reason] {
    auto request = weak.lock();
    if (request && request->guardedOwner()) request->finish(reason);
  });
}

void LocationRequest::finish(UnavailableReason reason) {
  auto owner = owner_.lock();
  finish(encodeJSON(owner ? owner->status() : LocationStatus{}, reason));
}

void LocationRequest::finish(const std::string& text) {
  if (finished_) return;
  auto self = shared_from_this();  // the owner may hold the last reference
  // Marked finished and forgotten by the owner before the reply is sent, so the callback can start
  // a new request without being told busy.
  finished_ = true;
  if (auto owner = owner_.lock()) owner->forget(this);
  timer_.invalidate();
  manager_.setDelegate(nullptr);
  manager_.stopUpdatingLocation();
  geocoder_.reset();
  reply_.answer(text);
}

void LocationRequest::didUpdateLocations(const std::vector<platform::LocationFix>& fixes) {
  auto self = shared_from_this();
  auto owner = guardedOwner();
  if (!owner || geocoding_) return;
  if (!applicationActive()) return finish(UnavailableReason::notForeground);
  Permission permission = owner->status().permission;
  if (permission != Permission::granted) return finish(reasonFor(permission));
  // Only the last fix counts, as Core Location delivers them oldest first.
  if (fixes.empty() || !fixAcceptable(fixes.back())) return finish(UnavailableReason::invalidFix);
  const platform::LocationFix& fix = fixes.back();
  if (fix.simulatedBySoftware.value_or(false)) return finish(UnavailableReason::simulatedFix);

  manager_.stopUpdatingLocation();
  // From now on further fixes and manager errors are ignored; the geocoder's outcome or its
  // deadline decides.
  geocoding_ = true;
  setDeadline(kGeocodeDeadlineSeconds, UnavailableReason::geocodeTimeout);
  fixTime_ = fix.timestamp;
  fixAccuracy_ = fix.horizontalAccuracy;
  std::weak_ptr<LocationRequest> weak = weak_from_this();
  geocoder_ = std::make_unique<ReverseGeocoding>(fix.coordinate, [weak](const auto& outcome) {
    if (auto request = weak.lock()) request->geocoded(outcome);
  });
}

void LocationRequest::geocoded(const platform::Outcome<std::vector<platform::Placemark>>& outcome) {
  auto self = shared_from_this();
  auto owner = guardedOwner();
  if (!owner) return;
  if (!applicationActive()) return finish(UnavailableReason::notForeground);
  LocationStatus current = owner->status();
  if (current.permission != Permission::granted) return finish(reasonFor(current.permission));
  // Age is checked again after the lookup: a fix accepted at 296 seconds is refused if geocoding
  // took 5 more.
  if (!ageAcceptable(fixTime_)) return finish(UnavailableReason::invalidFix);
  if (std::holds_alternative<platform::NativeError>(outcome)) return finish(UnavailableReason::geocodeError);
  // The first placemark with a locality wins; an empty list ends as localityUnavailable too.
  for (const auto& placemark : std::get<std::vector<platform::Placemark>>(outcome)) {
    if (auto locality = localityOf(placemark)) return finish(encodeJSON(current, *locality, fixAccuracy_, fixTime_));
  }
  finish(UnavailableReason::localityUnavailable);
}

void LocationRequest::didFail(const platform::NativeError&) {
  auto self = shared_from_this();
  auto owner = guardedOwner();
  if (!owner || geocoding_) return;
  Permission permission = owner->status().permission;
  // A lost permission is reported in preference to the general location error.
  finish(permission != Permission::granted ? reasonFor(permission) : UnavailableReason::locationError);
}

void LocationRequest::didChangeAuthorization() {
  auto self = shared_from_this();
  auto owner = guardedOwner();
  if (!owner) return;
  Permission permission = owner->status().permission;
  // While permission stays granted the request goes on.
  if (permission != Permission::granted) finish(reasonFor(permission));
}

}  // namespace corvio::location
