#pragma once
// The independent read-back after a write: a fresh store connection, the item looked up there,
// its row compared with the row expected before the save, and the verified success envelope.
// The caller has built the expected row, set dispatched and saved with immediate commit.
#include <string>
#include <vector>

#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

// Whether candidate is the occurrence of an event with these identifiers starting at start: the
// calendar item identifiers are equal, or both have an event identifier and those are, and the
// starts lie less than half a second apart. A missing event identifier identifies nothing: two
// events without one are not the same event.
bool sameOccurrence(const calendar::Event& candidate, const std::optional<std::string>& eventIdentifier,
                    const std::string& calendarItemIdentifier, calendar::Instant start);

// The occurrences of event's item (by either identifier) between its start - 1 s and its end + 1 s
// in its calendar (all calendars when the store has none with that identifier).
std::vector<calendar::Event> occurrencesAround(calendar::CalendarStore& store, const calendar::Event& event);

// Event delete: rejects with "apple_apps_verification_failed" unless a fresh connection shows the
// removed occurrence gone. An event that is gone as a whole is looked up by its calendar item
// identifier; an occurrence of a series that remains is looked for around its start.
void verifyEventRemoved(const calendar::Event& removed);

// Event create or update: {"output": {"event": fresh row}, "verification": {..., "event_id"}}.
json::Value verifiedEventSave(const json::Value& expected, const calendar::Event& saved, const std::vector<std::string>& ignoring);

// Reminder create or update: the fresh reminder row, verified, "id", "completion_date" and the
// keys listed ignored.
json::Value verifiedReminderSave(const json::Value& expected, const calendar::Reminder& saved,
                                 std::vector<std::string> ignoring = {});

// Reminder list create or update: the fresh list's calendar row, compared with the saved list's.
json::Value verifiedListSave(const calendar::Calendar& saved);

}  // namespace corvio::pim
