/*
 * Stores calendars, events and occurrence exceptions in one SQLite file, with identifiers and row
 * links in columns and the remaining item fields as JSON text. A connection comes from open(),
 * which also seeds a fresh store; the other functions work on the connection they are handed.
 * Writing an event or an exception takes several statements: the row first, then its span in the
 * matching R*Tree under the same id. Neither writer opens a transaction, so a caller that needs
 * row and span to change together has to hold one. Reads go the other way, from columns and body
 * back to structs, with calendars joined in from a map keyed by row id.
 */
#include "platform/linux/calendar_database.h"

#include <cstdio>
#include <random>

#include "platform/linux/calendar_records.h"
#include "platform/linux/series.h"
#include "platform/platform_root.h"

namespace corvio::platform::calendar::database {
namespace {

constexpr int kSchemaVersion = 1;

// Series and detached occurrences each have an R*Tree over the time span they cover, so a window
// query visits only the items near the window, however many the store holds.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sources (
  id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS calendars (
  id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  writable INTEGER NOT NULL, source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
  type INTEGER NOT NULL, color TEXT, allows_events INTEGER NOT NULL, allows_reminders INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY, calendar_id INTEGER NOT NULL REFERENCES calendars(id) ON DELETE CASCADE,
  event_identifier TEXT, item_identifier TEXT NOT NULL UNIQUE, external_identifier TEXT NOT NULL,
  body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS events_by_event_identifier ON events(event_identifier);
CREATE VIRTUAL TABLE IF NOT EXISTS event_extent USING rtree(id, low, high);
CREATE TRIGGER IF NOT EXISTS event_extent_cleanup AFTER DELETE ON events
  BEGIN DELETE FROM event_extent WHERE id = old.id; END;
CREATE TABLE IF NOT EXISTS occurrences (
  id INTEGER PRIMARY KEY, event_id INTEGER NOT NULL REFERENCES events(id) ON DELETE CASCADE,
  original_start INTEGER NOT NULL, body TEXT, UNIQUE (event_id, original_start));
CREATE VIRTUAL TABLE IF NOT EXISTS occurrence_extent USING rtree(id, low, high);
CREATE TRIGGER IF NOT EXISTS occurrence_extent_cleanup AFTER DELETE ON occurrences
  BEGIN DELETE FROM occurrence_extent WHERE id = old.id; END;
CREATE TABLE IF NOT EXISTS reminders (
  id INTEGER PRIMARY KEY, calendar_id INTEGER NOT NULL REFERENCES calendars(id) ON DELETE CASCADE,
  item_identifier TEXT NOT NULL UNIQUE, body TEXT NOT NULL);
)sql";

// Returns the row id for use as a calendar's source_id. The id comes from the connection's last
// insert, so it has to be read before anything else is inserted.
std::int64_t insertSource(sqlite::Database& db, const std::string& title) {
  db.prepare("INSERT INTO sources (identifier, title) VALUES (?, ?)").bind(1, newIdentifier()).bind(2, title).run();
  return db.lastInsertRowId();
}

// The calendar takes either events or reminders, never both: events = true stores allows_events 1
// and allows_reminders 0. The result is the identifier, not the row id, because that is what the
// default-calendar entries in meta hold.
std::string insertCalendar(sqlite::Database& db, std::int64_t sourceRow, const std::string& title, bool events,
                           const Color& color) {
  const std::string identifier = newIdentifier();
  // The literal 1 (writable) and 0 (type) use up no parameter, so bind numbers run behind column
  // positions: source_id is the fourth column but parameter 3.
  db.prepare("INSERT INTO calendars (identifier, title, writable, source_id, type, color, allows_events, allows_reminders) "
             "VALUES (?, ?, 1, ?, 0, ?, ?, ?)")
      .bind(1, identifier)
      .bind(2, title)
      .bind(3, sourceRow)
      .bind(4, json::write(records::color(color)))
      .bind(5, std::int64_t{events ? 1 : 0})
      .bind(6, std::int64_t{events ? 0 : 1})
      .run();
  return identifier;
}

// A fresh account: one local source holding the default calendar and the default reminders list.
void seedFreshAccount(sqlite::Database& db) {
  // The check in open() ran outside this transaction, so it is repeated inside, together with the
  // inserts it guards. Otherwise two processes starting on an empty file could each add a source
  // and two calendars.
  db.transaction([&] {
    if (meta(db, "seeded")) return;  // another process got there first
    const std::int64_t source = insertSource(db, "On My Computer");
    setMeta(db, "default_event_calendar", insertCalendar(db, source, "Calendar", true, {0.2, 0.5, 0.9, 1}));
    setMeta(db, "default_reminder_calendar", insertCalendar(db, source, "Reminders", false, {1.0, 0.6, 0.0, 1}));
    // Only the presence of this entry is tested, not its value.
    setMeta(db, "seeded", "1");
  });
}

}  // namespace

// A store that is already seeded costs one lookup here and no transaction.
std::unique_ptr<sqlite::Database> open() {
  auto db = std::make_unique<sqlite::Database>(platformRoot() / "calendar.sqlite", kSchema, kSchemaVersion);
  if (!meta(*db, "seeded")) seedFreshAccount(*db);
  return db;
}

std::string newIdentifier() {
  static thread_local std::random_device device;
  // The distribution draws unsigned values because the standard does not allow character types as
  // its result type.
  std::uniform_int_distribution<unsigned> byte(0, 255);
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(device));
  // The low four bits stay random: 0xB7 becomes 0x07, then 0x47, so the third group of the text
  // starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The low six bits stay random: 0xF5 becomes 0x35, then 0xB5, so the fourth group starts with 8,
  // 9, A or B.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
  // 32 hex digits, 4 hyphens and the terminating zero.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

namespace {

// readCalendar picks these columns by position, so the two must change together. The text ends
// after the join so that callers can append their own WHERE or ORDER BY.
constexpr const char* kCalendarColumns =
    "SELECT c.id, c.identifier, c.title, c.writable, s.identifier, s.title, c.type, c.color, c.allows_events, "
    "c.allows_reminders FROM calendars c JOIN sources s ON s.id = c.source_id";

// The query must stand on a row, that is, its last step() returned true.
CalendarRow readCalendar(const sqlite::Statement& query) {
  CalendarRow row;
  row.rowId = query.integer(0);
  Calendar& calendar = row.calendar;
  calendar.identifier = query.text(1);
  calendar.title = query.text(2);
  calendar.allowsContentModifications = query.integer(3) != 0;
  calendar.source = {query.text(4), query.text(5)};
  calendar.type = static_cast<CalendarType>(query.integer(6));
  if (auto color = query.optionalText(7)) calendar.color = records::readColor(json::readAnyTopLevel(*color));
  calendar.allowsEvents = query.integer(8) != 0;
  calendar.allowsReminders = query.integer(9) != 0;
  return row;
}

}  // namespace

std::map<std::int64_t, Calendar> calendarsByRow(sqlite::Database& db) {
  std::map<std::int64_t, Calendar> calendars;
  auto query = db.prepare(std::string(kCalendarColumns) + " ORDER BY c.id");
  while (query.step()) {
    auto row = readCalendar(query);
    calendars.emplace(row.rowId, std::move(row.calendar));
  }
  return calendars;
}

// The identifier column is UNIQUE, so one step is enough; an unknown identifier gives nullopt.
std::optional<CalendarRow> calendarRow(sqlite::Database& db, const std::string& identifier) {
  auto query = db.prepare(std::string(kCalendarColumns) + " WHERE c.identifier = ?");
  query.bind(1, identifier);
  if (!query.step()) return std::nullopt;
  return readCalendar(query);
}

std::optional<std::string> meta(sqlite::Database& db, const std::string& name) {
  auto query = db.prepare("SELECT value FROM meta WHERE name = ?");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

// Passing nullopt deletes the entry, after which meta() gives nullopt too; an empty string is a
// value and is kept.
void setMeta(sqlite::Database& db, const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    db.prepare("INSERT OR REPLACE INTO meta (name, value) VALUES (?, ?)").bind(1, name).bind(2, *value).run();
  } else {
    db.prepare("DELETE FROM meta WHERE name = ?").bind(1, name).run();
  }
}

std::int64_t writeEvent(sqlite::Database& db, const EventRow& row) {
  const Event& event = row.event;
  const std::string body = json::write(records::eventBody(event));
  std::int64_t rowId = row.rowId;
  if (rowId == 0) {
    db.prepare("INSERT INTO events (calendar_id, event_identifier, item_identifier, external_identifier, body) "
               "VALUES (?, ?, ?, ?, ?)")
        .bind(1, row.calendarRowId)
        .bind(2, event.eventIdentifier)
        .bind(3, event.calendarItemIdentifier)
        .bind(4, event.externalIdentifier)
        .bind(5, body)
        .run();
    // Read before the event_extent insert below, which is another insert on the same connection.
    rowId = db.lastInsertRowId();
  } else {
    // An update keeps the row and its id, which occurrences refer to. Replacing the row would
    // delete it first, and the schema's ON DELETE CASCADE could take the series' exceptions with
    // it.
    db.prepare("UPDATE events SET calendar_id = ?, event_identifier = ?, item_identifier = ?, external_identifier = ?, "
               "body = ? WHERE id = ?")
        .bind(1, row.calendarRowId)
        .bind(2, event.eventIdentifier)
        .bind(3, event.calendarItemIdentifier)
        .bind(4, event.externalIdentifier)
        .bind(5, body)
        .bind(6, rowId)
        .run();
  }
  series::ZoneClocks clocks;
  const auto extent = series::seriesExtent(event, clocks.of(event));
  // OR REPLACE serves both paths, as a new row has no entry yet and an updated one does. An rtree
  // table keeps bounds as 32-bit floats, rounded outwards, so a search can return a series just
  // outside the window and exact times have to be compared afterwards.
  db.prepare("INSERT OR REPLACE INTO event_extent (id, low, high) VALUES (?, ?, ?)")
      .bind(1, rowId)
      .bind(2, extent.low)
      .bind(3, extent.high)
      .run();
  return rowId;
}

// Column positions follow kEventColumns. If the calendar's row id is not in the map,
// event.calendar keeps its default value and the row is still returned.
EventRow readEventRow(const sqlite::Statement& query, const std::map<std::int64_t, Calendar>& calendars) {
  EventRow row;
  row.rowId = query.integer(0);
  row.calendarRowId = query.integer(1);
  Event& event = row.event;
  event.eventIdentifier = query.optionalText(2);
  event.calendarItemIdentifier = query.text(3);
  event.externalIdentifier = query.text(4);
  row.body = query.text(5);
  records::readEventBody(row.body, event);
  if (auto found = calendars.find(row.calendarRowId); found != calendars.end()) event.calendar = found->second;
  // Not part of the stored body; it has to follow readEventBody, which sets start.
  event.occurrenceDate = event.start;
  return row;
}

namespace {

// The condition becomes part of the SQL text, so it must be a fixed fragment over alias e with
// exactly one placeholder; the value itself is bound. When several rows match, the lowest id wins.
std::optional<EventRow> eventRowWhere(sqlite::Database& db, const char* condition, const std::string& value) {
  auto query = db.prepare(std::string("SELECT ") + kEventColumns + " FROM events e WHERE " + condition + " ORDER BY e.id LIMIT 1");
  query.bind(1, value);
  if (!query.step()) return std::nullopt;
  return readEventRow(query, calendarsByRow(db));
}

}  // namespace

std::optional<EventRow> eventRowByItemIdentifier(sqlite::Database& db, const std::string& identifier) {
  return eventRowWhere(db, "e.item_identifier = ?", identifier);
}

// Unlike item_identifier, this column is neither unique nor required: duplicates resolve to the
// lowest row id, and rows holding NULL never match.
std::optional<EventRow> eventRowByEventIdentifier(sqlite::Database& db, const std::string& identifier) {
  return eventRowWhere(db, "e.event_identifier = ?", identifier);
}

// An exception is keyed by the start the series gave it, not by its present time. If the
// occurrence at 1000 is moved to 5000, its row keeps original_start 1000 while its extent covers
// the span from 5000, so a later change to the same occurrence finds the same row.
void writeOccurrence(sqlite::Database& db, std::int64_t eventRowId, Instant originalStart, const std::optional<Event>& detached) {
  db.prepare("INSERT INTO occurrences (event_id, original_start, body) VALUES (?, ?, ?) "
             "ON CONFLICT (event_id, original_start) DO UPDATE SET body = excluded.body")
      .bind(1, eventRowId)
      .bind(2, originalStart)
      .bind(3, detached ? std::optional<std::string>(json::write(records::eventBody(*detached))) : std::nullopt)
      .run();
  // The id is looked up because the upsert may have updated an existing row, and then the
  // connection's last insert id does not refer to it.
  auto query = db.prepare("SELECT id FROM occurrences WHERE event_id = ? AND original_start = ?");
  query.bind(1, eventRowId).bind(2, originalStart);
  query.step();
  const std::int64_t id = query.integer(0);
  if (detached) {
    const auto extent = series::eventExtent(*detached);
    db.prepare("INSERT OR REPLACE INTO occurrence_extent (id, low, high) VALUES (?, ?, ?)")
        .bind(1, id)
        .bind(2, extent.low)
        .bind(3, extent.high)
        .run();
  } else {
    // A removed occurrence covers no time, so any entry left from an earlier detached state goes.
    // Its row stays, with a NULL body, to record that this start is taken out of the series.
    db.prepare("DELETE FROM occurrence_extent WHERE id = ?").bind(1, id).run();
  }
}

}  // namespace corvio::platform::calendar::database
