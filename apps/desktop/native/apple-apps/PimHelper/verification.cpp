/*
 * Wraps tool output in the reply envelope and compares what a write should have produced with what
 * was read back. A mismatch is rejected as a failed verification, except in top-level keys the
 * caller chooses to ignore.
 */
#include "apple-apps/PimHelper/verification.h"

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

json::Value result(json::Value output, bool verified, const json::Value& detail) {
  json::Value envelope{{"output", std::move(output)}};
  if (!verified) return envelope;
  json::Value verification{{"method", "fresh_native_store_readback"}, {"verified_at", timestamp(dates::now())}};
  // Runs after the defaults are set, so detail can replace method or verified_at.
  for (const auto& [key, value] : detail.items()) verification[key] = value;
  envelope["verification"] = std::move(verification);
  return envelope;
}

// Both values are taken by copy, so erasing keys leaves the caller's data intact.
bool equal(json::Value expected, json::Value actual, const std::vector<std::string>& ignoring) {
  for (const std::string& key : ignoring) {
    if (expected.is_object()) expected.erase(key);
    if (actual.is_object()) actual.erase(key);
  }
  return expected == actual;
}

std::vector<std::string> unchangedKeys(const json::Value& before, const json::Value& after) {
  std::vector<std::string> keys;
  if (!before.is_object() || !after.is_object()) return keys;
  for (const auto& [key, value] : after.items()) {
    // A key that is new in after has no old value and is left out, as is one found only in before.
    const json::Value* old = json::member(before, key);
    if (old != nullptr && *old == value) keys.push_back(key);
  }
  return keys;
}

void assertVerified(const json::Value& expected, const json::Value& actual, const std::vector<std::string>& ignoring) {
  if (!equal(expected, actual, ignoring)) {
    protocol::reject("apple_apps_verification_failed",
                     "The native save may have completed, but its independent readback differs. Reconcile before retrying.");
  }
}

}  // namespace corvio::pim
