#pragma once
// Success envelopes and the comparison of an expected row with the row read back after a write.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/json.h"

namespace corvio::pim {

// {"output": output}; when verified, also "verification" with the read-back method, the time of
// the read-back and every member of detail (a detail member of the same name wins).
json::Value result(json::Value output, bool verified = false, const json::Value& detail = json::Value::object());

// The rows compared as JSON values once the listed top-level keys are removed from both.
bool equal(json::Value expected, json::Value actual, const std::vector<std::string>& ignoring);

// The top-level keys whose values before and after share: what a write did not ask to change,
// which its read-back leaves alone, since another program may change it meanwhile. Every key of
// after when before is not an object (nothing was there before).
std::vector<std::string> unchangedKeys(const json::Value& before, const json::Value& after);

// Rejects with "apple_apps_verification_failed" when the rows are not equal.
void assertVerified(const json::Value& expected, const json::Value& actual, const std::vector<std::string>& ignoring = {});

}  // namespace corvio::pim
