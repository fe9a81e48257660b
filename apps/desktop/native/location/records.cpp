/*
 * Turns statuses, reasons and localities into the JSON text of an answer, and cuts a placemark
 * down to the few strings an answer may carry. Each encodeJSON overload builds a record and passes
 * it through encoded, which substitutes the fallback when writing fails. On the way in, localityOf
 * filters the placemark's strings through localityName and countryCode, which drop an unsuitable
 * string whole instead of repairing or shortening it. Nothing here keeps state between calls.
 */
#include "location/records.h"

#include <array>
#include <cmath>
#include <ctime>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/json.h"

namespace corvio::location {
namespace {

// Counted in code points after trimming, not in bytes: 150 two-byte letters are kept, 151 letters
// of any width are not.
constexpr std::size_t kLongestName = 150;
constexpr std::size_t kLongestCode = 3;

// The names follow the declaration order of the enum, as in the two overloads below. An enumerator
// added without a name makes at() throw std::out_of_range, and one inserted out of order shifts
// the names after it.
const char* text(Permission permission) {
  constexpr std::array<const char*, 5> names{"granted", "undetermined", "denied", "restricted", "unavailable"};
  return names.at(static_cast<std::size_t>(permission));
}

const char* text(AccuracyAuthorization accuracy) {
  constexpr std::array<const char*, 3> names{"full", "reduced", "unknown"};
  return names.at(static_cast<std::size_t>(accuracy));
}

const char* text(UnavailableReason reason) {
  // Position carries the meaning: locationServicesDisabled is the fourth enumerator, index 3, and
  // so yields "location_services_disabled". Raise the array size together with the list, since a
  // size larger than the list leaves null pointers at the end.
  constexpr std::array<const char*, 15> names{
      "permission_required", "permission_denied", "permission_restricted", "location_services_disabled",
      "not_foreground", "busy", "cancelled", "timeout", "invalid_fix", "simulated_fix", "location_error",
      "geocode_timeout", "geocode_error", "locality_unavailable", "disposed"};
  return names.at(static_cast<std::size_t>(reason));
}

std::string encoded(const json::Value& record) { return json::tryWrite(record).value_or(kFallbackAnswer); }

json::Value statusRecord(const LocationStatus& status) {
  return {{"accuracyAuthorization", text(status.accuracy)}, {"permission", text(status.permission)}};
}

// ISO 8601 in UTC with milliseconds and "Z".
std::string isoMilliseconds(std::chrono::system_clock::time_point at) {
  auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Division truncates toward zero, so times before 1970 are shifted to round down, which keeps
  // the fraction within 0 to 999. For -1 ms this gives second -1 and fraction 999, printed as
  // 1969-12-31T23:59:59.999Z.
  std::time_t seconds = static_cast<std::time_t>(milliseconds >= 0 ? milliseconds / 1000 : (milliseconds - 999) / 1000);
  int fraction = static_cast<int>(milliseconds - static_cast<long long>(seconds) * 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 48> buffer{};
  std::size_t length = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  // Starts at the terminator strftime wrote, so the fraction joins the seconds directly.
  std::snprintf(buffer.data() + length, buffer.size() - length, ".%03dZ", fraction);
  return buffer.data();
}

// The code points of UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<std::vector<UChar32>> scalars(const std::string& text) {
  std::vector<UChar32> points;
  auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 point;
    U8_NEXT(text.data(), at, length, point);
    // One malformed sequence rejects the whole string, so later steps handle valid code points
    // only.
    if (point < 0) return std::nullopt;
    points.push_back(point);
  }
  return points;
}

bool isSpace(UChar32 point) { return u_isUWhiteSpace(point) != 0; }

}  // namespace

// granted would also reach the default branch, so a caller must have ruled it out first.
UnavailableReason reasonFor(Permission permission) {
  switch (permission) {
    case Permission::undetermined: return UnavailableReason::permissionRequired;
    case Permission::denied: return UnavailableReason::permissionDenied;
    case Permission::restricted: return UnavailableReason::permissionRestricted;
    default: return UnavailableReason::locationServicesDisabled;
  }
}

std::string encodeJSON(const LocationStatus& status) { return encoded(statusRecord(status)); }

std::string encodeJSON(const LocationStatus& status, UnavailableReason reason) {
  json::Value record = statusRecord(status);
  record["reason"] = text(reason);
  record["state"] = "unavailable";
  return encoded(record);
}

// The permission is written as granted whatever status.permission holds; status supplies only the
// accuracy. A missing locality member leaves its key out instead of writing null.
std::string encodeJSON(const LocationStatus& status, const Locality& locality, double accuracyMeters,
                       std::chrono::system_clock::time_point observedAt) {
  json::Value place = json::Value::object();
  if (locality.city) place["city"] = *locality.city;
  if (locality.region) place["region"] = *locality.region;
  if (locality.country) place["country"] = *locality.country;
  if (locality.countryCode) place["countryCode"] = *locality.countryCode;
  json::Value record{{"accuracyAuthorization", text(status.accuracy)}, {"accuracyMeters", accuracyMeters},
                     {"locality", place}, {"observedAt", isoMilliseconds(observedAt)}, {"permission", "granted"},
                     {"state", "available"}};
  return encoded(record);
}

std::optional<std::string> localityName(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto points = scalars(*text);
  if (!points) return std::nullopt;
  auto first = points->begin();
  auto last = points->end();
  while (first != last && isSpace(*first)) ++first;
  while (last != first && isSpace(*(last - 1))) --last;
  // Blank text has met in the middle by now, so first equals last. The limit applies to what is
  // left after trimming.
  if (first == last || static_cast<std::size_t>(last - first) > kLongestName) return std::nullopt;
  std::string kept;
  for (auto at = first; at != last; ++at) {
    // Tabs and newlines at the ends are already trimmed, so this catches those inside:
    // "\tBerlin\n" becomes "Berlin", while "Ber\tlin" gives nothing.
    if (u_charType(*at) == U_CONTROL_CHAR) return std::nullopt;
    std::array<char, U8_MAX_LENGTH> bytes{};
    int32_t length = 0;
    // The unchecked macro is enough because the point came out of a successful decode and needs at
    // most U8_MAX_LENGTH bytes.
    U8_APPEND_UNSAFE(bytes.data(), length, *at);
    kept.append(bytes.data(), static_cast<std::size_t>(length));
  }
  return kept;
}

// Keeps one to three ASCII letters in upper case: " de " becomes "DE", while "D1" and "DEUT" give
// nothing. Trimming covers ASCII white space only, so a no-break space fails the letter test.
std::optional<std::string> countryCode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::size_t first = text->find_first_not_of(" \t\n\r\v\f");
  if (first == std::string::npos) return std::nullopt;
  std::size_t last = text->find_last_not_of(" \t\n\r\v\f");
  std::string code = text->substr(first, last - first + 1);
  if (code.size() > kLongestCode) return std::nullopt;
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  return code;
}

std::optional<Locality> localityOf(const platform::Placemark& placemark) {
  Locality locality{localityName(placemark.locality), localityName(placemark.administrativeArea),
                    localityName(placemark.country), countryCode(placemark.isoCountryCode)};
  // A country code alone does not make a locality; it only accompanies one of the three names.
  if (!locality.city && !locality.region && !locality.country) return std::nullopt;
  return locality;
}

}  // namespace corvio::location
