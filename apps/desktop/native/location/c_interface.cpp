// The seven C functions. Providers live in a process-wide registry from create to dispose, so a
// handle that is not (or no longer) registered is treated like NULL instead of being trusted.
#include <map>
#include <memory>

#include "location/corvio_location.h"
#include "location/location_provider.h"
#include "platform/main_thread.h"

#define CORVIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvio::location {
namespace {

std::map<void*, std::shared_ptr<LocationProvider>>& providers() {
  static std::map<void*, std::shared_ptr<LocationProvider>> live;
  return live;
}

// The registered provider for a handle, when called on the main thread.
std::shared_ptr<LocationProvider> providerFor(void* handle) {
  if (!handle || !platform::isMainThread()) return nullptr;
  auto found = providers().find(handle);
  return found == providers().end() ? nullptr : found->second;
}

void answerFixed(void* context, corvio_location_callback callback) {
  Reply(context, callback).answer(encodeJSON(LocationStatus{}));
}

void answerFixed(void* context, corvio_location_callback callback, UnavailableReason reason) {
  Reply(context, callback).answer(encodeJSON(LocationStatus{}, reason));
}

void disposeNow(void* handle, Reply reply) {
  auto found = providers().find(handle);
  if (found == providers().end()) return reply.answer(encodeJSON(LocationStatus{}, UnavailableReason::disposed));
  std::shared_ptr<LocationProvider> provider = std::move(found->second);
  providers().erase(found);
  provider->dispose(reply);
}

}  // namespace
}  // namespace corvio::location

using namespace corvio::location;

CORVIO_EXPORT void* corvio_location_create(void) {
  if (!corvio::platform::isMainThread() || !applicationExists()) return nullptr;
  auto provider = LocationProvider::create();
  void* handle = provider.get();
  providers().emplace(handle, std::move(provider));
  return handle;
}

CORVIO_EXPORT void corvio_location_get_status(void* handle, void* context, corvio_location_callback callback) {
  auto provider = providerFor(handle);
  if (!provider) return answerFixed(context, callback);
  Reply(context, callback).answer(encodeJSON(provider->status()));
}

CORVIO_EXPORT void corvio_location_request_permission(void* handle, void* context, corvio_location_callback callback) {
  auto provider = providerFor(handle);
  if (!provider) return answerFixed(context, callback);
  provider->requestPermission(Reply(context, callback));
}

CORVIO_EXPORT void corvio_location_request_location(void* handle, void* context, corvio_location_callback callback) {
  auto provider = providerFor(handle);
  if (!provider) return answerFixed(context, callback, UnavailableReason::locationServicesDisabled);
  provider->requestCoarseLocation(Reply(context, callback));
}

CORVIO_EXPORT void corvio_location_cancel(void* handle, void* context, corvio_location_callback callback) {
  auto provider = providerFor(handle);
  if (!provider) return answerFixed(context, callback, UnavailableReason::cancelled);
  provider->cancel(Reply(context, callback));
}

// Off the main thread the caller gets the fixed answer at once and the handle is spent, so the
// real dispose is queued on the main queue (its answer goes nowhere); otherwise the provider,
// its timers and a pending request would live on and answer into a finished context.
CORVIO_EXPORT void corvio_location_dispose(void* handle, void* context, corvio_location_callback callback) {
  if (handle && !corvio::platform::isMainThread()) {
    corvio::platform::mainAsync([handle] { disposeNow(handle, Reply()); });
    return answerFixed(context, callback, UnavailableReason::disposed);
  }
  if (!handle) return answerFixed(context, callback, UnavailableReason::disposed);
  disposeNow(handle, Reply(context, callback));
}

CORVIO_EXPORT void corvio_location_set_authorization_handler(void* handle, void* context, corvio_location_callback callback) {
  auto provider = providerFor(handle);
  if (!provider) return;
  provider->setAuthorizationHandler(Reply(context, callback));
}
