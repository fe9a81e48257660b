/*
 * Tracks the innermost run on each thread and words error replies by whether it has dispatched a
 * change.
 */
#include "apple-apps/protocol/helper_protocol.h"

#include <utility>

namespace corvio::protocol {
namespace {

// The run in progress on this thread, innermost first.
thread_local Run* current = nullptr;

bool dispatched() { return current != nullptr && current->dispatched(); }

}  // namespace

// Runs nest as a chain through outer_, so they must end in reverse order on the thread that made
// them.
Run::Run() : outer_(std::exchange(current, this)) {}
Run::~Run() { current = outer_; }

void reject(std::string code, std::string message) { throw Failure(std::move(code), std::move(message)); }

void markDispatched() {
  if (current != nullptr) current->markDispatched();
}

// Read at the moment of the call: an envelope built after the last run ended says "not_started"
// even if that run dispatched.
const char* effectDisposition() { return dispatched() ? "unknown" : "not_started"; }

json::Value errorEnvelope(const std::string& code, const std::string& message) {
  return json::Value{{"error", {{"code", code}, {"effectDisposition", effectDisposition()}, {"message", message}}}};
}

std::string nativeErrorMessage(const std::string& domain, long long code) {
  return "Apple framework error " + domain + " (" + std::to_string(code) + "). " +
         (dispatched() ? "Reconcile the destination before retrying." : "No mutation was dispatched.");
}

}  // namespace corvio::protocol
