// The calendar store's substitute: one SQLite file in the platform root. Each connection is its
// own SQLite connection; every write is one immediate transaction, so a write is either whole and
// visible to the next connection (of any process) or absent.
#include "platform/calendar_store.h"

#include <set>

#include "platform/dates.h"
#include "platform/linux/calendar_database.h"
#include "platform/linux/calendar_records.h"
#include "platform/linux/local_calendar_store.h"
#include "platform/linux/read_values.h"
#include "platform/linux/series.h"
#include "platform/privacy.h"

namespace corvio::platform::calendar {
namespace {

using database::EventRow;

// It does not return, so callers may use an optional right after the test that refuses when it is
// empty.
[[noreturn]] void refuse(std::int64_t code, const char* detail) {
  throw NativeError(database::kEventKitDomain, code, detail);
}

[[noreturn]] void itemNotFound() { throw NativeError(database::kStoreDomain, database::kItemNotFound, "item not in the store"); }

std::string_view privacyService(EntityType entity) {
  return entity == EntityType::event ? privacy::service::kCalendarEvents : privacy::service::kReminders;
}


// Pairs one connection with read_, the state of the items handed out through it. Reads add to
// read_, saves compare the caller's item with it to find what the caller changed, and a write to
// an item ends by forgetting that item.
class SqliteCalendarStore final : public CalendarStore {
public:
  SqliteCalendarStore() : db_(database::open()) {}

  std::vector<Calendar> calendars(EntityType entity) override {
    std::vector<Calendar> result;
    for (auto& [row, calendar] : database::calendarsByRow(*db_)) {
      if (calendar.allows(entity)) result.push_back(calendar);
    }
    return result;
  }

  std::optional<Calendar> calendar(const std::string& identifier) override {
    auto row = database::calendarRow(*db_, identifier);
    if (!row) return std::nullopt;
    return row->calendar;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override { return defaultCalendar("default_event_calendar"); }
  std::optional<Calendar> defaultCalendarForNewReminders() override { return defaultCalendar("default_reminder_calendar"); }

  // Nothing is stored yet. The identifier stays empty, and that is how saveCalendar tells a new
  // calendar from a stored one.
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
    // The body text is handed to read_ with the event, so that a later save can tell the caller's
    // changes from what was read.
    read_.series(row->event, std::move(row->body));
    // The event is part of the optional and no local of its own, so without the move the return
    // would copy it.
    return std::move(row->event);
  }

  std::optional<CalendarItem> calendarItem(const std::string& identifier) override {
    // Events are searched first; the reminders table is asked only when no event has the
    // identifier.
    if (auto row = database::eventRowByItemIdentifier(*db_, identifier)) {
      read_.series(row->event, std::move(row->body));
      return CalendarItem(std::move(row->event));
    }
    auto query = db_->prepare("SELECT calendar_id, item_identifier, body FROM reminders WHERE item_identifier = ?");
    query.bind(1, identifier);
    if (!query.step()) return std::nullopt;
    return CalendarItem(readReminder(query, database::calendarsByRow(*db_)));
  }

  std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    return occurrences(start, end, calendars, nullptr);
  }

  std::vector<Event> occurrencesOf(const std::string& calendarItemIdentifier, const std::optional<std::string>& eventIdentifier,
                                   Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    // The item only refers to the arguments, so it must not be kept beyond this call.
    const OnlyItem item{calendarItemIdentifier, eventIdentifier};
    return occurrences(start, end, calendars, &item);
  }

  void reminders(const std::optional<std::vector<Calendar>>& lists,
                 const std::function<void(std::optional<std::vector<Reminder>>)>& completion) override {
    // No lists at all means every reminder, while an empty vector gives an empty set that matches
    // none.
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
    // The completion runs before this method returns. The store over all sources depends on that:
    // it looks at the gathered list right after the call.
    completion(std::move(result));
  }

  // An event this connection read is saved as its current stored state with the properties the
  // caller changed since reading it; an event it did not read is saved as given.
  void saveEvent(Event& event, Span span) override {
    if (event.end < event.start) refuse(database::kDatesInverted, "end before start");
    // The work is done on a copy, so the caller's event stays as it was when the transaction
    // throws.
    Event saved = event;
    db_->transaction([&] {
      if (saved.calendarItemIdentifier.empty()) {
        insertSeries(saved, writableCalendar(saved.calendar.identifier, EntityType::event));
        return;
      }
      auto stored = database::eventRowByItemIdentifier(*db_, saved.calendarItemIdentifier);
      if (!stored) itemNotFound();
      // An event without an occurrence date stands for the first occurrence of its series.
      const Instant occurrence = saved.occurrenceDate.value_or(stored->event.start);
      series::ZoneClocks clocks;
      if (auto read = read_.event(saved, occurrence, clocks)) {
        // For example, the caller read title A and notes x, and another connection has since
        // stored notes y. If the caller set the title to B, the result has title B and notes y.
        saved = withChanges(storedOccurrence(*stored, occurrence, saved.detached, clocks), *read, saved);
        // The merge can join a newer stored start with the caller's end, so the first check does
        // not cover it. An event read as 10 to 11 and given the end 12, but meanwhile stored as 14
        // to 15, would come out as 14 to 12.
        if (saved.end < saved.start) refuse(database::kDatesInverted, "end before start");
      }
      const auto calendarRow = writableCalendar(saved.calendar.identifier, EntityType::event);
      // A single event is replaced whatever the span, and so is a series changed from its first
      // occurrence on. With a series that starts at 1000, an edit at 3000 detaches that occurrence
      // for thisEvent and splits the series there for futureEvents.
      if (!stored->event.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= stored->event.start)) {
        replaceSeries(*stored, saved, calendarRow);
      } else if (span == Span::thisEvent) {
        detach(*stored, saved, occurrence);
      } else {
        // The old series is shortened in the database only; stored still holds its original rules,
        // which continuedRules needs for its comparison and count. The rest becomes a new series
        // with identifiers of its own.
        endSeriesBefore(*stored, occurrence);
        saved.recurrenceRules = continuedRules(stored->event, saved, occurrence);
        insertSeries(saved, calendarRow);
      }
    });
    // The identifier is taken from event and not from saved, because a split has given saved a new
    // one. Once forgotten, the event is saved as given until it is read again.
    read_.forget(event.calendarItemIdentifier);
    event = std::move(saved);
  }

  void removeEvent(const Event& event, Span span) override {
    db_->transaction([&] {
      auto stored = database::eventRowByItemIdentifier(*db_, event.calendarItemIdentifier);
      if (!stored) itemNotFound();
      // The stored calendar decides, not the caller's copy, which may be out of date or altered.
      if (!stored->event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
      const Instant occurrence = event.occurrenceDate.value_or(stored->event.start);
      if (!stored->event.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= stored->event.start)) {
        db_->prepare("DELETE FROM events WHERE id = ?").bind(1, stored->rowId).run();
      } else if (span == Span::thisEvent) {
        // An exception without a body marks the occurrence as removed. The series row stays as it
        // is, and listings skip that start.
        database::writeOccurrence(*db_, stored->rowId, occurrence, std::nullopt);
      } else {
        endSeriesBefore(*stored, occurrence);
      }
    });
    read_.forget(event.calendarItemIdentifier);
  }

  // Like saveEvent: a reminder this connection read takes only the caller's changes.
  void saveReminder(Reminder& reminder) override {
    Reminder saved = reminder;
    db_->transaction([&] {
      if (!saved.calendarItemIdentifier.empty()) {
        const Reminder* read = read_.reminder(saved.calendarItemIdentifier);
        // Without a remembered state there is nothing to compare with, so the reminder is written
        // as given, and the UPDATE below finds out whether it still exists.
        if (read != nullptr) {
          auto current = storedReminder(saved.calendarItemIdentifier);
          if (!current) itemNotFound();
          saved = withChanges(std::move(*current), *read, saved);
        }
      }
      const auto calendarRow = writableCalendar(saved.calendar.identifier, EntityType::reminder);
      saved.calendar = calendarRow.calendar;
      // Keeps the rule that a completion date exists exactly when the reminder is completed.
      // Reopening drops the date; completing without one sets the current time, while a date
      // already there is kept. This must come before the body is written.
      if (!saved.completed) {
        saved.completionDate.reset();
      } else if (!saved.completionDate) {
        saved.completionDate = dates::now();
      }
      const std::string body = json::write(records::reminderBody(saved));
      if (saved.calendarItemIdentifier.empty()) {
        saved.calendarItemIdentifier = database::newIdentifier();
        db_->prepare("INSERT INTO reminders (calendar_id, item_identifier, body) VALUES (?, ?, ?)")
            .bind(1, calendarRow.rowId)
            .bind(2, saved.calendarItemIdentifier)
            .bind(3, body)
            .run();
        // This leaves only the transaction's function; the caller's reminder still gets its new
        // identifier below.
        return;
      }
      db_->prepare("UPDATE reminders SET calendar_id = ?, body = ? WHERE item_identifier = ?")
          .bind(1, calendarRow.rowId)
          .bind(2, body)
          .bind(3, saved.calendarItemIdentifier)
          .run();
      // The count belongs to the statement just run, so no other write may come between. Zero
      // means that no row has this identifier, and throwing here fails the transaction.
      if (db_->changes() == 0) itemNotFound();
    });
    read_.forget(saved.calendarItemIdentifier);
    reminder = std::move(saved);
  }

  void removeReminder(const Reminder& reminder) override {
    db_->transaction([&] {
      db_->prepare("DELETE FROM reminders WHERE item_identifier = ?").bind(1, reminder.calendarItemIdentifier).run();
      if (db_->changes() == 0) itemNotFound();
    });
    read_.forget(reminder.calendarItemIdentifier);
  }

  void saveCalendar(Calendar& calendar) override {
    db_->transaction([&] {
      const std::optional<std::string> color =
          calendar.color ? std::optional(json::write(records::color(calendar.color))) : std::nullopt;
      if (calendar.identifier.empty()) {
        auto source = db_->prepare("SELECT id FROM sources WHERE identifier = ?");
        source.bind(1, calendar.source.identifier);
        // The query must stay on its row until the INSERT below has taken the source's row id from
        // it.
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
      // Only title and colour can change after creation. Source, type and the kinds of item
      // allowed keep their stored values, whatever the caller's calendar says.
      db_->prepare("UPDATE calendars SET title = ?, color = ? WHERE id = ?")
          .bind(1, calendar.title)
          .bind(2, color)
          .bind(3, stored->rowId)
          .run();
    });
  }

  void removeCalendar(const Calendar& calendar) override {
    db_->transaction([&] {
      auto stored = database::calendarRow(*db_, calendar.identifier);
      if (!stored) itemNotFound();
      if (!stored->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
      db_->prepare("DELETE FROM calendars WHERE id = ?").bind(1, stored->rowId).run();
    });
  }

private:
  // The setting holds a calendar identifier, so the result is empty both when no default is set
  // and when the named calendar no longer exists.
  std::optional<Calendar> defaultCalendar(const char* name) {
    const auto identifier = database::meta(*db_, name);
    return identifier ? calendar(*identifier) : std::nullopt;
  }

  // The occurrence as stored now: its detached form when it has one, else the series' occurrence.
  Event storedOccurrence(const EventRow& stored, Instant occurrence, bool detached, series::ZoneClocks& clocks) {
    // A single event normally has no exceptions, so the query is spared unless the caller holds a
    // detached occurrence.
    if (detached || stored.event.hasRecurrenceRules()) {
      // Removed occurrences have no body and are left out here, so for them the series' own
      // occurrence is returned.
      auto query = db_->prepare("SELECT body FROM occurrences WHERE event_id = ? AND original_start = ? AND body IS NOT NULL");
      query.bind(1, stored.rowId).bind(2, occurrence);
      if (query.step()) {
        // The copy supplies the identifiers and the calendar, which the body does not hold; the
        // body then replaces the other item fields.
        Event found = stored.event;
        records::readEventBody(query.textView(0), found);
        found.detached = true;
        found.occurrenceDate = occurrence;
        return found;
      }
    }
    return occurrenceOf(stored.event, occurrence, clocks);
  }

  std::optional<Reminder> storedReminder(const std::string& identifier) {
    auto query = db_->prepare("SELECT calendar_id, item_identifier, body FROM reminders WHERE item_identifier = ?");
    query.bind(1, identifier);
    if (!query.step()) return std::nullopt;
    // Decoded without being remembered: saveReminder is still comparing with the state in read_,
    // and recording the current row would overwrite that.
    return decodeReminder(query, database::calendarsByRow(*db_));
  }

  // The checks run from the most basic to the most specific, so a read-only calendar of the wrong
  // kind is refused for its kind. The row returned is the stored one, and callers put its calendar
  // into the item they save.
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
    // The event identifier starts with that of the calendar, as in CAL:ID, while the item
    // identifier stands alone.
    event.eventIdentifier = calendarRow.calendar.identifier + ":" + database::newIdentifier();
    event.externalIdentifier = database::newIdentifier();
    // The event may come from an occurrence of an older series that was split, so the marks of
    // that occurrence are replaced by those of a series' first one.
    event.detached = false;
    event.occurrenceDate = event.start;
    database::writeEvent(*db_, EventRow{0, calendarRow.rowId, event});
  }

  // The whole series (or single event) takes the event's fields. Exceptions stay only while the
  // series keeps its start, since they are keyed by the original starts of its occurrences.
  void replaceSeries(const EventRow& stored, Event& event, const database::CalendarRow& calendarRow) {
    // The caller has checked only the calendar the event goes to. This checks the one it comes
    // from, so nothing can be moved out of a read-only calendar.
    if (!stored.event.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    Event replacement = event;
    replacement.calendar = calendarRow.calendar;
    replacement.eventIdentifier = stored.event.eventIdentifier;
    replacement.calendarItemIdentifier = stored.event.calendarItemIdentifier;
    replacement.externalIdentifier = stored.event.externalIdentifier;
    // Attendees and organizer are kept as stored; a caller's changes to them are not saved.
    replacement.attendees = stored.event.attendees;
    replacement.organizer = stored.event.organizer;
    replacement.detached = false;
    replacement.occurrenceDate = replacement.start;
    database::writeEvent(*db_, EventRow{stored.rowId, calendarRow.rowId, replacement});
    // A new rule drops the exceptions as well as a new start does, since it may no longer produce
    // the starts they are keyed by.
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
    // An exception row has no calendar of its own, so the occurrence stays in that of its series,
    // and the caller's event is set back to it.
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
    // Instants count milliseconds: for an occurrence at 10000 the series ends at 9000. The count
    // of 0 replaces a counted end, so the date alone limits the series. There must be a rule to
    // change, and callers come here only for a series that has one.
    shortened.event.recurrenceRules.front().end = RecurrenceEnd{occurrence - 1000, 0};
    database::writeEvent(*db_, shortened);
    // The exception of the occurrence itself is included, since that start no longer belongs to
    // this series.
    db_->prepare("DELETE FROM occurrences WHERE event_id = ? AND original_start >= ?").bind(1, stored.rowId).bind(2, occurrence).run();
  }

  // A series continued from an occurrence with the same counted rule keeps only the occurrences
  // that remained, as the platform does.
  std::vector<RecurrenceRule> continuedRules(const Event& old, const Event& event, Instant occurrence) {
    std::vector<RecurrenceRule> rules = event.recurrenceRules;
    // Only an unchanged single rule is adjusted. If the caller has edited it, its count is taken
    // as meant for the new series.
    if (rules.size() != 1 || old.recurrenceRules.size() != 1 || rules.front() != old.recurrenceRules.front()) return rules;
    auto& end = rules.front().end;
    if (!end || end->occurrenceCount == 0) return rules;
    series::ZoneClocks clocks;
    std::int64_t before = 0;
    // The limit lies one millisecond before the occurrence, so the occurrence itself is not
    // counted as past. With a count of 10 and three earlier starts, the new series gets 7.
    series::occurrenceStarts(old, clocks.of(old), occurrence - 1, [&](Instant) {
      ++before;
      return true;
    });
    // The count never drops below 1, because 0 would mean that the rule has no count.
    end->occurrenceCount = std::max<std::int64_t>(1, end->occurrenceCount - before);
    return rules;
  }

  // Narrows a window read to the rows of one item: its series row, found by either identifier,
  // and that row's detached occurrences.
  struct OnlyItem {
    const std::string& calendarItemIdentifier;
    const std::optional<std::string>& eventIdentifier;
  };
  static constexpr const char* kOnlyItemCondition = " AND (e.item_identifier = ? OR e.event_identifier = ?)";

  static void bindWindow(sqlite::Statement& query, Instant start, Instant end, const OnlyItem* item) {
    // The window is turned into the units of the index before it is compared. The item's two
    // values are numbered after it, so kOnlyItemCondition has to follow the window in the query
    // text.
    query.bind(1, series::indexUnit(start)).bind(2, series::indexUnit(end));
    // A missing event identifier binds NULL, which equals nothing.
    if (item != nullptr) query.bind(3, item->calendarItemIdentifier).bind(4, item->eventIdentifier);
  }

  std::vector<Event> occurrences(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars,
                                 const OnlyItem* item) {
    std::optional<std::set<std::string>> wanted;
    if (calendars) {
      wanted.emplace();
      for (const auto& calendar : *calendars) wanted->insert(calendar.identifier);
    }
    // All queries below see one state of the file. Otherwise a write between them could list an
    // occurrence twice, from its series and as detached, or not at all. The snapshot therefore
    // starts before the calendars are read.
    sqlite::ReadSnapshot snapshot(*db_);
    const auto calendarRows = database::calendarsByRow(*db_);
    series::ZoneClocks clocks;
    std::vector<Event> found;
    std::optional<sqlite::Statement> exceptions = exceptionQuery();
    addSeriesOccurrences(start, end, item, wanted, calendarRows, clocks, exceptions, found);
    // Detached occurrences come after those of the series, so the result is not sorted by time.
    if (exceptions) addDetachedOccurrences(start, end, item, wanted, calendarRows, found);
    return found;
  }

  // The query for a series' changed and removed occurrences, prepared once for all series of a
  // read; nothing when the store has no such occurrence at all, as most stores have not. The
  // detached occurrences' query is then skipped too: preparing it connects the occurrences'
  // R*Tree, which cost a month's listing some 300,000 instructions for nothing.
  std::optional<sqlite::Statement> exceptionQuery() {
    if (!db_->prepare("SELECT 1 FROM occurrences LIMIT 1").step()) return std::nullopt;
    // There is no test for a body here: removed and detached occurrences both suppress the one the
    // series would produce.
    return db_->prepare("SELECT original_start FROM occurrences WHERE event_id = ?");
  }

  void addSeriesOccurrences(Instant start, Instant end, const OnlyItem* item, const std::optional<std::set<std::string>>& wanted,
                            const std::map<std::int64_t, Calendar>& calendarRows, series::ZoneClocks& clocks,
                            std::optional<sqlite::Statement>& exceptionQuery, std::vector<Event>& found) {
    // The index only narrows the choice to rows whose whole extent touches the window; overlaps()
    // then decides for each occurrence by its exact times.
    auto query = db_->prepare(std::string("SELECT ") + database::kEventColumns +
                              " FROM event_extent x JOIN events e ON e.id = x.id WHERE x.high >= ? AND x.low <= ?" +
                              (item != nullptr ? kOnlyItemCondition : ""));
    bindWindow(query, start, end, item);
    while (query.step()) {
      EventRow row = database::readEventRow(query, calendarRows);
      if (wanted && wanted->count(row.event.calendar.identifier) == 0) continue;
      // The series is remembered once as a whole, and saveEvent later asks read_ for the single
      // occurrence it needs.
      read_.series(row.event, std::move(row.body));
      if (!row.event.hasRecurrenceRules()) {
        // The row is done with: a single event moves into the answer instead of being copied.
        if (series::overlaps(row.event.start, row.event.end, start, end)) found.push_back(std::move(row.event));
        continue;
      }
      const Event& master = row.event;
      const std::set<Instant> exceptions = exceptionStarts(exceptionQuery, row.rowId);
      ZoneClock& clock = clocks.of(master);
      // Only the end of the window limits the walk, so occurrences before the window are visited
      // too and dropped by overlaps().
      series::occurrenceStarts(master, clock, end, [&](Instant occurrenceStart) {
        const Instant occurrenceEnd = series::occurrenceEnd(master, occurrenceStart, clock);
        if (exceptions.count(occurrenceStart) == 0 && series::overlaps(occurrenceStart, occurrenceEnd, start, end)) {
          Event occurrence = master;
          occurrence.start = occurrenceStart;
          occurrence.end = occurrenceEnd;
          occurrence.occurrenceDate = occurrenceStart;
          found.push_back(std::move(occurrence));
        }
        return true;
      });
    }
  }

  void addDetachedOccurrences(Instant start, Instant end, const OnlyItem* item, const std::optional<std::set<std::string>>& wanted,
                              const std::map<std::int64_t, Calendar>& calendarRows, std::vector<Event>& found) {
    // The event columns take positions 0 to 5, so the original start is 6 and the detached body 7.
    // A change to kEventColumns shifts both.
    auto query = db_->prepare(std::string("SELECT ") + database::kEventColumns +
                              ", o.original_start, o.body FROM occurrence_extent x JOIN occurrences o ON o.id = x.id "
                              "JOIN events e ON e.id = o.event_id WHERE x.high >= ? AND x.low <= ? AND o.body IS NOT NULL" +
                              (item != nullptr ? kOnlyItemCondition : ""));
    bindWindow(query, start, end, item);
    while (query.step()) {
      Event occurrence = database::readEventRow(query, calendarRows).event;
      if (wanted && wanted->count(occurrence.calendar.identifier) == 0) continue;
      // The row was first read as its series, for the identifiers and the calendar; the
      // occurrence's own body now goes over it.
      records::readEventBody(query.textView(7), occurrence);
      occurrence.detached = true;
      // This is the start the series gave it, not the one it was moved to: an occurrence moved
      // from 3000 to 5000 has start 5000 and occurrence date 3000.
      occurrence.occurrenceDate = query.integer(6);
      if (!series::overlaps(occurrence.start, occurrence.end, start, end)) continue;
      // The text is copied because the view belongs to the query's current row and does not
      // survive the next step.
      read_.detached(occurrence, std::string(query.textView(7)));
      found.push_back(std::move(occurrence));
    }
  }

  static std::set<Instant> exceptionStarts(std::optional<sqlite::Statement>& query, std::int64_t eventRowId) {
    std::set<Instant> starts;
    if (!query) return starts;
    // The same statement serves one series after another, and SQLite refuses new bindings on a
    // statement that has been stepped and not reset.
    query->reset();
    query->bind(1, eventRowId);
    while (query->step()) starts.insert(query->integer(0));
    return starts;
  }

  static Reminder decodeReminder(const sqlite::Statement& query, const std::map<std::int64_t, Calendar>& calendarRows) {
    Reminder reminder;
    // When the calendar row is not in the map, the reminder keeps an empty calendar instead of
    // failing the read.
    if (auto found = calendarRows.find(query.integer(0)); found != calendarRows.end()) reminder.calendar = found->second;
    reminder.calendarItemIdentifier = query.text(1);
    records::readReminderBody(json::read(query.textView(2)), reminder);
    return reminder;
  }

  // A reminder handed out, remembered as read.
  Reminder readReminder(const sqlite::Statement& query, const std::map<std::int64_t, Calendar>& calendarRows) {
    Reminder reminder = decodeReminder(query, calendarRows);
    read_.reminder(reminder);
    return reminder;
  }

  std::unique_ptr<sqlite::Database> db_;
  // Belongs to this connection alone, so an item read through another store object is saved here
  // as given.
  ReadValues read_;
};

}  // namespace

std::unique_ptr<CalendarStore> openLocalCalendarStore() { return std::make_unique<SqliteCalendarStore>(); }

AuthorizationStatus authorizationStatus(EntityType entity) {
  // The number is cast without a table, so the enum's values must agree with the status numbers of
  // the privacy service.
  return static_cast<AuthorizationStatus>(privacy::status(privacyService(entity)));
}

void requestFullAccess(EntityType entity, const std::function<void(bool, std::optional<NativeError>)>& completion) {
  privacy::requestAccess(privacyService(entity), static_cast<std::int64_t>(AuthorizationStatus::fullAccess), completion);
}

}  // namespace corvio::platform::calendar
