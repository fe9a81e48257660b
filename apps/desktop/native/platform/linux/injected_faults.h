#pragma once
// Faults the substitute stores can be told to inject, for tests of the error paths. They live in
// a file of their own in the platform root, apart from every store, so a store of any kind can be
// wrapped in them; a root where no fault was ever set has no such file, and opening a store then
// costs no more than a look for it.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace corvio::platform::faults {

// Store names.
inline constexpr std::string_view kCalendar = "calendar";
inline constexpr std::string_view kContacts = "contacts";

// Every fault set for the store, by name; empty when none is.
std::map<std::string, json::Value> read(std::string_view store);
// Sets (or, with no value, clears) one fault.
void set(std::string_view store, std::string_view name, const std::optional<json::Value>& value);
void clear(std::string_view store);

}  // namespace corvio::platform::faults
