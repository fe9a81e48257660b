#include "apple-apps/PimHelper/permissions.h"

#include <optional>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/privacy.h"

namespace corvio::pim {
namespace {

using platform::calendar::EntityType;

constexpr std::int64_t kFullAccess = 3;
constexpr std::int64_t kContactsFullAccess = 3;

std::string calendarWord(std::int64_t status) {
  switch (status) {
    case 0: return "not_determined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "full_access";
    case 4: return "write_only";
    default: return "unknown";
  }
}

std::string contactsWord(std::int64_t status) {
  switch (status) {
    case 0: return "not_determined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "authorized";
    case 4: return "limited";
    default: return "unknown";
  }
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
  platform::calendar::requestFullAccess(entity, [&](bool granted, std::optional<platform::NativeError> error) {
    answer.granted = granted;
    answer.error = std::move(error);
  });
  return answer;
}

Answer askContactsStore() {
  const auto outcome = platform::privacy::request(platform::privacy::service::kContacts, kContactsFullAccess);
  Answer answer{outcome.granted, std::nullopt};
  if (outcome.errorDomain) answer.error.emplace(*outcome.errorDomain, outcome.errorCode);
  return answer;
}

}  // namespace

std::string authorization(EntityType entity) { return calendarWord(platform::calendar::authorizationStatus(entity)); }

void requireAccess(EntityType entity) {
  if (platform::calendar::authorizationStatus(entity) == kFullAccess) return;
  protocol::reject("apple_apps_permission_required", std::string("Grant Corvio full ") +
                                                         (entity == EntityType::event ? "Calendar" : "Reminders") +
                                                         " access in macOS settings; Tarnwick permissions do not transfer.");
}

bool hasContactsNoteEntitlement() { return platform::privacy::entitlement("com.apple.developer.contacts.notes"); }

json::Value nativeStatus() {
  const std::int64_t contacts = platform::privacy::status(platform::privacy::service::kContacts);
  json::Value output{{"provider", "corvio_native"},
                     {"tarnwick_required", false},
                     {"calendar", authorization(EntityType::event)},
                     {"reminders", authorization(EntityType::reminder)},
                     {"contacts", contactsWord(contacts)},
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
  if (answer.error) throw *answer.error;
  json::Value envelope = nativeStatus();
  envelope["output"]["requested_permission"] = permission;
  envelope["output"]["granted"] = answer.granted;
  return envelope;
}

}  // namespace corvio::pim
