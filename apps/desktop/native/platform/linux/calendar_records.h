#pragma once
// How the calendar store's substitute keeps item fields in its SQLite file: each item's fields
// are one JSON document (the "body" column), so the schema stays small and a row is always written
// whole.
#include <string_view>

#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::platform::calendar::records {

// Every field of the event but its identifiers and calendar.
json::Value eventBody(const Event& event);
// Fills the fields eventBody wrote from a body's JSON text; identifiers and calendar are left as
// they are. A text json::read refuses raises its error, and the event is then left partly read.
void readEventBody(std::string_view body, Event& event);

json::Value reminderBody(const Reminder& reminder);
void readReminderBody(const json::Value& body, Reminder& reminder);

json::Value color(const std::optional<Color>& color);
std::optional<Color> readColor(const json::Value& value);

json::Value participant(const Participant& participant);
Participant readParticipant(const json::Value& value);

}  // namespace corvio::platform::calendar::records
