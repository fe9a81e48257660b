#pragma once
// The platform's calendar store: calendars and reminder lists, events (repeating ones expanded
// into occurrences), reminders, and the calendar and reminders permissions.
//
// Items are plain values. A value read from one connection stays as it was read; writing it back
// through saveEvent/saveReminder/saveCalendar stores it and fills in identifiers it lacked. Every
// write commits at once; a failed write changes nothing and raises NativeError.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/native_error.h"

namespace corvio::platform::calendar {

// Milliseconds since 1970-01-01T00:00:00Z (the same unit as dates::Instant).
using Instant = std::int64_t;

enum class EntityType { event, reminder };

// The platform's calendar types, by their numbers.
enum class CalendarType : std::int64_t { local = 0, calDAV = 1, exchange = 2, subscription = 3, birthday = 4 };

struct Source {
  std::string identifier;
  std::string title;
  friend bool operator==(const Source&, const Source&) = default;
};

// sRGB components; values outside 0...1 are kept as given (callers clamp when they need to).
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

// A calendar of events or a reminder list.
struct Calendar {
  std::string identifier;  // empty until saved
  std::string title;
  bool allowsContentModifications = true;
  Source source;
  CalendarType type = CalendarType::local;
  std::optional<Color> color;
  bool allowsEvents = true;
  bool allowsReminders = false;
  bool allows(EntityType entity) const { return entity == EntityType::event ? allowsEvents : allowsReminders; }
};

enum class Frequency : std::int64_t { daily = 0, weekly = 1, monthly = 2, yearly = 3 };

// weekday 1 = Sunday ... 7 = Saturday; weekNumber 0 = every week, n = the n-th (negative: from
// the end) week of the period.
struct DayOfWeek {
  std::int64_t weekday = 1;
  std::int64_t weekNumber = 0;
  friend bool operator==(const DayOfWeek&, const DayOfWeek&) = default;
};

// Either an end instant (occurrenceCount 0) or an occurrence count.
struct RecurrenceEnd {
  std::optional<Instant> endDate;
  std::int64_t occurrenceCount = 0;
  friend bool operator==(const RecurrenceEnd&, const RecurrenceEnd&) = default;
};

struct RecurrenceRule {
  Frequency frequency = Frequency::daily;
  std::int64_t interval = 1;
  std::vector<DayOfWeek> daysOfTheWeek;
  std::vector<std::int64_t> daysOfTheMonth;
  std::vector<std::int64_t> monthsOfTheYear;
  std::vector<std::int64_t> weeksOfTheYear;
  std::vector<std::int64_t> daysOfTheYear;
  std::vector<std::int64_t> setPositions;
  std::optional<RecurrenceEnd> end;
  friend bool operator==(const RecurrenceRule&, const RecurrenceRule&) = default;
};

// Either an absolute instant or an offset in seconds from the item's start (negative = before).
struct Alarm {
  std::optional<Instant> absoluteDate;
  double relativeOffset = 0;
  friend bool operator==(const Alarm&, const Alarm&) = default;
};

// Participation status numbers: 0 unknown, 1 pending, 2 accepted, 3 declined, 4 tentative,
// 5 delegated, 6 completed, 7 in process.
struct Participant {
  std::string name;
  std::string url;
  std::int64_t participationStatus = 0;
  bool isCurrentUser = false;
  friend bool operator==(const Participant&, const Participant&) = default;
};

struct Event {
  std::optional<std::string> eventIdentifier;  // missing for an unsaved event (and a few stored ones)
  std::string calendarItemIdentifier;          // empty until saved
  std::string externalIdentifier;
  Calendar calendar;
  std::optional<std::string> title;
  Instant start = 0;
  Instant end = 0;
  bool allDay = false;
  std::optional<std::string> timeZone;  // IANA identifier; none: floating (the current zone)
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::vector<Alarm> alarms;
  std::vector<RecurrenceRule> recurrenceRules;  // of the series, for every occurrence of it
  std::vector<Participant> attendees;           // read only
  std::optional<Participant> organizer;         // read only
  bool detached = false;                        // an occurrence changed on its own
  // For an occurrence of a stored series: its original start, which selects it for saving and
  // removing with a span. Equal to start for stored events without rules.
  std::optional<Instant> occurrenceDate;
  bool hasRecurrenceRules() const { return !recurrenceRules.empty(); }
};

// Partial calendar date of a reminder's due or start date.
struct DateComponents {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<std::int64_t> second;
  std::optional<std::string> timeZone;
  friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

struct Reminder {
  std::string calendarItemIdentifier;  // empty until saved
  Calendar calendar;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  bool completed = false;
  std::optional<Instant> completionDate;  // set by the store when completed changes to true
  std::int64_t priority = 0;
  std::optional<DateComponents> dueDateComponents;
  std::optional<DateComponents> startDateComponents;
  std::vector<Alarm> alarms;
  std::vector<RecurrenceRule> recurrenceRules;
};

enum class Span { thisEvent, futureEvents };

using CalendarItem = std::variant<Event, Reminder>;

// Whether event is an occurrence of the item with those identifiers.
inline bool isOccurrenceOf(const Event& event, const std::string& calendarItemIdentifier,
                           const std::optional<std::string>& eventIdentifier) {
  return event.calendarItemIdentifier == calendarItemIdentifier || (eventIdentifier && event.eventIdentifier == eventIdentifier);
}

// One connection to the store. Each connection reads the stored state afresh: nothing is cached
// between connections.
class CalendarStore {
public:
  virtual ~CalendarStore() = default;

  virtual std::vector<Calendar> calendars(EntityType entity) = 0;
  virtual std::optional<Calendar> calendar(const std::string& identifier) = 0;
  virtual std::optional<Calendar> defaultCalendarForNewEvents() = 0;
  // The list for new reminders; its source is where new lists are made.
  virtual std::optional<Calendar> defaultCalendarForNewReminders() = 0;
  // An unsaved reminder list in source.
  virtual Calendar newCalendar(EntityType entity, const Source& source) = 0;

  // The event (for a series: its first occurrence) with that event identifier.
  virtual std::optional<Event> event(const std::string& eventIdentifier) = 0;
  // The event or reminder with that calendar item identifier.
  virtual std::optional<CalendarItem> calendarItem(const std::string& identifier) = 0;
  // Every occurrence overlapping [start, end) in those calendars (all calendars when none are
  // given), repeating events expanded, detached occurrences in place of the ones they replace.
  // Unordered.
  virtual std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) = 0;
  // What events() gives there of one item only: the occurrences whose calendar item identifier
  // or (when given) event identifier is the one asked for. A store that finds an item by its
  // identifiers answers without reading every other event of the span.
  virtual std::vector<Event> occurrencesOf(const std::string& calendarItemIdentifier,
                                           const std::optional<std::string>& eventIdentifier, Instant start, Instant end,
                                           const std::optional<std::vector<Calendar>>& calendars) {
    auto found = events(start, end, calendars);
    std::erase_if(found, [&](const Event& event) { return !isOccurrenceOf(event, calendarItemIdentifier, eventIdentifier); });
    return found;
  }
  // All reminders of those lists (all lists when none are given), delivered once to completion;
  // nothing delivered means the store could not answer.
  virtual void reminders(const std::optional<std::vector<Calendar>>& lists,
                         const std::function<void(std::optional<std::vector<Reminder>>)>& completion) = 0;

  // thisEvent on an occurrence detaches it (or updates the detached one); futureEvents ends the
  // series before the occurrence and starts a new series from it (the whole series when it is
  // the first occurrence). Fills in the identifiers of a new event.
  virtual void saveEvent(Event& event, Span span) = 0;
  // thisEvent removes one occurrence; futureEvents that occurrence and all later ones.
  virtual void removeEvent(const Event& event, Span span) = 0;
  virtual void saveReminder(Reminder& reminder) = 0;
  virtual void removeReminder(const Reminder& reminder) = 0;
  virtual void saveCalendar(Calendar& calendar) = 0;
  // Removes the calendar with everything in it.
  virtual void removeCalendar(const Calendar& calendar) = 0;
};

// A new, independent connection.
std::unique_ptr<CalendarStore> openCalendarStore();

// The permission status of an entity type, in the platform's numbering; a newer platform may
// answer a number not named here.
enum class AuthorizationStatus : std::int64_t { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

// Read without a connection. Raises NativeError when the permission source cannot be read.
AuthorizationStatus authorizationStatus(EntityType entity);

// Asks for full access; completion gets granted, or the error of the request. Called once.
void requestFullAccess(EntityType entity, const std::function<void(bool granted, std::optional<NativeError> error)>& completion);

}  // namespace corvio::platform::calendar
