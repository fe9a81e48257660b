#pragma once
// The SQLite file behind the calendar store's substitute: schema, first-use state, and the row
// access shared by the store and its admin side.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/calendar_store.h"
#include "platform/json.h"
#include "platform/linux/sqlite_database.h"

namespace corvio::platform::calendar::database {

inline constexpr const char* kEventKitDomain = "EKErrorDomain";
// The platform's error numbers for the conditions the substitute refuses.
inline constexpr std::int64_t kNoCalendar = 1;
inline constexpr std::int64_t kDatesInverted = 4;
inline constexpr std::int64_t kCalendarReadOnly = 6;
inline constexpr std::int64_t kCalendarHasNoSource = 14;
inline constexpr std::int64_t kCalendarDoesNotAllowEvents = 22;
inline constexpr std::int64_t kCalendarDoesNotAllowReminders = 23;
// No platform number exists for an item that vanished between reading and writing.
inline constexpr const char* kStoreDomain = "CorvioCalendarStoreErrorDomain";
inline constexpr std::int64_t kItemNotFound = 1;

// A new connection to the store file of the platform root; creates the schema and the state of a
// fresh account (one local source, one default calendar, one default reminders list) on first use.
std::unique_ptr<sqlite::Database> open();

// A fresh random identifier (UUID form, upper-case).
std::string newIdentifier();

struct CalendarRow {
  std::int64_t rowId = 0;
  Calendar calendar;
};

// Every calendar, in the order they were made, keyed by row id.
std::map<std::int64_t, Calendar> calendarsByRow(sqlite::Database& db);
std::optional<CalendarRow> calendarRow(sqlite::Database& db, const std::string& identifier);

std::optional<std::string> meta(sqlite::Database& db, const std::string& name);
void setMeta(sqlite::Database& db, const std::string& name, const std::optional<std::string>& value);

// Event rows: a series (or single event) and its occurrence exceptions.
struct EventRow {
  std::int64_t rowId = 0;
  std::int64_t calendarRowId = 0;
  Event event;  // the series as stored: first occurrence, occurrenceDate = start
  // The stored text event's body was read from (readEventRow); a write ignores it and writes
  // event's own.
  std::string body = {};
};

// Inserts or replaces the series row (rowId 0: insert) and its index entry; returns the row id.
std::int64_t writeEvent(sqlite::Database& db, const EventRow& row);
std::optional<EventRow> eventRowByItemIdentifier(sqlite::Database& db, const std::string& identifier);
std::optional<EventRow> eventRowByEventIdentifier(sqlite::Database& db, const std::string& identifier);
// Reads the selected columns "id, calendar_id, event_identifier, item_identifier,
// external_identifier, body" of the current row.
EventRow readEventRow(const sqlite::Statement& query, const std::map<std::int64_t, Calendar>& calendars);
inline constexpr const char* kEventColumns = "e.id, e.calendar_id, e.event_identifier, e.item_identifier, e.external_identifier, e.body";

// Writes an exception of a series: removed (no body) or detached (body of the changed occurrence).
void writeOccurrence(sqlite::Database& db, std::int64_t eventRowId, Instant originalStart, const std::optional<Event>& detached);

}  // namespace corvio::platform::calendar::database
