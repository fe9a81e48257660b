/*
 * Serves calendars, reminder lists and their items from collections of item files. The constructor
 * gathers the collections and refreshes an index over them; range and list queries then take
 * candidate file names from that index, but build their results from the file itself, read and
 * parsed by load. Reading also notes the file's version and the values handed out. A save or
 * removal goes through loadForWrite, which compares the file with the noted version, and a save
 * writes just the fields that differ from the values handed out. Items therefore need to be read
 * and saved through the same store object.
 */
#include "platform/linux/vdir/vdir_calendar_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/dates.h"
#include "platform/linux/calendar_database.h"
#include "platform/linux/series.h"
#include "platform/linux/vdir/accounts.h"
#include "platform/linux/vdir/calendar_index.h"
#include "platform/linux/vdir/ical_document.h"
#include "platform/linux/vdir/ical_lines.h"
#include "platform/linux/vdir/item_files.h"

namespace corvio::platform::vdir {
namespace {

using namespace calendar;
namespace database = calendar::database;

// The three helpers are marked noreturn so that callers can dereference a lookup result right
// after the check that calls them.
[[noreturn]] void refuse(std::int64_t code, const std::string& detail) { throw NativeError(database::kEventKitDomain, code, detail); }
[[noreturn]] void itemNotFound() { throw NativeError(database::kStoreDomain, database::kItemNotFound, "item not in the store"); }
[[noreturn]] void unusable(const std::string& detail) { throw NativeError(kErrorDomain, kUnusableFile, detail); }


std::optional<Color> colorOf(const std::optional<std::string>& hex) {
  if (!hex) return std::nullopt;
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(hex->c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) return std::nullopt;
  return Color{r / 255.0, g / 255.0, b / 255.0, 1};
}

// The reverse of colorOf, without the alpha. Components are rounded, not truncated: 0.5 * 255 =
// 127.5 becomes 128, written 80.
std::optional<std::string> hexOf(const std::optional<Color>& color) {
  if (!color) return std::nullopt;
  auto component = [](double value) { return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
  // Seven characters and the terminator. The clamp in component keeps each value within two hex
  // digits, so the text fits exactly.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", component(color->red), component(color->green), component(color->blue));
  return text;
}

RootKind rootKind(EntityType entity) { return entity == EntityType::event ? RootKind::events : RootKind::tasks; }

Calendar calendarOf(const Collection& collection, const Account& account, RootKind kind) {
  Calendar calendar;
  calendar.identifier = collection.identifier;
  calendar.title = collection.title;
  calendar.allowsContentModifications = collection.writable;
  calendar.source = {account.identifier, account.title};
  calendar.type = CalendarType::calDAV;
  calendar.color = colorOf(collection.color);
  calendar.allowsEvents = kind == RootKind::events;
  calendar.allowsReminders = kind == RootKind::tasks;
  return calendar;
}

// An item identifier: its collection's identifier and its file name.
struct ItemName {
  std::string collection;
  std::string file;
};

// Splits at the last slash because a collection identifier has a slash of its own: "a/b/c.ics"
// becomes collection "a/b" and file "c.ics". Both halves must pass their format checks; whether
// the collection is known is left to the callers.
std::optional<ItemName> splitItemIdentifier(const std::string& identifier) {
  const std::size_t slash = identifier.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  ItemName name{identifier.substr(0, slash), identifier.substr(slash + 1)};
  if (!splitCollectionIdentifier(name.collection) || !isItemFileName(name.file)) return std::nullopt;
  return name;
}

// A loaded item file: what it held when read, parsed.
struct LoadedItem {
  Collection collection;
  Calendar calendar;
  std::string file;
  std::string identifier;
  ItemFile content;
  IcalDocument document;
};

class VdirCalendarStore final : public CalendarStore {
public:
  VdirCalendarStore() {
    for (const auto& account : accounts()) {
      // The index is created with the first account. With no accounts collections_ stays empty
      // too, so the queries have nothing to loop over and do not touch the null pointer.
      if (!index_) index_ = std::make_unique<CalendarIndex>();
      for (const auto kind : {RootKind::events, RootKind::tasks}) {
        for (const auto& collection : vdir::collections(account, kind)) {
          // Must come before any query: events and reminders see just the files the index lists.
          index_->refresh(collection);
          collections_.push_back({collection, calendarOf(collection, account, kind), kind});
        }
      }
    }
  }

  std::vector<Calendar> calendars(EntityType entity) override {
    std::vector<Calendar> result;
    for (const auto& known : collections_) {
      if (known.kind == rootKind(entity)) result.push_back(known.calendar);
    }
    return result;
  }

  std::optional<Calendar> calendar(const std::string& identifier) override {
    const Known* known = find(identifier);
    return known ? std::optional(known->calendar) : std::nullopt;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override { return defaultOf(RootKind::events); }
  std::optional<Calendar> defaultCalendarForNewReminders() override { return defaultOf(RootKind::tasks); }

  // Writes nothing. The identifier is left unset, and saveCalendar takes an empty identifier as
  // the request to create the collection.
  Calendar newCalendar(EntityType entity, const Source& source) override {
    Calendar calendar;
    calendar.source = source;
    calendar.type = CalendarType::calDAV;
    calendar.allowsEvents = entity == EntityType::event;
    calendar.allowsReminders = entity == EntityType::reminder;
    return calendar;
  }

  // Returns the series' master, not a particular occurrence, and remembers it as the baseline for
  // a later save. Unlike events and reminders, it lets a NativeError from reading the file reach
  // the caller.
  std::optional<Event> event(const std::string& eventIdentifier) override {
    auto loaded = load(eventIdentifier, RootKind::events);
    if (!loaded) return std::nullopt;
    auto series = loaded->document.eventSeries(clocks_);
    if (!series) return std::nullopt;
    return remember(identified(series->master, *loaded));
  }

  std::optional<CalendarItem> calendarItem(const std::string& identifier) override {
    const auto name = splitItemIdentifier(identifier);
    if (!name) return std::nullopt;
    const Known* known = find(name->collection);
    if (!known) return std::nullopt;
    // The collection's kind, not the file's content, decides how the item is read; load then
    // rejects a file whose content is of the other kind.
    if (known->kind == RootKind::events) {
      auto found = event(identifier);
      return found ? std::optional<CalendarItem>(std::move(*found)) : std::nullopt;
    }
    auto loaded = load(identifier, RootKind::tasks);
    if (!loaded) return std::nullopt;
    auto reminder = reminderOf(*loaded);
    return reminder ? std::optional<CalendarItem>(std::move(*reminder)) : std::nullopt;
  }

  // The index narrows the search to files that may meet the range, and addOccurrences tests each
  // occurrence's own times. Results are grouped by collection and file, not sorted by start.
  std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& wanted) override {
    std::vector<Event> found;
    for (const auto& known : collections_) {
      if (known.kind != RootKind::events || !isWanted(known.calendar, wanted)) continue;
      for (const auto& file : index_->eventFilesMeeting(known.collection.identifier, start, end)) {
        addOccurrences(known.collection.identifier + "/" + file, start, end, found);
      }
    }
    return found;
  }

  void reminders(const std::optional<std::vector<Calendar>>& lists,
                 const std::function<void(std::optional<std::vector<Reminder>>)>& completion) override {
    std::vector<Reminder> result;
    for (const auto& known : collections_) {
      if (known.kind != RootKind::tasks || !isWanted(known.calendar, lists)) continue;
      for (const auto& file : index_->files(known.collection.identifier, ItemKind::task)) {
        try {
          auto loaded = load(known.collection.identifier + "/" + file, RootKind::tasks);
          if (!loaded) continue;
          if (auto reminder = reminderOf(*loaded)) result.push_back(std::move(*reminder));
        } catch (const NativeError&) {
          continue;  // a file that went bad since it was indexed: not listed, left alone
        }
      }
    }
    // Called before reminders returns, on the caller's thread, with an empty list when nothing
    // matched.
    completion(std::move(result));
  }

  // An event without an identifier becomes a new file. Otherwise the change goes to the master, to
  // an override of one occurrence, or to a new series that takes over from the occurrence,
  // depending on the span and on whether the event repeats. The caller's event is updated to match
  // what was stored.
  void saveEvent(Event& event, Span span) override {
    const Known& target = writable(event.calendar.identifier, RootKind::events);
    // An event may end at the instant it starts; just an earlier end is refused.
    if (event.end < event.start) refuse(database::kDatesInverted, "end before start");
    if (event.calendarItemIdentifier.empty()) {
      createEvent(event, target);
      return;
    }
    LoadedItem item = loadForWrite(event.calendarItemIdentifier, RootKind::events);
    if (item.collection.identifier != target.collection.identifier) {
      throw NativeError(kErrorDomain, kUnusableFile, "moving an item to another calendar is not supported");
    }
    auto series = item.document.eventSeries(clocks_);
    if (!series) unusable("the file holds no event");
    const Event& master = series->master;
    // occurrenceDate names the occurrence being edited by its place in the series, which stays the
    // same when the edit moves event.start. Without one, the first occurrence is meant.
    const Instant occurrence = event.occurrenceDate.value_or(master.start);
    // Only fields the caller changed are passed on, so values in the file that the caller never
    // touched are not rewritten from its copy.
    const auto fields = changedFields(baseline(item.identifier, occurrence, *series), event);
    // A change to all future events from the first occurrence on covers the whole series, so the
    // master is edited in place. Splitting there would leave an old series with no occurrences.
    if (!master.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= master.start)) {
      item.document.updateMaster(event, fields, clocks_);
      write(item);
      event = identified(event, item);
      event.detached = false;
      event.occurrenceDate = event.start;
    } else if (span == Span::thisEvent) {
      item.document.updateOccurrence(occurrence, event, fields, clocks_);
      write(item);
      Event saved = identified(event, item);
      saved.detached = true;
      // Keeps the original slot even if the occurrence was moved: one moved from 09:00 to 11:00 is
      // still identified by 09:00, and the next save finds the same override.
      saved.occurrenceDate = occurrence;
      event = saved;
    } else {
      // Splits the series. With occurrences on the 1st, 8th, 15th and 22nd and an edit from the
      // 15th, the old file ends after the 8th and the edited event starts a series in a new file.
      // The event therefore comes back with a new UID and new identifiers.
      item.document.endSeriesBefore(occurrence, clocks_);
      write(item);
      event.detached = false;
      createEvent(event, target);
    }
    // The saved state becomes the baseline, so saving the same object again compares with what was
    // just written.
    remember(event);
  }

  // Chooses as saveEvent does: the file is deleted when the event does not repeat or when the
  // removal starts at the first occurrence. Otherwise the file stays, and the series either gets
  // an exclusion for one occurrence or ends before it.
  void removeEvent(const Event& event, Span span) override {
    LoadedItem item = loadForWrite(event.calendarItemIdentifier, RootKind::events);
    if (!item.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    auto series = item.document.eventSeries(clocks_);
    if (!series) unusable("the file holds no event");
    const Instant occurrence = event.occurrenceDate.value_or(series->master.start);
    if (!series->master.hasRecurrenceRules() || (span == Span::futureEvents && occurrence <= series->master.start)) {
      removeItemFile(item.collection.path, item.file, item.content.version);
      index_->forget(item.collection.identifier, item.file);
      return;
    }
    if (span == Span::thisEvent) {
      item.document.excludeOccurrence(occurrence, clocks_);
    } else {
      item.document.endSeriesBefore(occurrence, clocks_);
    }
    write(item);
  }

  void saveReminder(Reminder& reminder) override {
    const Known& target = writable(reminder.calendar.identifier, RootKind::tasks);
    // Keeps the flag and the date in agreement: an open task has no completion date, and a
    // completed one without a date gets the current time. A date the caller supplied is kept.
    if (!reminder.completed) {
      reminder.completionDate.reset();
    } else if (!reminder.completionDate) {
      reminder.completionDate = dates::now();
    }
    if (reminder.calendarItemIdentifier.empty()) {
      const std::string uid = database::newIdentifier();
      IcalDocument document = IcalDocument::create(ItemKind::task, uid);
      // Compared with a default Reminder, so fields still at their default are not written to the
      // new file.
      document.updateTask(reminder, changedFields(Reminder{}, reminder));
      const std::string file = generatedFileName(uid, ".ics");
      createFile(target, file, document);
      reminder.calendarItemIdentifier = target.collection.identifier + "/" + file;
      reminder.calendar = target.calendar;
      reminderBaselines_[reminder.calendarItemIdentifier] = reminder;
      return;
    }
    LoadedItem item = loadForWrite(reminder.calendarItemIdentifier, RootKind::tasks);
    if (item.collection.identifier != target.collection.identifier) {
      throw NativeError(kErrorDomain, kUnusableFile, "moving an item to another list is not supported");
    }
    const auto current = item.document.reminder();
    if (!current) unusable("the file holds no task");
    const auto found = reminderBaselines_.find(item.identifier);
    // If this store has not handed the reminder out before, the file's present content serves as
    // the baseline.
    const Reminder& before = found != reminderBaselines_.end() ? found->second : *current;
    item.document.updateTask(reminder, changedFields(before, reminder));
    write(item);
    reminder.calendar = target.calendar;
    // Assigned rather than emplaced, since the entry from the first read would otherwise stay and
    // the next save would compare with outdated values.
    reminderBaselines_[item.identifier] = reminder;
  }

  void removeReminder(const Reminder& reminder) override {
    LoadedItem item = loadForWrite(reminder.calendarItemIdentifier, RootKind::tasks);
    if (!item.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "list is read only");
    removeItemFile(item.collection.path, item.file, item.content.version);
    index_->forget(item.collection.identifier, item.file);
  }

  // An empty identifier creates a collection under the account named by the source, which must
  // have a root for that kind. A calendar that allows reminders becomes a task collection, any
  // other an event collection.
  void saveCalendar(Calendar& calendar) override {
    const RootKind kind = calendar.allowsReminders ? RootKind::tasks : RootKind::events;
    if (calendar.identifier.empty()) {
      const auto owner = account(calendar.source.identifier);
      if (!owner || !owner->root(kind)) refuse(database::kCalendarHasNoSource, "calendar has no source");
      const Collection made = createCollection(*owner, kind, calendar.title, hexOf(calendar.color));
      // Makes the new collection visible to lookups at once. Growing the vector can move its
      // elements, so pointers from find must not be kept across this call.
      collections_.push_back({made, calendarOf(made, *owner, kind), kind});
      calendar = collections_.back().calendar;
      return;
    }
    const Known* known = find(calendar.identifier);
    if (!known) itemNotFound();
    if (!known->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    retitleCollection(known->collection, calendar.title, hexOf(calendar.color));
  }

  void removeCalendar(const Calendar& calendar) override {
    const Known* known = find(calendar.identifier);
    if (!known) itemNotFound();
    if (!known->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    removeCollection(known->collection, known->kind);
    index_->forgetCollection(known->collection.identifier);
    // Comes last because known points into collections_ and is used until here. The comparison
    // uses the caller's identifier for the same reason: erasing shifts the elements under known.
    std::erase_if(collections_, [&](const Known& k) { return k.collection.identifier == calendar.identifier; });
  }

private:
  struct Known {
    Collection collection;
    Calendar calendar;
    RootKind kind;
  };

  // The pointer stays valid until saveCalendar adds a collection or removeCalendar erases one.
  const Known* find(const std::string& identifier) const {
    for (const auto& known : collections_) {
      if (known.collection.identifier == identifier) return &known;
    }
    return nullptr;
  }

  std::optional<Calendar> defaultOf(RootKind kind) {
    const auto identifier = defaultCollection(kind);
    const Known* known = identifier ? find(*identifier) : nullptr;
    // The configured default may name a collection this store does not hold or one of the other
    // kind; both give no default.
    return known && known->kind == kind ? std::optional(known->calendar) : std::nullopt;
  }

  static bool isWanted(const Calendar& calendar, const std::optional<std::vector<Calendar>>& wanted) {
    // No filter admits every calendar, while an empty list admits none.
    if (!wanted) return true;
    return std::any_of(wanted->begin(), wanted->end(), [&](const Calendar& c) { return c.identifier == calendar.identifier; });
  }

  // Checks in order that the calendar exists, holds this kind of item and can be written, so the
  // error tells the first condition that failed. The returned reference points into collections_.
  const Known& writable(const std::string& identifier, RootKind kind) {
    const Known* known = find(identifier);
    if (!known) refuse(database::kNoCalendar, "no calendar");
    if (known->kind != kind) {
      refuse(kind == RootKind::events ? database::kCalendarDoesNotAllowEvents : database::kCalendarDoesNotAllowReminders,
             "calendar does not allow this kind of item");
    }
    if (!known->calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    return *known;
  }

  // Reads the item's own file (never the index). The first version a connection reads is the one
  // its writes must find still in place.
  std::optional<LoadedItem> load(const std::string& identifier, RootKind kind) {
    const auto name = splitItemIdentifier(identifier);
    if (!name) return std::nullopt;
    const Known* known = find(name->collection);
    if (!known || known->kind != kind) return std::nullopt;
    auto content = readItemFile(known->collection.path, name->file);
    if (!content) return std::nullopt;
    auto document = IcalDocument::parse(content->content);
    const ItemKind wanted = kind == RootKind::events ? ItemKind::event : ItemKind::task;
    if (!document || document->kind() != wanted) return std::nullopt;
    // try_emplace leaves an earlier entry alone. If the file changes and a later query rereads it,
    // the first version still stands, and a save based on the older copy is still refused.
    readVersions_.try_emplace(identifier, content->version);
    const FileStat stat{content->version.device, content->version.inode, content->version.size, content->version.modifiedNanoseconds};
    // Brings the index up to date when the file differs from what was indexed. This has to precede
    // the return below, which moves the document away.
    if (index_->indexed(known->collection.identifier, name->file) != stat) {
      index_->record(known->collection.identifier, name->file, stat, &*document);
    }
    return LoadedItem{known->collection, known->calendar, name->file, identifier, std::move(*content), std::move(*document)};
  }

  // The item as it is now, which must be the version this connection read (when it read one)
  // and must not share its UID with another file of the collection.
  LoadedItem loadForWrite(const std::string& identifier, RootKind kind) {
    const auto name = splitItemIdentifier(identifier);
    if (!name || !find(name->collection)) itemNotFound();
    const Known& known = *find(name->collection);
    if (!known.calendar.allowsContentModifications) refuse(database::kCalendarReadOnly, "calendar is read only");
    const auto raw = readItemFile(known.collection.path, name->file);
    if (!raw) itemNotFound();
    const auto earlier = readVersions_.find(identifier);
    // An item this store has not read before has no entry and passes; the version found now then
    // counts as the one read.
    if (earlier != readVersions_.end() && earlier->second != raw->version) {
      throw NativeError(kErrorDomain, kChangedByAnotherProgram, "another program changed " + name->file + " since it was read");
    }
    auto loaded = load(identifier, kind);
    if (!loaded) unusable("not an item this store can change: " + name->file);
    // The item's own file is in the count, since load has just made sure it is indexed. One is
    // therefore the normal result.
    if (index_->filesWithUid(known.collection.identifier, loaded->document.uid()) > 1) {
      unusable("another file of the collection has the same UID: " + name->file);
    }
    // Carries on the version that was compared above, not the one from load's second read, so that
    // the replacement or removal names the state that was checked.
    loaded->content = *raw;
    return std::move(*loaded);
  }

  // Stores the version of the file it has just written; otherwise the store's next save of the
  // item would take its own write for another program's. If the replacement throws, the noted
  // version and the index stay as they were.
  void write(LoadedItem& item) {
    const std::string text = keepUnchangedLines(item.content.content, item.document.text());
    const FileVersion version = replaceItemFile(item.collection.path, item.file, item.content.version, text);
    readVersions_[item.identifier] = version;
    index_->record(item.collection.identifier, item.file, {version.device, version.inode, version.size, version.modifiedNanoseconds},
                  &item.document);
  }

  void createFile(const Known& target, const std::string& file, const IcalDocument& document) {
    const FileVersion version = createItemFile(target.collection.path, file, document.text());
    readVersions_[target.collection.identifier + "/" + file] = version;
    index_->record(target.collection.identifier, file, {version.device, version.inode, version.size, version.modifiedNanoseconds},
                  &document);
  }

  void createEvent(Event& event, const Known& target) {
    const std::string uid = database::newIdentifier();
    IcalDocument document = IcalDocument::create(ItemKind::event, uid);
    Event blank;
    blank.start = event.start + 1;  // every field differs, so all are written
    document.updateMaster(event, changedFields(blank, event), clocks_);
    const std::string file = generatedFileName(uid, ".ics");
    createFile(target, file, document);
    // The identifiers are set after the file exists, so if createFile throws, the event keeps
    // those it had.
    event.calendar = target.calendar;
    event.calendarItemIdentifier = target.collection.identifier + "/" + file;
    event.eventIdentifier = event.calendarItemIdentifier;
    event.externalIdentifier = uid;
    event.detached = false;
    event.occurrenceDate = event.start;
    remember(event);
  }

  // Adds what the parsed series does not take from the store: the calendar and the identifiers.
  // Occurrences of one file share the same identifier and are told apart by occurrenceDate.
  Event identified(Event event, const LoadedItem& item) const {
    event.calendar = item.calendar;
    event.calendarItemIdentifier = item.identifier;
    event.eventIdentifier = item.identifier;
    event.externalIdentifier = item.document.uid();
    return event;
  }

  std::optional<Reminder> reminderOf(const LoadedItem& item) {
    auto reminder = item.document.reminder();
    if (!reminder) return std::nullopt;
    reminder->calendar = item.calendar;
    reminder->calendarItemIdentifier = item.identifier;
    // As with file versions, the first reading stays the baseline until saveReminder replaces it.
    reminderBaselines_.try_emplace(item.identifier, *reminder);
    return reminder;
  }

  // What this connection handed out for the occurrence: a save changes only what differs from it.
  const Event& remember(const Event& event) {
    const auto key = std::pair(event.calendarItemIdentifier, event.occurrenceDate.value_or(event.start));
    return baselines_.insert_or_assign(key, event).first->second;
  }

  // Finds what the caller's copy started from: first the values handed out, then the file's own
  // override for that occurrence, and last the master shifted to the occurrence's start with its
  // end worked out anew.
  Event baseline(const std::string& identifier, Instant occurrence, const EventSeries& series) {
    if (auto found = baselines_.find({identifier, occurrence}); found != baselines_.end()) return found->second;
    for (const auto& detached : series.overrides) {
      if (detached.occurrenceDate == occurrence) return detached;
    }
    Event event = series.master;
    if (occurrence != event.start) {
      event.end = series::occurrenceEnd(series.master, occurrence, clocks_.of(series.master));
      event.start = occurrence;
      event.occurrenceDate = occurrence;
    }
    return event;
  }

  // Builds the list from three sources: starts from the repeat rule, extra starts, and overrides.
  // For a series on the 1st, 8th and 15th with the 8th excluded and the 15th moved to the 16th,
  // the rule contributes the 1st and the override the 16th.
  void addOccurrences(const std::string& identifier, Instant start, Instant end, std::vector<Event>& found) {
    std::optional<LoadedItem> item;
    std::optional<EventSeries> series;
    try {
      item = load(identifier, RootKind::events);
      if (item) series = item->document.eventSeries(clocks_);
    } catch (const NativeError&) {
      return;  // a file that went bad since it was indexed: not listed, left alone
    }
    if (!series) return;
    const Event master = identified(series->master, *item);
    std::set<Instant> replaced(series->excludedStarts.begin(), series->excludedStarts.end());
    // Overridden starts are suppressed like excluded ones, or the occurrence would be listed at
    // both its old and new time. The dereference relies on overrides carrying an occurrenceDate.
    for (const auto& detached : series->overrides) replaced.insert(*detached.occurrenceDate);
    ZoneClock& clock = clocks_.of(master);
    auto add = [&](Instant occurrenceStart) {
      if (replaced.count(occurrenceStart) > 0) return;
      Event occurrence = master;
      occurrence.start = occurrenceStart;
      occurrence.end = series::occurrenceEnd(master, occurrenceStart, clock);
      occurrence.occurrenceDate = occurrenceStart;
      // The expansion is given just the end of the range, so occurrences that are over before the
      // range starts are dropped here.
      if (series::overlaps(occurrence.start, occurrence.end, start, end)) found.push_back(remember(occurrence));
    };
    try {
      series::occurrenceStarts(master, clock, end, [&](Instant occurrenceStart) {
        add(occurrenceStart);
        return true;
      });
    } catch (const NativeError&) {
      add(master.start);  // a rule the expansion refuses: the series shows its first occurrence
    }
    for (const Instant extra : series->extraStarts) {
      // The master's own start is left to the expansion above, so it is not listed a second time.
      if (extra != master.start) add(extra);
    }
    for (const auto& detached : series->overrides) {
      Event occurrence = identified(detached, *item);
      // An override is tested by its own times, so one moved into the range is listed even if its
      // original slot lies outside.
      if (series::overlaps(occurrence.start, occurrence.end, start, end)) found.push_back(remember(occurrence));
    }
  }

  std::unique_ptr<CalendarIndex> index_;  // none without accounts: nothing to index
  series::ZoneClocks clocks_;
  std::vector<Known> collections_;
  // By item identifier: the version loadForWrite expects to find, set at the first read and
  // replaced after the store's own writes.
  std::map<std::string, FileVersion> readVersions_;
  // By item identifier and occurrence: the events as last handed out or saved, for changedFields
  // to compare with.
  std::map<std::pair<std::string, Instant>, Event> baselines_;
  std::map<std::string, Reminder> reminderBaselines_;
};

}  // namespace

bool isVdirIdentifier(const std::string& identifier) { return identifier.find('/') != std::string::npos; }

std::unique_ptr<CalendarStore> openVdirCalendarStore() { return std::make_unique<VdirCalendarStore>(); }

}  // namespace corvio::platform::vdir
