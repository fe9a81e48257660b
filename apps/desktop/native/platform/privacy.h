#pragma once
// Privacy permissions, code-signing entitlements and information-dictionary keys of the running
// program: what the platform grants, read at run time.
//
// A service is a short lower-case name; the constants below are the ones in use, and any other
// helper may name its own service with a new string. Status values are the platform's own numbers
// for that service (0 is always "not determined"); their meaning belongs to the caller.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/native_error.h"

namespace corvio::platform::privacy {

namespace service {
inline constexpr std::string_view kCalendarEvents = "calendar_events";
inline constexpr std::string_view kReminders = "reminders";
inline constexpr std::string_view kContacts = "contacts";
inline constexpr std::string_view kLocation = "location";
inline constexpr std::string_view kMusic = "music";
inline constexpr std::string_view kInputListening = "input_listening";
inline constexpr std::string_view kAccessibility = "accessibility";
}  // namespace service

inline constexpr std::int64_t kNotDetermined = 0;

// What the permission source is: an unreadable one (locked, damaged, missing its directory) is a
// platform error, NativeError with the store's domain and SQLite's code, never a default answer,
// since a default ("not determined", "no", nothing) would be reported as the platform's own.

// The current status of a service; kNotDetermined when nothing was ever decided.
std::int64_t status(std::string_view service);

// The completion of a permission request: granted, or an error the platform reported.
struct RequestOutcome {
  bool granted = false;
  std::optional<std::string> errorDomain;  // set together with errorCode when the request failed
  std::int64_t errorCode = 0;
};

// Asks the user for a service. The answer is the simulated user's (see SimulatedAnswer); a grant
// stores grantedStatus as the service's status, so the next run sees it; a decline or an error
// leaves the status as it was.
RequestOutcome request(std::string_view service, std::int64_t grantedStatus);

// request() in the form the stores' permission requests answer: completion gets granted, or the
// error of the request, a store that cannot be read included.
void requestAccess(std::string_view service, std::int64_t grantedStatus,
                   const std::function<void(bool granted, std::optional<NativeError> error)>& completion);

// Whether the running program's signature carries the entitlement with the boolean value true.
bool entitlement(std::string_view name);

// The information-dictionary value for key, or nothing when the key is absent.
std::optional<std::string> infoValue(std::string_view key);

// While a ReadSession lives on a thread, the reads above (status, entitlement, infoValue) on that
// thread share one connection to the permission source, made at the first of them, instead of
// making one each. A helper program holds one for its request, which often reads two of them.
class ReadSession {
public:
  ReadSession();
  ~ReadSession();
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;
};

// ---- Setting up the simulated platform (admin program and tests only) ----

enum class AnswerKind { grant, decline, error };

// How the simulated user answers the next requests for a service. A fresh platform grants.
struct SimulatedAnswer {
  AnswerKind kind = AnswerKind::grant;
  std::string errorDomain;   // kind == error only
  std::int64_t errorCode = 0;
};

void setStatus(std::string_view service, std::int64_t status);
SimulatedAnswer answer(std::string_view service);
void setAnswer(std::string_view service, const SimulatedAnswer& answer);
// The entitlement's value in the simulated signature: any JSON value, so that a false or a string
// value can be tried; only the boolean true counts. Nothing removes the key.
void setEntitlement(std::string_view name, const std::optional<json::Value>& value);
// Nothing removes the key.
void setInfoValue(std::string_view key, const std::optional<std::string>& value);

}  // namespace corvio::platform::privacy
