#pragma once
// One (context, callback) pair that answers at most once.
#include <string>
#include <utility>

#include "location/corvio_location.h"

namespace corvio::location {

class Reply {
public:
  Reply() = default;
  Reply(void* context, corvio_location_callback callback) : context_(context), callback_(callback) {}

  // Takes both fields out before calling, so a second answer (even from inside the callback) is
  // a no-op; a missing callback drops the answer.
  void answer(const std::string& text) { answer(text.c_str()); }
  // Allocates nothing: the answer when an allocation has failed.
  void answer(const char* text) {
    void* context = std::exchange(context_, nullptr);
    corvio_location_callback callback = std::exchange(callback_, nullptr);
    if (callback) callback(text, context);
  }

  // Calls without emptying: the persistent authorization handler.
  void notify(const std::string& text) const {
    if (callback_) callback_(text.c_str(), context_);
  }

  bool empty() const { return callback_ == nullptr; }

private:
  void* context_ = nullptr;
  corvio_location_callback callback_ = nullptr;
};

}  // namespace corvio::location
