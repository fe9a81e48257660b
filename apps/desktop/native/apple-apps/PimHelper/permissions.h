#pragma once
// Platform permissions and capabilities of the helper: the status words, the access gate of the
// calendar and reminders tools, and the "status" and "request_permission" tools.
#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::pim {

// The status word of the calendar (event) or reminders (reminder) permission. Like every
// function here, raises NativeError when the permissions cannot be read.
std::string authorization(platform::calendar::EntityType entity);

// Returns when the permission is full access; otherwise rejects with
// "apple_apps_permission_required". Opens no store connection.
void requireAccess(platform::calendar::EntityType entity);

// Whether the helper's signature carries the contact-notes entitlement with the value true.
bool hasContactsNoteEntitlement();

// "status": the permission words and the helper's fixed facts.
json::Value nativeStatus();

// "request_permission": asks for "calendar", "reminders" or "contacts" and answers with the
// status read afterwards, plus "requested_permission" and "granted".
json::Value requestPermission(const json::Value& arguments);

}  // namespace corvio::pim
