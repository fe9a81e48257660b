// The calendar store's substitute: one SQLite file in the platform root. Each connection is its
// own SQLite connection; every write is one immediate transaction, so a write is either whole and
// visible to the next connection (of any process) or absent.
#include "platform/calendar_store.h"

#include <atomic>
#include <chrono>
#include <set>

#include "platform/linux/calendar_database.h"
#include "platform/linux/calendar_records.h"
#include "platform/linux/local_calendar_store.h"
#include "platform/linux/series.h"
#include "platform/privacy.h"

namespace corvio::platform::calendar {
namespace {

using database::EventRow;

// Connections opened by this process so far: the read-back fault applies from the second on.
std::atomic<int> connectionsOpened{0};

Instant now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

[[noreturn]] void refuse(std::int64_t code, const char* detail) {
  throw NativeError(database::kEventKitDomain, code, detail);
}

[[noreturn]] void itemNotFound() { throw NativeError(database::kStoreDomain, database::kItemNotFound, "item not in the store"); }

std::string_view privacyService(EntityType entity) {
  return entity == EntityType::event ? privacy::service::kCalendarEvents : privacy::service::kReminders;
}

constexpr std::int64_t kFullAccess = 3;

class SqliteCalendarStore final : public CalendarStore {
public:
  SqliteCalendarStore() : db_(database::open()), connectionNumber_(++connectionsOpened) {
    if (connectionNumber_ >= 2) {
      readBackChange_ = database::fault(*db_, "read_back");
      readBackMissing_ = database::fault(*db_, "read_back_missing").has_value();
    }
  }

  std::vector<Calendar> calendars(EntityType entity) override {
    std::vector<Calendar> result;
    for (auto& [row, calendar] : database::calendarsByRow(*db_)) {
      if (calendar.allows(entity)) result.push_back(tampered(calendar));
    }
    return result;
  }

  std::optional<Calendar> calendar(const std::string& identifier) override {
    auto row = database::calendarRow(*db_, identifier);
    if (!row) return std::nullopt;
    return tampered(row->calendar);
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override { return defaultCalendar("default_event_calendar"); }
  std::optional<Calendar> defaultCalendarForNewReminders() override { return defaultCalendar("default_reminder_calendar"); }

  Calendar newCalendar(EntityType entity, const Source& source) override {
    Calendar calendar;
    calendar.source = source;
    calendar.allowsEvents = entity == EntityType::event;
    calendar.allowsReminders = entity == EntityType::reminder;
    return calendar;
  }

  std::optional<Event> event(const std::string& eventIdentifier) override {
    auto row = database::eventRowByEventIdentifier(*db_, eventIdentifier);
    if (!row) return std::nullopt;
    return tampered(std::move(row->event));
  }

  std::optional<CalendarItem> calendarItem(const std::string& identifier) override {
    if (auto row = database::eventRowByItemIdentifier(*db_, identifier)) return CalendarItem(tampered(std::move(row->event)));
    auto query = db_->prepare("SELECT calendar_id, item_identifier, body FROM reminders WHERE item_identifier = ?");
    query.bind(1, identifier);
    if (!query.step()) return std::nullopt;
    return CalendarItem(readReminder(query, database::calendarsByRow(*db_)));
  }

  std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    if (readBackMissing_) return {};
    std::optional<std::set<std::string>> wanted;
    if (calendars) {
      wanted.emplace();
      for (const auto& calendar : *calendars) wanted->insert(calendar.identifier);
    }
    const auto calendarRows = database::calendarsByRow(*db_);
    series::ZoneClocks clocks;
    std::vector<Event> found;
    addSeriesOccurrences(start, end, wanted, calendarRows, clocks, found);
    addDetachedOccurrences(start, end, wanted, calendarRows, found);
    return found;
  }

  void reminders(const std::optional<std::vector<Calendar>>& lists,
                 const std::function<void(std::optional<std::vector<Reminder>>)>& completion) override {
    if (database::fault(*db_, "reminders_fetch")) {
      completion(std::nullopt);
      return;
    }
    std::optional<std::set<std::string>> wanted;
    if (lists) {
      wanted.emplace();
      for (const auto& list : *lists) wanted->insert(list.identifier);
    }
    const auto calendarRows = database::calendarsByRow(*db_);
    std::vector<Reminder> result;
    auto query = db_->prepare("SELECT calendar_id, item_identifier, body FROM reminders ORDER BY id");
    while (query.step()) {
      Reminder reminder = readReminder(query, calendarRows);
      if (!wanted || wanted->count(reminder.calendar.identifier) > 0) result.push_back(std::move(reminder));
    }
    completion(std::move(result));
  }

  void saveEvent(Event& event, Span span) override {
    failIfFaulted("save_event");
    const auto calendarRow = writableCalendar(event.calendar.identifier, EntityType::event);
    if (event.end < event.start) refuse(database::kDatesInverted, "end before start");
    db_->transaction([&] {
      if (event.calendarItemIdentifier.empty()) {
        insertSeries(event, calendarRow);
        return;
      }
      auto stored = database::eventRowByItemIdentifier(*db_, event.calendarItemIdentifier);
      if (!stored) itemNotFound();
      const Instant occurrence = event.occurrenceDate.value_or(stored->event.start);
      if (!stored->event.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= stored->event.start)) {
        replaceSeries(*stored, event, calendarRow);
      } else if (span == Span::thisEvent) {
        detach(*stored, event, occurrence);
      } else {
        endSeriesBefore(*stored, occurrence);
        event.recurrenceRules = continuedRules(stored->event, event, occurrence);
        insertSeries(event, calendarRow);
      }
    });
  }

  void removeEvent(const Event& event, Span span) override {
    failIfFaulted("remove_event");
    if (removalIgnored()) return;
    db_->transaction([&] {
      auto stored = database::eventRowByItemIdentifier(*db_, event.calendarItemIdentifier);
      if (!stored) itemNotFound();
      if (!stored->event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
      const Instant occurrence = event.occurrenceDate.value_or(stored->event.start);
      if (!stored->event.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= stored->event.start)) {
        db_->prepare("DELETE FROM events WHERE id = ?").bind(1, stored->rowId).run();
      } else if (span == Span::thisEvent) {
        database::writeOccurrence(*db_, stored->rowId, occurrence, std::nullopt);
      } else {
        endSeriesBefore(*stored, occurrence);
      }
    });
  }

  void saveReminder(Reminder& reminder) override {
    failIfFaulted("save_reminder");
    const auto calendarRow = writableCalendar(reminder.calendar.identifier, EntityType::reminder);
    if (!reminder.completed) {
      reminder.completionDate.reset();
    } else if (!reminder.completionDate) {
      reminder.completionDate = now();
    }
    db_->transaction([&] {
      const std::string body = json::write(records::reminderBody(reminder));
      if (reminder.calendarItemIdentifier.empty()) {
        reminder.calendarItemIdentifier = database::newIdentifier();
        db_->prepare("INSERT INTO reminders (calendar_id, item_identifier, body) VALUES (?, ?, ?)")
            .bind(1, calendarRow.rowId)
            .bind(2, reminder.calendarItemIdentifier)
            .bind(3, body)
            .run();
        return;
      }
      db_->prepare("UPDATE reminders SET calendar_id = ?, body = ? WHERE item_identifier = ?")
          .bind(1, calendarRow.rowId)
          .bind(2, body)
          .bind(3, reminder.calendarItemIdentifier)
          .run();
      if (db_->changes() == 0) itemNotFound();
    });
    reminder.calendar = calendarRow.calendar;
  }

  void removeReminder(const Reminder& reminder) override {
    failIfFaulted("remove_reminder");
    if (removalIgnored()) return;
    db_->transaction([&] {
      db_->prepare("DELETE FROM reminders WHERE item_identifier = ?").bind(1, reminder.calendarItemIdentifier).run();
      if (db_->changes() == 0) itemNotFound();
    });
  }

  void saveCalendar(Calendar& calendar) override {
    failIfFaulted("save_calendar");
    db_->transaction([&] {
      const std::optional<std::string> color =
          calendar.color ? std::optional(json::write(records::color(calendar.color))) : std::nullopt;
      if (calendar.identifier.empty()) {
        auto source = db_->prepare("SELECT id FROM sources WHERE identifier = ?");
        source.bind(1, calendar.source.identifier);
        if (!source.step()) refuse(database::kCalendarHasNoSource, "calendar has no source");
        const std::string identifier = database::newIdentifier();
        db_->prepare("INSERT INTO calendars (identifier, title, writable, source_id, type, color, allows_events, "
                     "allows_reminders) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, identifier)
            .bind(2, calendar.title)
            .bind(3, std::int64_t{calendar.allowsContentModifications ? 1 : 0})
            .bind(4, source.integer(0))
            .bind(5, static_cast<std::int64_t>(calendar.type))
            .bind(6, color)
            .bind(7, std::int64_t{calendar.allowsEvents ? 1 : 0})
            .bind(8, std::int64_t{calendar.allowsReminders ? 1 : 0})
            .run();
        calendar.identifier = identifier;
        return;
      }
      auto stored = database::calendarRow(*db_, calendar.identifier);
      if (!stored) itemNotFound();
      if (!stored->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
      db_->prepare("UPDATE calendars SET title = ?, color = ? WHERE id = ?")
          .bind(1, calendar.title)
          .bind(2, color)
          .bind(3, stored->rowId)
          .run();
    });
  }

  void removeCalendar(const Calendar& calendar) override {
    failIfFaulted("remove_calendar");
    if (removalIgnored()) return;
    db_->transaction([&] {
      auto stored = database::calendarRow(*db_, calendar.identifier);
      if (!stored) itemNotFound();
      if (!stored->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
      db_->prepare("DELETE FROM calendars WHERE id = ?").bind(1, stored->rowId).run();
    });
  }

private:
  std::optional<Calendar> defaultCalendar(const char* name) {
    const auto identifier = database::meta(*db_, name);
    return identifier ? calendar(*identifier) : std::nullopt;
  }

  void failIfFaulted(const char* operation) {
    const auto fault = database::fault(*db_, operation);
    if (!fault) return;
    const auto domain = json::stringMember(*fault, "domain");
    const json::Value* code = json::member(*fault, "code");
    throw NativeError(domain.value_or(database::kStoreDomain), code ? json::integer(*code, INT64_MIN, INT64_MAX).value_or(0) : 0,
                      "injected fault");
  }

  // A store that acknowledges a removal it never made: what the read-back after a delete is for.
  bool removalIgnored() { return database::fault(*db_, "remove_ignored").has_value(); }

  database::CalendarRow writableCalendar(const std::string& identifier, EntityType entity) {
    auto row = database::calendarRow(*db_, identifier);
    if (!row) refuse(database::kNoCalendar, "no calendar");
    if (!row->calendar.allows(entity)) {
      refuse(entity == EntityType::event ? database::kCalendarDoesNotAllowEvents : database::kCalendarDoesNotAllowReminders,
             "calendar does not allow this kind of item");
    }
    if (!row->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    return *row;
  }

  // A new series (or single event) with fresh identifiers, written back into event.
  void insertSeries(Event& event, const database::CalendarRow& calendarRow) {
    event.calendar = calendarRow.calendar;
    event.calendarItemIdentifier = database::newIdentifier();
    event.eventIdentifier = calendarRow.calendar.identifier + ":" + database::newIdentifier();
    event.externalIdentifier = database::newIdentifier();
    event.detached = false;
    event.occurrenceDate = event.start;
    database::writeEvent(*db_, EventRow{0, calendarRow.rowId, event});
  }

  // The whole series (or single event) takes the event's fields. Exceptions stay only while the
  // series keeps its start, since they are keyed by the original starts of its occurrences.
  void replaceSeries(const EventRow& stored, Event& event, const database::CalendarRow& calendarRow) {
    if (!stored.event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    Event replacement = event;
    replacement.calendar = calendarRow.calendar;
    replacement.eventIdentifier = stored.event.eventIdentifier;
    replacement.calendarItemIdentifier = stored.event.calendarItemIdentifier;
    replacement.externalIdentifier = stored.event.externalIdentifier;
    replacement.attendees = stored.event.attendees;
    replacement.organizer = stored.event.organizer;
    replacement.detached = false;
    replacement.occurrenceDate = replacement.start;
    database::writeEvent(*db_, EventRow{stored.rowId, calendarRow.rowId, replacement});
    if (replacement.start != stored.event.start || replacement.recurrenceRules != stored.event.recurrenceRules) {
      db_->prepare("DELETE FROM occurrences WHERE event_id = ?").bind(1, stored.rowId).run();
    }
    event = replacement;
  }

  // One occurrence changed on its own; it keeps the series' identifiers and rules.
  void detach(const EventRow& stored, Event& event, Instant occurrence) {
    if (!stored.event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    Event detached = event;
    detached.recurrenceRules = stored.event.recurrenceRules;
    detached.attendees = stored.event.attendees;
    detached.organizer = stored.event.organizer;
    database::writeOccurrence(*db_, stored.rowId, occurrence, detached);
    event.calendar = stored.event.calendar;
    event.eventIdentifier = stored.event.eventIdentifier;
    event.calendarItemIdentifier = stored.event.calendarItemIdentifier;
    event.externalIdentifier = stored.event.externalIdentifier;
    event.detached = true;
    event.occurrenceDate = occurrence;
  }

  // The series ends on the last second before the occurrence; its later exceptions go with it.
  void endSeriesBefore(const EventRow& stored, Instant occurrence) {
    if (!stored.event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    EventRow shortened = stored;
    shortened.event.recurrenceRules.front().end = RecurrenceEnd{occurrence - 1000, 0};
    database::writeEvent(*db_, shortened);
    db_->prepare("DELETE FROM occurrences WHERE event_id = ? AND original_start >= ?").bind(1, stored.rowId).bind(2, occurrence).run();
  }

  // A series continued from an occurrence with the same counted rule keeps only the occurrences
  // that remained, as the platform does.
  std::vector<RecurrenceRule> continuedRules(const Event& old, const Event& event, Instant occurrence) {
    std::vector<RecurrenceRule> rules = event.recurrenceRules;
    if (rules.size() != 1 || old.recurrenceRules.size() != 1 || rules.front() != old.recurrenceRules.front()) return rules;
    auto& end = rules.front().end;
    if (!end || end->occurrenceCount == 0) return rules;
    series::ZoneClocks clocks;
    std::int64_t before = 0;
    series::occurrenceStarts(old, clocks.of(old), occurrence - 1, [&](Instant) {
      ++before;
      return true;
    });
    end->occurrenceCount = std::max<std::int64_t>(1, end->occurrenceCount - before);
    return rules;
  }

  void addSeriesOccurrences(Instant start, Instant end, const std::optional<std::set<std::string>>& wanted,
                            const std::map<std::int64_t, Calendar>& calendarRows, series::ZoneClocks& clocks,
                            std::vector<Event>& found) {
    auto query = db_->prepare(std::string("SELECT ") + database::kEventColumns +
                              " FROM event_extent x JOIN events e ON e.id = x.id WHERE x.high >= ? AND x.low <= ?");
    query.bind(1, series::indexUnit(start)).bind(2, series::indexUnit(end));
    while (query.step()) {
      EventRow row = database::readEventRow(query, calendarRows);
      if (wanted && wanted->count(row.event.calendar.identifier) == 0) continue;
      const Event& master = row.event;
      if (!master.hasRecurrenceRules()) {
        if (series::overlaps(master.start, master.end, start, end)) found.push_back(tampered(master));
        continue;
      }
      const std::set<Instant> exceptions = exceptionStarts(row.rowId);
      ZoneClock& clock = clocks.of(master);
      series::occurrenceStarts(master, clock, end, [&](Instant occurrenceStart) {
        const Instant occurrenceEnd = series::occurrenceEnd(master, occurrenceStart, clock);
        if (exceptions.count(occurrenceStart) == 0 && series::overlaps(occurrenceStart, occurrenceEnd, start, end)) {
          Event occurrence = master;
          occurrence.start = occurrenceStart;
          occurrence.end = occurrenceEnd;
          occurrence.occurrenceDate = occurrenceStart;
          found.push_back(tampered(std::move(occurrence)));
        }
        return true;
      });
    }
  }

  void addDetachedOccurrences(Instant start, Instant end, const std::optional<std::set<std::string>>& wanted,
                              const std::map<std::int64_t, Calendar>& calendarRows, std::vector<Event>& found) {
    auto query = db_->prepare(std::string("SELECT ") + database::kEventColumns +
                              ", o.original_start, o.body FROM occurrence_extent x JOIN occurrences o ON o.id = x.id "
                              "JOIN events e ON e.id = o.event_id WHERE x.high >= ? AND x.low <= ? AND o.body IS NOT NULL");
    query.bind(1, series::indexUnit(start)).bind(2, series::indexUnit(end));
    while (query.step()) {
      Event occurrence = database::readEventRow(query, calendarRows).event;
      if (wanted && wanted->count(occurrence.calendar.identifier) == 0) continue;
      records::readEventBody(json::read(query.text(7)), occurrence);
      occurrence.detached = true;
      occurrence.occurrenceDate = query.integer(6);
      if (series::overlaps(occurrence.start, occurrence.end, start, end)) found.push_back(tampered(std::move(occurrence)));
    }
  }

  std::set<Instant> exceptionStarts(std::int64_t eventRowId) {
    std::set<Instant> starts;
    auto query = db_->prepare("SELECT original_start FROM occurrences WHERE event_id = ?");
    query.bind(1, eventRowId);
    while (query.step()) starts.insert(query.integer(0));
    return starts;
  }

  Reminder readReminder(const sqlite::Statement& query, const std::map<std::int64_t, Calendar>& calendarRows) {
    Reminder reminder;
    if (auto found = calendarRows.find(query.integer(0)); found != calendarRows.end()) reminder.calendar = found->second;
    reminder.calendarItemIdentifier = query.text(1);
    records::readReminderBody(json::read(query.text(2)), reminder);
    return tampered(std::move(reminder));
  }

  // The read-back fault: a changed field seen by later connections.
  template <typename Item>
  Item tampered(Item item) {
    if (!readBackChange_) return item;
    const auto field = json::stringMember(*readBackChange_, "field").value_or("");
    const json::Value* value = json::member(*readBackChange_, "value");
    if (value == nullptr) return item;
    if (field == "title") {
      if (value->is_string()) item.title = value->get<std::string>();
    }
    if constexpr (std::is_same_v<Item, Event>) {
      if (value->is_string() && field == "notes") item.notes = value->get<std::string>();
      if (value->is_string() && field == "location") item.location = value->get<std::string>();
      if (value->is_string() && field == "url") item.url = value->get<std::string>();
      if (value->is_boolean() && field == "all_day") item.allDay = value->get<bool>();
    }
    if constexpr (std::is_same_v<Item, Reminder>) {
      if (value->is_string() && field == "notes") item.notes = value->get<std::string>();
      if (value->is_boolean() && field == "completed") item.completed = value->get<bool>();
      if (auto priority = json::integer(*value, 0, 9); priority && field == "priority") item.priority = *priority;
    }
    return item;
  }

  std::unique_ptr<sqlite::Database> db_;
  int connectionNumber_;
  std::optional<json::Value> readBackChange_;
  bool readBackMissing_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> openLocalCalendarStore() { return std::make_unique<SqliteCalendarStore>(); }

std::int64_t authorizationStatus(EntityType entity) { return privacy::status(privacyService(entity)); }

void requestFullAccess(EntityType entity, const std::function<void(bool, std::optional<NativeError>)>& completion) {
  privacy::RequestOutcome outcome;
  try {
    outcome = privacy::request(privacyService(entity), kFullAccess);
  } catch (const NativeError& error) {
    completion(false, error);
    return;
  }
  if (outcome.errorDomain) {
    completion(false, NativeError(*outcome.errorDomain, outcome.errorCode));
    return;
  }
  completion(outcome.granted, std::nullopt);
}

}  // namespace corvio::platform::calendar
