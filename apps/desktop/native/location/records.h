#pragma once
// The library's JSON records and the reduction of a placemark to a coarse locality.
#include <chrono>
#include <optional>
#include <string>

#include "platform/geo_types.h"

namespace corvio::location {

enum class Permission { granted, undetermined, denied, restricted, unavailable };
enum class AccuracyAuthorization { full, reduced, unknown };

enum class UnavailableReason {
  permissionRequired, permissionDenied, permissionRestricted, locationServicesDisabled, notForeground,
  busy, cancelled, timeout, invalidFix, simulatedFix, locationError, geocodeTimeout, geocodeError,
  localityUnavailable, disposed
};

struct LocationStatus {
  Permission permission = Permission::unavailable;
  AccuracyAuthorization accuracy = AccuracyAuthorization::unknown;
};

struct Locality {
  std::optional<std::string> city, region, country, countryCode;
};

// The reason a request stops with when the permission is not (or no longer) granted.
UnavailableReason reasonFor(Permission permission);

// The answer when a record cannot be encoded, or when the work behind an answer failed.
inline constexpr const char* kFallbackAnswer = R"({"permission":"unavailable","accuracyAuthorization":"unknown"})";

// Compact JSON with sorted keys; the fallback literal when a record cannot be encoded.
std::string encodeJSON(const LocationStatus& status);
std::string encodeJSON(const LocationStatus& status, UnavailableReason reason);
std::string encodeJSON(const LocationStatus& status, const Locality& locality, double accuracyMeters,
                       std::chrono::system_clock::time_point observedAt);

// A name kept from a placemark string, or nothing.
std::optional<std::string> localityName(const std::optional<std::string>& text);
// A country code kept from a placemark string, or nothing.
std::optional<std::string> countryCode(const std::optional<std::string>& text);
// The placemark's locality, or nothing when it names no city, region or country.
std::optional<Locality> localityOf(const platform::Placemark& placemark);

}  // namespace corvio::location
