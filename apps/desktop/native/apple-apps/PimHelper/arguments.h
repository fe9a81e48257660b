#pragma once
// Readers for the "arguments" object of a request and the two formatters of instants and days.
// Every reader reports a bad argument with protocol::reject before anything is dispatched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dates.h"
#include "platform/json.h"

namespace corvio::pim {

struct WholeRange {
  std::int64_t low;
  std::int64_t high;
};

// The member as given; it must be a string with something other than Unicode white space.
std::string required(const json::Value& arguments, std::string_view key);

// The member as an integer in range, or fallback when the member is missing.
std::int64_t whole(const json::Value& arguments, std::string_view key, std::int64_t fallback, WholeRange range);

// True when pattern matches the whole value (ASCII digits for \d).
bool matches(std::string_view value, std::string_view pattern);

// The zone named by "time_zone", or fallback when the member is missing.
dates::Zone zone(const json::Value& arguments, const dates::Zone& fallback);

// One date argument: "yyyy-MM-dd" (when allowDay), a local "yyyy-MM-ddTHH:mm:ss" in zone, or a
// timestamp with "Z" or a numeric offset. A day denotes its first instant in zone.
dates::Instant date(std::string_view value, const std::optional<dates::Zone>& zone, bool allowDay);

// UTC, whole seconds, "Z".
std::string timestamp(dates::Instant instant);

// "yyyy-MM-dd" in zone (the current zone when none is given).
std::string day(dates::Instant instant, const std::optional<dates::Zone>& zone = std::nullopt);

}  // namespace corvio::pim
