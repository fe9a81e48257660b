#pragma once
// The request/reply protocol shared by the helper programs: one JSON request on standard input,
// one JSON reply plus a line feed on standard output, exit status 0 whatever the outcome. The
// serve loop that runs it is in serve.h.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/json.h"

namespace corvio::protocol {

inline constexpr std::size_t kMaxRequestBytes = 1048576;
// Errors that no platform service raised (a fault of the program itself) still get an envelope,
// reported in this domain with code -1.
inline constexpr const char* kInternalErrorDomain = "CorvioNativeLayer";

// An expected error: its code and message become the reply's error.
struct Failure : std::runtime_error {
  Failure(std::string code, std::string message)
      : std::runtime_error(message), code(std::move(code)), message(std::move(message)) {}
  std::string code;
  std::string message;
};

[[noreturn]] void reject(std::string code, std::string message);

// What one request's run has done. The serve loop makes one per request and it is the run in
// progress until it ends, so the tools deep below reach it through the functions that follow
// instead of having it passed through every call.
class Run {
public:
  Run();
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // True once the run has asked a platform store to save or remove something.
  bool dispatched() const { return dispatched_; }
  void markDispatched() { dispatched_ = true; }

private:
  bool dispatched_ = false;
  Run* outer_;
};

// Marks the run in progress as dispatched; outside a run there is nothing to mark.
void markDispatched();

// "not_started" or "unknown", from the run in progress ("not_started" outside one).
const char* effectDisposition();

// {"error":{"code","effectDisposition","message"}} for the run in progress.
json::Value errorEnvelope(const std::string& code, const std::string& message);

// "Apple framework error DOMAIN (CODE). " plus the suffix for the run in progress.
std::string nativeErrorMessage(const std::string& domain, long long code);

}  // namespace corvio::protocol
