// The seven C functions. Providers live in a process-wide registry from create to dispose, so a
// handle that is not (or no longer) registered is treated like NULL instead of being trusted.
// No exception leaves them: the host is C, and an exception crossing into it ends the process.
#include <map>
#include <memory>
#include <utility>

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

void answerFixed(Reply& reply) { reply.answer(encodeJSON(LocationStatus{})); }

void answerFixed(Reply& reply, UnavailableReason reason) { reply.answer(encodeJSON(LocationStatus{}, reason)); }

void disposeNow(void* handle, Reply& reply) {
  auto found = providers().find(handle);
  if (found == providers().end()) return reply.answer(encodeJSON(LocationStatus{}, UnavailableReason::disposed));
  std::shared_ptr<LocationProvider> provider = std::move(found->second);
  providers().erase(found);
  provider->dispose(reply);
}

// Runs one answering call. When the work fails (a failed allocation) before it has answered or
// handed its Reply on, the caller still gets its one answer, the fallback text; a Reply handed on
// to be kept belongs to the provider, which answers it or drops it, never twice.
template <class Work>
void answering(void* context, corvio_location_callback callback, Work&& work) {
  Reply reply(context, callback);
  try {
    work(reply);
  } catch (...) {
    reply.answer(kFallbackAnswer);
  }
}

}  // namespace
}  // namespace corvio::location

using namespace corvio::location;

CORVIO_EXPORT void* corvio_location_create(void) {
  if (!corvio::platform::isMainThread() || !applicationExists()) return nullptr;
  try {
    auto provider = LocationProvider::create();
    void* handle = provider.get();
    providers().emplace(handle, std::move(provider));
    return handle;
  } catch (...) {
    return nullptr;
  }
}

CORVIO_EXPORT void corvio_location_get_status(void* handle, void* context, corvio_location_callback callback) {
  answering(context, callback, [&](Reply& reply) {
    auto provider = providerFor(handle);
    if (!provider) return answerFixed(reply);
    reply.answer(encodeJSON(provider->status()));
  });
}

CORVIO_EXPORT void corvio_location_request_permission(void* handle, void* context, corvio_location_callback callback) {
  answering(context, callback, [&](Reply& reply) {
    auto provider = providerFor(handle);
    if (!provider) return answerFixed(reply);
    provider->requestPermission(std::exchange(reply, Reply()));
  });
}

CORVIO_EXPORT void corvio_location_request_location(void* handle, void* context, corvio_location_callback callback) {
  answering(context, callback, [&](Reply& reply) {
    auto provider = providerFor(handle);
    if (!provider) return answerFixed(reply, UnavailableReason::locationServicesDisabled);
    provider->requestCoarseLocation(std::exchange(reply, Reply()));
  });
}

CORVIO_EXPORT void corvio_location_cancel(void* handle, void* context, corvio_location_callback callback) {
  answering(context, callback, [&](Reply& reply) {
    auto provider = providerFor(handle);
    if (!provider) return answerFixed(reply, UnavailableReason::cancelled);
    provider->cancel(reply);
  });
}

// Off the main thread the caller gets the fixed answer at once and the handle is spent, so the
// real dispose is queued on the main queue (its answer goes nowhere); otherwise the provider,
// its timers and a pending request would live on and answer into a finished context.
CORVIO_EXPORT void corvio_location_dispose(void* handle, void* context, corvio_location_callback callback) {
  answering(context, callback, [&](Reply& reply) {
    if (handle && !corvio::platform::isMainThread()) {
      corvio::platform::mainAsync([handle] {
        Reply nobody;
        disposeNow(handle, nobody);
      });
      return answerFixed(reply, UnavailableReason::disposed);
    }
    if (!handle) return answerFixed(reply, UnavailableReason::disposed);
    disposeNow(handle, reply);
  });
}

// No answer of its own: a failure leaves the handler as it was, or removed.
CORVIO_EXPORT void corvio_location_set_authorization_handler(void* handle, void* context, corvio_location_callback callback) {
  try {
    auto provider = providerFor(handle);
    if (!provider) return;
    provider->setAuthorizationHandler(Reply(context, callback));
  } catch (...) {
  }
}
