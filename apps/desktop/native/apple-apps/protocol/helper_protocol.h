#pragma once
// The request/reply protocol shared by the helper programs: one JSON request on standard input,
// one JSON reply plus a line feed on standard output, exit status 0 whatever the outcome.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/json.h"

namespace corvio::protocol {

inline constexpr std::size_t kMaxRequestBytes = 1048576;
inline constexpr const char* kRequestShapeMessage = "Expected {tool,arguments} JSON input.";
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

// True once this run has asked a platform store to save or remove something. Never reset.
bool dispatched();
void markDispatched();

// "not_started" or "unknown", from dispatched().
const char* effectDisposition();

// {"error":{"code","effectDisposition","message"}} for this run's disposition.
json::Value errorEnvelope(const std::string& code, const std::string& message);

// "Apple framework error DOMAIN (CODE). " plus the dispatch suffix.
std::string nativeErrorMessage(const std::string& domain, long long code);

// Serialises the reply and writes it with its line feed in one write. Raises a native error
// (nothing written) when the reply cannot be serialised.
void emit(const json::Value& reply);

// A request that passed the shape check.
struct Request {
  std::string tool;
  json::Value arguments;
};

// Runs one helper request the shared way: read (capped), parse, shape check, handle, emit; every
// error becomes one error envelope; an error envelope that cannot be emitted writes nothing.
// The handler returns a complete success envelope or raises.
void serve(const std::function<json::Value(const Request&)>& handler);

}  // namespace corvio::protocol
