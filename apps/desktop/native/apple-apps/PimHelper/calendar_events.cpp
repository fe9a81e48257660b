/*
 * Resolves a request to one stored event and applies the request's fields to an event in memory.
 * selectedEvent returns a copy; applyEvent edits the caller's event step by step and uses the
 * store only to look up a calendar. The order of the steps matters beyond the choice of error,
 * because applyRecurrence reads the zone that applyDates has set. A rejection part way can leave
 * the event half edited, so nothing may be saved unless applyEvent returns.
 */
#include "apple-apps/PimHelper/calendar_events.h"

#include <cstdlib>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/recurrence.h"
#include "apple-apps/PimHelper/selected_calendar.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

constexpr dates::Instant kSecond = 1000;
constexpr dates::Instant kHalfSecond = 500;
// Past the end of any day (23 to 25 hours long) from its start, and short of the day after.
constexpr dates::Instant kIntoNextDay = 30 * 3600 * kSecond;
constexpr std::size_t kDayLength = 10;

// An event without a zone, or with a name that namedZone cannot resolve, is read in the current
// zone rather than refused.
dates::Zone eventZone(const calendar::Event& event) {
  if (event.timeZone) {
    if (auto named = dates::namedZone(*event.timeZone)) return *named;
  }
  return dates::currentZone();
}

// Null means missing or of another type, so callers that use this treat a wrong type as not given.
// The pointer refers into arguments and must not outlive it.
const std::string* stringMember(const json::Value& arguments, const char* key) {
  const json::Value* member = json::member(arguments, key);
  return member != nullptr && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

// Length alone decides because callers pass text that date has already accepted: its day form has
// 10 characters and its timed forms at least 19.
bool isDayForm(const std::string& text) { return text.size() == kDayLength; }

// A scheme (RFC 3986: a letter, then letters, digits, "+", "-" or ".") and a colon, then no white
// space or control characters, as the platform's URL reader demands.
bool isAbsoluteUrl(const std::string& text) { return matches(text, R"([A-Za-z][A-Za-z0-9+.\-]*:[^\s\p{Cc}]*)"); }

// Settles the all-day mode first, since that decides which zone and date forms apply. The event is
// written only after every check here has passed.
void applyDates(calendar::Event& event, const json::Value& arguments, bool create) {
  const json::Value* allDayMember = json::member(arguments, "all_day");
  const bool allDay = allDayMember != nullptr && allDayMember->is_boolean() ? allDayMember->get<bool>() : (create ? false : event.allDay);
  const std::string* startText = stringMember(arguments, "start_date");
  const std::string* endText = stringMember(arguments, "end_date");
  // Missing dates are filled from the event further down, so without this a stored timed start
  // such as 09:30 could become the start of an all-day event.
  if (!create && allDay != event.allDay && (json::member(arguments, "start_date") == nullptr || json::member(arguments, "end_date") == nullptr)) {
    protocol::reject("invalid_arguments", "Switching all-day mode requires both start_date and end_date.");
  }
  if (allDay && json::member(arguments, "time_zone") != nullptr) {
    protocol::reject("invalid_arguments", "time_zone applies to timed events only.");
  }
  const dates::Zone zone = pim::zone(arguments, eventZone(event));
  // Days are days of the current zone, whatever zone the event had while it was timed.
  const dates::Zone dateZone = allDay ? dates::currentZone() : zone;
  // A timed event refuses a bare day here, because allDay is passed as allowDay. Timed text for an
  // all-day event gets through and is caught by the length check below.
  std::optional<dates::Instant> start = startText ? std::optional(date(*startText, dateZone, allDay)) : std::nullopt;
  std::optional<dates::Instant> end = endText ? std::optional(date(*endText, dateZone, allDay)) : std::nullopt;
  if (!create) {
    if (!start) start = event.start;
    if (!end) end = event.end;
  }
  // A new event that lacks a date also ends here. The end is exclusive, so a one-day event ends on
  // the following day and equal dates are refused.
  if (!start || !end || *end <= *start) protocol::reject("invalid_date", "end_date must be strictly later than start_date.");
  if (allDay && ((startText && !isDayForm(*startText)) || (endText && !isDayForm(*endText)))) {
    protocol::reject("invalid_date", "All-day events require YYYY-MM-DD dates with an exclusive end.");
  }
  event.allDay = allDay;
  // The zone actually used is stored, even when it was a fallback, so a timed event leaves here
  // with an explicit zone.
  event.timeZone = allDay ? std::nullopt : std::optional(zone.id());
  event.start = *start;
  event.end = *end;
}

void applyTexts(calendar::Event& event, const json::Value& arguments, bool create) {
  if (create || json::member(arguments, "title") != nullptr) event.title = required(arguments, "title");
  if (const std::string* location = stringMember(arguments, "location")) event.location = *location;
  if (const std::string* notes = stringMember(arguments, "notes")) event.notes = *notes;
  if (const std::string* url = stringMember(arguments, "url")) {
    // An empty string clears the URL, while a missing or non-string url leaves the stored one
    // alone.
    if (url->empty()) {
      event.url.reset();
    } else {
      if (!isAbsoluteUrl(*url)) protocol::reject("invalid_arguments", "url must be an absolute URL or empty.");
      event.url = *url;
    }
  }
}

void applyCalendar(calendar::Event& event, const json::Value& arguments, bool create, calendar::CalendarStore& store) {
  const json::Value* member = json::member(arguments, "calendar_id");
  // On an update this condition implies that member is not null, which the dereference below
  // relies on.
  if (create || member != nullptr) {
    // On update a calendar_id that is not a string names no calendar: refusing it keeps the event
    // from moving silently to the default calendar.
    if (!create && !member->is_string()) rejectUnavailableCalendar(calendar::EntityType::event);
    std::optional<std::string> id;
    if (member != nullptr && member->is_string()) id = member->get<std::string>();
    event.calendar = selectedCalendar(store, id, calendar::EntityType::event, true);
  }
  // Checked after the calendar is chosen, so it covers a newly named calendar as well as one that
  // an update keeps.
  if (!event.calendar.allowsContentModifications) protocol::reject("apple_apps_target_read_only", "This event is read only.");
}

void applyRecurrence(calendar::Event& event, const json::Value& arguments, bool create) {
  const json::Value* member = json::member(arguments, "recurrence");
  if (member == nullptr || !member->is_object()) return;
  const std::string* spanText = stringMember(arguments, "span");
  // An event without rules may gain one under any span. Once it has rules, a missing span is
  // refused here, although span() would read it as this_event.
  if (!create && event.hasRecurrenceRules() && (spanText == nullptr || *spanText != "future_events")) {
    protocol::reject("invalid_recurrence", "Changing a recurring series rule requires explicit span=future_events.");
  }
  event.recurrenceRules = recurrence(*member, eventZone(event), !create);
}

}  // namespace

calendar::Event selectedEvent(calendar::CalendarStore& store, const json::Value& arguments) {
  const std::string id = required(arguments, "event_id");
  std::optional<calendar::Event> event = store.event(id);
  if (!event) {
    protocol::reject("apple_apps_target_not_found", "The event ID is unavailable. Query current events before retrying.");
  }
  // A plain event needs no date, but one that is given is still checked against the event's start.
  if (!event->hasRecurrenceRules() && json::member(arguments, "occurrence_date") == nullptr) return *event;
  const std::string text = required(arguments, "occurrence_date");
  const dates::Zone zone = eventZone(*event);
  const dates::Instant instant = date(text, zone, true);
  const bool wholeDay = isDayForm(text);
  // The timed search reaches one second to either side, and the half-second test below narrows it:
  // a stored start 400 ms away matches, one 500 ms away does not.
  const dates::Instant from = wholeDay ? instant : instant - kSecond;
  // Stepping 30 hours on and taking that day's start gives the next midnight whatever the day's
  // length: 7 hours into the next day after a 23-hour day, 5 hours after a 25-hour one. Adding 24
  // hours would miss the boundary on both.
  const dates::Instant to = wholeDay ? date(day(instant + kIntoNextDay, zone), zone, true) : instant + kSecond;
  std::vector<calendar::Event> selected;
  for (auto& candidate : store.events(from, to, std::vector<calendar::Calendar>{event->calendar})) {
    const bool sameEvent = candidate.eventIdentifier == id || candidate.calendarItemIdentifier == event->calendarItemIdentifier;
    const bool sameStart = wholeDay ? day(candidate.start, zone) == text : std::llabs(candidate.start - instant) < kHalfSecond;
    if (sameEvent && sameStart) selected.push_back(std::move(candidate));
  }
  // No match and several matches are refused alike, so a caller never acts on a guessed
  // occurrence.
  if (selected.size() != 1) {
    protocol::reject("apple_apps_occurrence_not_unique", "occurrence_date must select exactly one event occurrence.");
  }
  return selected.front();
}

calendar::Span span(const json::Value& arguments) {
  const std::string* text = stringMember(arguments, "span");
  if (text == nullptr || *text == "this_event") return calendar::Span::thisEvent;
  if (*text == "future_events") return calendar::Span::futureEvents;
  protocol::reject("invalid_arguments", "Invalid event span.");
}

const char* spanName(calendar::Span span) { return span == calendar::Span::thisEvent ? "this_event" : "future_events"; }

void applyEvent(calendar::Event& event, const json::Value& arguments, bool create, calendar::CalendarStore& store) {
  // Refused before any field is touched, so even an empty attendees list stops the request.
  if (json::member(arguments, "attendees") != nullptr) {
    protocol::reject("apple_apps_unsupported", "EventKit cannot add attendees or send invitations. No event was saved.");
  }
  applyDates(event, arguments, create);
  applyTexts(event, arguments, create);
  applyCalendar(event, arguments, create, store);
  if (const json::Value* member = json::member(arguments, "alarms")) event.alarms = minuteAlarms(*member);
  applyRecurrence(event, arguments, create);
}

}  // namespace corvio::pim
