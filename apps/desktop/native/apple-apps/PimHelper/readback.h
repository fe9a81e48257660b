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
// event identifiers are equal (two missing ones count as equal) or the calendar item identifiers
// are, and the starts lie less than half a second apart.
bool sameOccurrence(const calendar::Event& candidate, const std::optional<std::string>& eventIdentifier,
                    const std::string& calendarItemIdentifier, calendar::Instant start);

// Occurrences between start - 1 s and end + 1 s in the calendar with that identifier (all
// calendars when the store has none with it).
std::vector<calendar::Event> occurrencesAround(calendar::CalendarStore& store, const std::string& calendarIdentifier,
                                               calendar::Instant start, calendar::Instant end);

// Event create or update: {"output": {"event": fresh row}, "verification": {..., "event_id"}}.
json::Value verifiedEventSave(const json::Value& expected, const calendar::Event& saved, const std::vector<std::string>& ignoring);

// Reminder create or update: the fresh reminder row, verified, "id", "completion_date" and the
// keys listed ignored.
json::Value verifiedReminderSave(const json::Value& expected, const calendar::Reminder& saved,
                                 std::vector<std::string> ignoring = {});

// Reminder list create or update: the fresh list's calendar row, compared with the saved list's.
json::Value verifiedListSave(const calendar::Calendar& saved);

}  // namespace corvio::pim
