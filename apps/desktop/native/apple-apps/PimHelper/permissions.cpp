/*
 * Reads the calendar, reminders and contacts permissions, turns them into the words used in
 * replies, turns away a caller without full access, and asks for a permission on request. A
 * request runs through one of two ask functions, which collect what the completion delivers in an
 * Answer. The status is read again afterwards, so the reply shows the state the request led to. A
 * refusal is an ordinary reply with "granted" false, while a platform error is thrown.
 */
#include "apple-apps/PimHelper/permissions.h"

#include <optional>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/contacts_store.h"
#include "platform/privacy.h"

namespace corvio::pim {
namespace {

using platform::calendar::EntityType;
namespace contacts = platform::contacts;

// The switch has no default, so a compiler can warn when an enumerator has no word; a value
// outside the enumerators ends as "unknown".
std::string calendarWord(platform::calendar::AuthorizationStatus status) {
  using Status = platform::calendar::AuthorizationStatus;
  switch (status) {
    case Status::notDetermined: return "not_determined";
    case Status::restricted: return "restricted";
    case Status::denied: return "denied";
    case Status::fullAccess: return "full_access";
    case Status::writeOnly: return "write_only";
  }
  return "unknown";
}

// Contacts has a status type of its own: access reads "authorized" here, not "full_access", and
// "limited" has no calendar counterpart.
std::string contactsWord(contacts::AuthorizationStatus status) {
  using Status = contacts::AuthorizationStatus;
  switch (status) {
    case Status::notDetermined: return "not_determined";
    case Status::restricted: return "restricted";
    case Status::denied: return "denied";
    case Status::authorized: return "authorized";
    case Status::limited: return "limited";
  }
  return "unknown";
}

// What a permission request's completion delivered.
struct Answer {
  bool granted = false;
  std::optional<platform::NativeError> error;
};

Answer askCalendarStore(EntityType entity) {
  Answer answer;
  // The connection is opened as on the platform, where the request is made through one.
  auto store = platform::calendar::openCalendarStore();
  // The completion writes into a local by reference, so it must have run before this call returns;
  // a later one would write to a dead variable.
  platform::calendar::requestFullAccess(entity, [&](bool granted, std::optional<platform::NativeError> error) {
    answer.granted = granted;
    answer.error = std::move(error);
  });
  return answer;
}

Answer askContactsStore() {
  Answer answer;
  contacts::requestAccess([&](bool granted, std::optional<platform::NativeError> error) {
    answer.granted = granted;
    answer.error = std::move(error);
  });
  return answer;
}

}  // namespace

std::string authorization(EntityType entity) { return calendarWord(platform::calendar::authorizationStatus(entity)); }

void requireAccess(EntityType entity) {
  // Write-only access is turned away too: a write is verified by reading the item back, which
  // needs full access.
  if (platform::calendar::authorizationStatus(entity) == platform::calendar::AuthorizationStatus::fullAccess) return;
  protocol::reject("apple_apps_permission_required", std::string("Grant Corvio full ") +
                                                         (entity == EntityType::event ? "Calendar" : "Reminders") +
                                                         " access in macOS settings; Tarnwick permissions do not transfer.");
}

bool hasContactsNoteEntitlement() { return platform::privacy::entitlement("com.apple.developer.contacts.notes"); }

json::Value nativeStatus() {
  json::Value output{{"provider", "corvio_native"},
                     {"tarnwick_required", false},
                     {"calendar", authorization(EntityType::event)},
                     {"reminders", authorization(EntityType::reminder)},
                     {"contacts", contactsWord(contacts::authorizationStatus())},
                     {"contacts_notes_entitlement", hasContactsNoteEntitlement()},
                     {"calendar_invitation_support", kInvitationSupport},
                     {"eventkit_attendee_access", kAttendeeAccess}};
  return result(std::move(output));
}

json::Value requestPermission(const json::Value& arguments) {
  const std::string permission = required(arguments, "permission");
  Answer answer;
  if (permission == "calendar") {
    answer = askCalendarStore(EntityType::event);
  } else if (permission == "reminders") {
    answer = askCalendarStore(EntityType::reminder);
  } else if (permission == "contacts") {
    answer = askContactsStore();
  } else {
    protocol::reject("invalid_arguments", "permission must be calendar, reminders, or contacts.");
  }
  // Thrown before the status is read, so a failed request never yields an envelope.
  if (answer.error) throw *answer.error;
  json::Value envelope = nativeStatus();
  // The status members sit under "output", so the two additions go there and not at the envelope's
  // top level.
  envelope["output"]["requested_permission"] = permission;
  envelope["output"]["granted"] = answer.granted;
  return envelope;
}

}  // namespace corvio::pim
