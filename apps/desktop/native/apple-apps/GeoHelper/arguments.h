#pragma once
// The argument checks every geo tool uses, with their exact messages, and the shared rows.
#include <chrono>
#include <string>
#include <string_view>

#include "apple-apps/protocol/helper_protocol.h"
#include "platform/geo_types.h"
#include "platform/json.h"

namespace corvio::geo {

// Every failure geo-helper raises itself.
using ToolFailure = protocol::Failure;

// A ToolFailure with the code "invalid_arguments".
[[noreturn]] void invalid(const std::string& message);

inline constexpr std::size_t kMaxTextBytes = 4096;

// A string of at most 4096 raw bytes, nonempty once white space and newlines are trimmed from
// both ends; the trimmed text.
std::string text(const json::Value& arguments, std::string_view key);
// A finite JSON number that is not a boolean.
double number(const json::Value& arguments, std::string_view key);
// The default when absent, else a JSON boolean.
bool boolean(const json::Value& arguments, std::string_view key, bool fallback);
// Both numbers, latitude within -90...90 and longitude within -180...180.
platform::Coordinate coordinate(const json::Value& arguments, std::string_view latitudeKey = "latitude",
                                std::string_view longitudeKey = "longitude");
// The range test of `coordinate` on values already read.
platform::Coordinate checkedRange(double latitude, double longitude);

bool has(const json::Value& arguments, std::string_view key);

// {"latitude", "longitude"}.
json::Value coordinates(platform::Coordinate at);

// ISO 8601 in UTC with whole seconds and "Z".
std::string isoTimestamp(std::chrono::system_clock::time_point at);

// Removes Unicode white space (spaces, tabs, line and paragraph breaks) from both ends.
std::string trimmedWhiteSpace(std::string_view value);

}  // namespace corvio::geo
