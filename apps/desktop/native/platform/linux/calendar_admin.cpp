/*
 * Fills the simulated calendar store directly through its database, sets its faults, and dumps the
 * result as JSON. The writers open their own database handle and work inside a transaction. Rows
 * build on one another: a source must exist before a calendar can be added to it, and a calendar
 * before its events. Callers name the parent by identifier; the stored parent is looked up and
 * copied into the value being written. Faults take a separate path through the faults functions,
 * under one calendar group that the listing reads back.
 */
#include "platform/linux/calendar_admin.h"

#include <map>
#include <set>

#include "platform/linux/calendar_database.h"
#include "platform/linux/calendar_records.h"
#include "platform/linux/injected_faults.h"

namespace corvio::platform::calendar::admin {
namespace {

// The set is built on the first call, so it is ready even if another file's static initialization
// asks for it. setWriteFault does not consult it; a caller checks a name with isWriteOperation.
const std::set<std::string>& writeOperations() {
  static const std::set<std::string> kOperations{"save_event",    "remove_event",  "save_reminder",
                                                 "remove_reminder", "save_calendar", "remove_calendar"};
  return kOperations;
}

json::Value calendarDocument(const Calendar& calendar) {
  return {{"identifier", calendar.identifier},
          {"title", calendar.title},
          {"writable", calendar.allowsContentModifications},
          {"source", calendar.source.identifier},
          {"type", static_cast<std::int64_t>(calendar.type)},
          {"color", records::color(calendar.color)},
          {"events", calendar.allowsEvents},
          {"reminders", calendar.allowsReminders}};
}

}  // namespace

bool isWriteOperation(const std::string& operation) { return writeOperations().count(operation) > 0; }

std::vector<Source> sources() {
  auto db = database::open();
  std::vector<Source> result;
  // Ordering by row id keeps the listing stable from one call to the next.
  auto query = db->prepare("SELECT identifier, title FROM sources ORDER BY id");
  while (query.step()) result.push_back({query.text(0), query.text(1)});
  return result;
}

Source addSource(const std::string& title) {
  auto db = database::open();
  // The identifier is made before the insert so that the same value is stored and returned.
  Source source{database::newIdentifier(), title};
  db->transaction([&] { db->prepare("INSERT INTO sources (identifier, title) VALUES (?, ?)").bind(1, source.identifier).bind(2, title).run(); });
  return source;
}

// Takes the calendar by value: the copy receives its identifier and source title here and is then
// returned, and the caller's object stays as it was.
Calendar addCalendar(Calendar calendar) {
  auto db = database::open();
  db->transaction([&] {
    // This statement must stay on its row until the insert below is bound, because the source's
    // row id is read from it there.
    auto source = db->prepare("SELECT id, title FROM sources WHERE identifier = ?");
    source.bind(1, calendar.source.identifier);
    if (!source.step()) throw NativeError(database::kEventKitDomain, database::kCalendarHasNoSource, "no such source");
    // The stored title replaces whatever the caller put in the source; just the source's
    // identifier is taken from the input.
    calendar.source.title = source.text(1);
    calendar.identifier = database::newIdentifier();
    db->prepare("INSERT INTO calendars (identifier, title, writable, source_id, type, color, allows_events, allows_reminders) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, calendar.identifier)
        .bind(2, calendar.title)
        .bind(3, std::int64_t{calendar.allowsContentModifications ? 1 : 0})
        .bind(4, source.integer(0))
        .bind(5, static_cast<std::int64_t>(calendar.type))
        .bind(6, calendar.color ? std::optional(json::write(records::color(calendar.color))) : std::nullopt)
        .bind(7, std::int64_t{calendar.allowsEvents ? 1 : 0})
        .bind(8, std::int64_t{calendar.allowsReminders ? 1 : 0})
        .run();
  });
  return calendar;
}

// Any entity other than event selects the reminder default. The identifier is not compared with
// the stored calendars, and nullopt is handed on as it is. listing reads the same two keys.
void setDefaultCalendar(EntityType entity, const std::optional<std::string>& identifier) {
  auto db = database::open();
  db->transaction([&] {
    database::setMeta(*db, entity == EntityType::event ? "default_event_calendar" : "default_reminder_calendar", identifier);
  });
}

Event addEvent(Event event, bool withEventIdentifier) {
  auto db = database::open();
  db->transaction([&] {
    auto calendar = database::calendarRow(*db, event.calendar.identifier);
    if (!calendar) throw NativeError(database::kEventKitDomain, database::kNoCalendar, "no such calendar");
    // The caller need fill in just the calendar's identifier; the stored calendar replaces the
    // rest.
    event.calendar = calendar->calendar;
    event.calendarItemIdentifier = database::newIdentifier();
    // An event identifier is the calendar's identifier, a colon and a fresh identifier, the same
    // form that addEvents builds.
    event.eventIdentifier = withEventIdentifier ? std::optional(calendar->calendar.identifier + ":" + database::newIdentifier())
                                                : std::nullopt;
    event.externalIdentifier = database::newIdentifier();
    // The occurrence date is set to the event's own start, overwriting any value from the caller.
    event.occurrenceDate = event.start;
    database::writeEvent(*db, database::EventRow{0, calendar->rowId, event});
  });
  return event;
}

void addEvents(std::vector<Event> events) {
  auto db = database::open();
  db->transaction([&] {
    std::map<std::string, database::CalendarRow> calendars;
    for (Event& event : events) {
      // Indexing inserts an empty row for a calendar not met before, and its row id of 0 means
      // that it still has to be looked up. A thousand events in one calendar thus cost one lookup.
      // An unknown calendar throws out of the transaction that covers the whole batch.
      auto& calendar = calendars[event.calendar.identifier];
      if (calendar.rowId == 0) {
        auto row = database::calendarRow(*db, event.calendar.identifier);
        if (!row) throw NativeError(database::kEventKitDomain, database::kNoCalendar, "no such calendar");
        calendar = *row;
      }
      event.calendar = calendar.calendar;
      event.calendarItemIdentifier = database::newIdentifier();
      event.eventIdentifier = calendar.calendar.identifier + ":" + database::newIdentifier();
      event.externalIdentifier = database::newIdentifier();
      event.occurrenceDate = event.start;
      database::writeEvent(*db, database::EventRow{0, calendar.rowId, event});
    }
  });
}

// Needs a count of zero or more, since it is converted to an unsigned size for the reservation.
void fillEvents(std::int64_t count) {
  constexpr Instant kHour = 3'600'000;
  // A default calendar for new events must be set before this call, as the result is dereferenced
  // at once.
  const Calendar target = *openCalendarStore()->defaultCalendarForNewEvents();
  std::vector<Event> batch;
  batch.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    Event event;
    event.calendar = target;
    event.title = "Event " + std::to_string(i);
    // With eight hours between starts, event 3 begins 24 hours after the origin, at
    // 2010-01-02T00:00:00Z. That makes three events a day, at 00:00, 08:00 and 16:00 UTC.
    event.start = kFillOrigin + i * kFillSpacing;
    event.end = event.start + kHour;
    event.timeZone = "Europe/Berlin";
    // Index 0 counts too, so 250 events contain three series, at 0, 100 and 200.
    if (i % 100 == 0) {
      RecurrenceRule weekly;
      weekly.frequency = Frequency::weekly;
      weekly.end = RecurrenceEnd{std::nullopt, 12};
      event.recurrenceRules = {weekly};
    }
    batch.push_back(std::move(event));
  }
  addEvents(std::move(batch));
}

// Just the domain and code of the error are kept, not its message. Passing nullopt takes the fault
// for that operation away.
void setWriteFault(const std::string& operation, const std::optional<NativeError>& error) {
  faults::set(faults::kCalendar, operation,
              error ? std::optional<json::Value>({{"domain", error->domain()}, {"code", error->code()}}) : std::nullopt);
}

// The change is stored under the one name read_back whatever its field, with the field name inside
// the value.
void setReadBackFault(const std::optional<std::pair<std::string, json::Value>>& change) {
  faults::set(faults::kCalendar, "read_back",
              change ? std::optional<json::Value>({{"field", change->first}, {"value", change->second}}) : std::nullopt);
}

namespace {

// Switching a flag off passes nullopt instead of false, so an inactive fault is expressed by its
// absence.
void setFlag(const char* name, bool on) { faults::set(faults::kCalendar, name, on ? std::optional<json::Value>(true) : std::nullopt); }

}  // namespace

void setReadBackMissingFault(bool missing) { setFlag("read_back_missing", missing); }
void setRemoveIgnoredFault(bool ignored) { setFlag("remove_ignored", ignored); }
void setRemindersFetchFault(bool deliverNothing) { setFlag("reminders_fetch", deliverNothing); }
void clearFaults() { faults::clear(faults::kCalendar); }

json::Value listing() {
  auto db = database::open();
  json::Value document = json::Value::object();
  json::Value sourceList = json::Value::array();
  // sources() opens a database handle of its own; the other tables are read through db.
  for (const auto& source : sources()) sourceList.push_back({{"identifier", source.identifier}, {"title", source.title}});
  document["sources"] = sourceList;

  // Loaded once and passed to readEventRow below, which takes each event's calendar from it.
  const auto calendars = database::calendarsByRow(*db);
  json::Value calendarList = json::Value::array();
  for (const auto& [row, calendar] : calendars) calendarList.push_back(calendarDocument(calendar));
  document["calendars"] = calendarList;
  // A default that is not set appears as null, so both keys are present in every listing.
  auto metaValue = [&](const char* name) {
    const auto value = database::meta(*db, name);
    return value ? json::Value(*value) : json::Value();
  };
  document["default_event_calendar"] = metaValue("default_event_calendar");
  document["default_reminder_calendar"] = metaValue("default_reminder_calendar");

  json::Value events = json::Value::array();
  // The column list and readEventRow belong together: the reader depends on which columns are
  // selected, and the list expects the alias e.
  auto query = db->prepare(std::string("SELECT ") + database::kEventColumns + " FROM events e ORDER BY e.id");
  while (query.step()) {
    const auto row = database::readEventRow(query, calendars);
    json::Value entry = records::eventBody(row.event);
    entry["event_identifier"] = row.event.eventIdentifier ? json::Value(*row.event.eventIdentifier) : json::Value();
    entry["item_identifier"] = row.event.calendarItemIdentifier;
    entry["external_identifier"] = row.event.externalIdentifier;
    entry["calendar"] = row.event.calendar.identifier;
    json::Value exceptions = json::Value::array();
    auto occurrences = db->prepare("SELECT original_start, body FROM occurrences WHERE event_id = ? ORDER BY original_start");
    occurrences.bind(1, row.rowId);
    while (occurrences.step()) {
      // A null body marks a removed occurrence and gives detached null with removed true.
      // Otherwise the body holds the changed occurrence, which is parsed into detached, and
      // removed is false.
      const auto body = occurrences.optionalText(1);
      exceptions.push_back({{"original_start", occurrences.integer(0)},
                            {"detached", body ? json::read(*body) : json::Value()},
                            {"removed", !body.has_value()}});
    }
    entry["exceptions"] = exceptions;
    events.push_back(entry);
  }
  document["events"] = events;

  json::Value reminders = json::Value::array();
  // The inner join supplies the calendar's identifier; a reminder whose calendar row does not
  // exist would not be listed.
  auto reminderQuery = db->prepare("SELECT r.item_identifier, c.identifier, r.body FROM reminders r JOIN calendars c ON c.id = r.calendar_id ORDER BY r.id");
  while (reminderQuery.step()) {
    // The stored body is the base of the entry. The identifiers are set afterwards, so the values
    // from the columns win over equal keys in the body.
    json::Value entry = json::read(reminderQuery.text(2));
    entry["item_identifier"] = reminderQuery.text(0);
    entry["list"] = reminderQuery.text(1);
    reminders.push_back(entry);
  }
  document["reminders"] = reminders;

  json::Value faultList = json::Value::object();
  for (auto& [name, value] : faults::read(faults::kCalendar)) faultList[name] = std::move(value);
  document["faults"] = faultList;
  return document;
}

}  // namespace corvio::platform::calendar::admin
