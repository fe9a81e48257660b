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

// Rejects with "apple_apps_verification_failed" when the rows are not equal.
void assertVerified(const json::Value& expected, const json::Value& actual, const std::vector<std::string>& ignoring = {});

}  // namespace corvio::pim
