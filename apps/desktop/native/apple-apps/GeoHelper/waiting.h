#pragma once
// Suspending the one task of a run until a platform callback answers. The continuation is taken
// out of its field before the task resumes, so a task resumes exactly once however many
// callbacks arrive; every wait is bounded, and a callback after the bound finds nothing to resume.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "platform/geo_types.h"
#include "platform/run_loop.h"

namespace corvio::geo {

// How long geo-helper waits for each kind of platform answer.
inline constexpr std::chrono::seconds kServiceAnswerBound{20};   // search, completer, geocoder, directions, weather
inline constexpr std::chrono::seconds kLocationFixBound{10};     // one location fix
inline constexpr std::chrono::seconds kPermissionAnswerBound{30}; // the user's answer to the prompt

// The domain of the error raised when a platform service does not answer within its bound.
inline constexpr const char* kWaitDomain = "CorvioGeoHelperWait";
inline constexpr std::int64_t kWaitTimedOut = 1;

// Raised when a platform service did not answer within kServiceAnswerBound.
[[noreturn]] inline void serviceDidNotAnswer() {
  throw platform::NativeError(kWaitDomain, kWaitTimedOut, "The platform service did not answer within 20 seconds.");
}

template <class T>
class Continuation {
public:
  // Stores the continuation: the task is about to suspend.
  void suspend() { stored_ = true; }
  // Takes the continuation (clearing the field) and resumes with value; false when nothing waits.
  bool resume(T value) {
    if (!stored_) return false;
    stored_ = false;
    result_.emplace(std::move(value));
    return true;
  }
  bool waiting() const { return stored_; }
  // Runs the main loop until resumed or the bound passes; nothing when the bound passed, and the
  // continuation is then dropped so that no later callback can resume it.
  std::optional<T> wait(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    platform::runMainLoopUntil([this] { return result_.has_value(); }, deadline);
    stored_ = false;
    return std::move(result_);
  }

private:
  bool stored_ = false;
  std::optional<T> result_;
};

// Starts a platform call that answers through a completion handler and waits for its value;
// raises the platform's error, or the wait error when no answer came within kServiceAnswerBound.
template <class T>
T awaitAnswer(const std::function<void(std::function<void(platform::Outcome<T>)>)>& start) {
  auto continuation = std::make_shared<Continuation<platform::Outcome<T>>>();
  continuation->suspend();
  start([continuation](platform::Outcome<T> outcome) { continuation->resume(std::move(outcome)); });
  std::optional<platform::Outcome<T>> outcome = continuation->wait(kServiceAnswerBound);
  if (!outcome) serviceDidNotAnswer();
  if (auto* error = std::get_if<platform::NativeError>(&*outcome)) throw *error;
  return std::move(std::get<T>(*outcome));
}

}  // namespace corvio::geo
