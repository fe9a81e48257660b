#pragma once
// Setting up the calendar store's substitute beyond what the platform lets a program do: sources,
// calendars of every type, events with attendees and an organizer, defaults, fault injection, and
// a listing of everything stored. Used by corvio-platform and by tests, never by the helpers.
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::platform::calendar::admin {

std::vector<Source> sources();
// A new account with a fresh identifier.
Source addSource(const std::string& title);

// Stores the calendar as given (type, colour, read-only flag, entity types) in the source named
// by calendar.source.identifier, with a fresh identifier, and returns it.
Calendar addCalendar(Calendar calendar);
void setDefaultCalendar(EntityType entity, const std::optional<std::string>& identifier);

// Stores the event as given, attendees and organizer included, into any calendar (read-only ones
// too), with fresh identifiers; without an event identifier when withEventIdentifier is false.
Event addEvent(Event event, bool withEventIdentifier = true);
// Many events at once, in one transaction (for building large stores).
void addEvents(std::vector<Event> events);

// The large store of the benchmarks: count one-hour events in the default calendar for new events,
// one every kFillSpacing from kFillOrigin, every hundredth a weekly series of twelve, in one
// transaction.
inline constexpr Instant kFillOrigin = 1'262'304'000'000;  // 2010-01-01T00:00:00Z
inline constexpr Instant kFillSpacing = 8 * 3'600'000;     // eight hours
void fillEvents(std::int64_t count);

// Faults, kept in the store until cleared.
// A save or removal that fails: operation is one of save_event, remove_event, save_reminder,
// remove_reminder, save_calendar, remove_calendar. Nothing clears it.
void setWriteFault(const std::string& operation, const std::optional<NativeError>& error);
// Items read through the second and later connections of a process (the read-back after a write)
// see field changed to value. Fields: title, notes, location, url (strings), priority (integer),
// completed, all_day (booleans); for calendars only title. Nothing clears it.
void setReadBackFault(const std::optional<std::pair<std::string, json::Value>>& change);
// Events read through the second and later connections of a process are not found at all (the
// read-back after a write sees nothing).
void setReadBackMissingFault(bool missing);
// Removals of events, reminders and calendars report success and remove nothing.
void setRemoveIgnoredFault(bool ignored);
// Reminders fetches deliver no result at all.
void setRemindersFetchFault(bool deliverNothing);
void clearFaults();

// Everything stored: sources, calendars with defaults, events with their occurrence exceptions,
// reminders, faults.
json::Value listing();

bool isWriteOperation(const std::string& operation);

}  // namespace corvio::platform::calendar::admin
