#include "apple-apps/PimHelper/calendar_tool.h"

#include <algorithm>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/calendar_events.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/permissions.h"
#include "apple-apps/PimHelper/readback.h"
#include "apple-apps/PimHelper/selected_calendar.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

namespace calendar = platform::calendar;

// 4 x 366 days: any four calendar years fit.
constexpr dates::Instant kLongestRange = 126489600LL * 1000;
// More than most event rows take (some 520 bytes without notes or attendees). Room reserved and
// never written costs no memory; a longer listing grows as usual.
constexpr std::size_t kTypicalEventRowBytes = 1024;

json::Value calendarList(calendar::CalendarStore& store, const json::Value& arguments) {
  const json::Value* type = json::member(arguments, "calendar_type");
  // Any other calendar_type, or one that is not a string, lists the calendars that are not
  // birthday calendars.
  const bool birthdays = type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "birthday";
  json::Value rows = json::Value::array();
  for (const auto& found : store.calendars(calendar::EntityType::event)) {
    // Comparing the two flags keeps birthday calendars when they are asked for and the rest
    // otherwise, so one answer never mixes them.
    if ((found.type == calendar::CalendarType::birthday) == birthdays) rows.push_back(calendarRow(found));
  }
  return {{"calendars", std::move(rows)}};
}

// The calendars "calendar_ids" names, when it is an array of strings; otherwise all calendars.
std::optional<std::vector<calendar::Calendar>> listedCalendars(calendar::CalendarStore& store, const json::Value& arguments) {
  const json::Value* ids = json::member(arguments, "calendar_ids");
  if (ids == nullptr || !ids->is_array()) return std::nullopt;
  // A single element that is not a string makes the whole filter count as not given; the valid
  // ones are not used on their own.
  if (!std::all_of(ids->begin(), ids->end(), [](const json::Value& id) { return id.is_string(); })) return std::nullopt;
  // An empty array gets this far and yields an empty list, which differs from nullopt: no
  // calendars instead of all of them.
  std::vector<calendar::Calendar> calendars;
  for (const auto& id : *ids) calendars.push_back(selectedCalendar(store, id.get<std::string>(), calendar::EntityType::event));
  return calendars;
}

json::Value eventList(calendar::CalendarStore& store, const json::Value& arguments) {
  const dates::Zone current = dates::currentZone();
  const dates::Instant start = date(required(arguments, "start_date"), current, true);
  const dates::Instant end = date(required(arguments, "end_date"), current, true);
  if (end <= start || end - start > kLongestRange) {
    protocol::reject("invalid_date", "Query a positive event range of at most four years.");
  }
  const auto calendars = listedCalendars(store, arguments);
  if (calendars && calendars->empty()) return {{"events", json::Value::array()}};
  const std::vector<calendar::Event> events = store.events(start, end, calendars);
  // Sorting pointers keeps the events where they are: no buffer of whole events to fill and move.
  std::vector<const calendar::Event*> byStart;
  byStart.reserve(events.size());
  for (const auto& event : events) byStart.push_back(&event);
  std::stable_sort(byStart.begin(), byStart.end(), [](const auto* a, const auto* b) { return a->start < b->start; });
  // A month of rows is written as it is made: as trees, the rows were a fifth of the request's
  // work and the largest part of its memory.
  json::TextWriter writer;
  writer.reserve(byStart.size() * kTypicalEventRowBytes);
  writer.beginArray();
  for (const auto* event : byStart) writeEventRow(writer, *event);
  writer.endArray();
  return {{"events", json::writtenText(writer.take())}};
}

json::Value calendarInfo(calendar::CalendarStore& store, const json::Value& arguments) {
  const std::string type = required(arguments, "type");
  if (type == "calendars") return result(calendarList(store, arguments));
  if (type == "events") return result(eventList(store, arguments));
  protocol::reject("invalid_arguments", "type must be calendars or events.");
}

json::Value inspectInvitation(calendar::CalendarStore& store, const json::Value& arguments) {
  const calendar::Event event = selectedEvent(store, arguments);
  // calendar_id does not select anything here: the event was found by its ID, and this confirms
  // that it is still in the calendar the caller expects.
  if (required(arguments, "calendar_id") != event.calendar.identifier) {
    protocol::reject("apple_apps_target_changed", "The event no longer belongs to the reviewed calendar.");
  }
  json::Value ids = json::Value::array();
  // Empty and repeated identifiers are dropped and the order is kept, so the values A, B, A give a
  // list of A and B.
  for (const std::string& id : {event.calendarItemIdentifier, event.eventIdentifier.value_or(""), event.externalIdentifier}) {
    if (!id.empty() && std::find(ids.begin(), ids.end(), json::Value(id)) == ids.end()) ids.push_back(id);
  }
  // A detached occurrence counts as recurring even when it has no rules. Without an organizer the
  // last member is null, which keeps that case apart from false.
  return result({{"event", eventRow(event)},
                 {"scripting_ids", std::move(ids)},
                 {"calendar_type", static_cast<std::int64_t>(event.calendar.type)},
                 {"writable", event.calendar.allowsContentModifications},
                 {"recurring", event.hasRecurrenceRules() || event.detached},
                 {"organizer_is_current_user", event.organizer ? json::Value(event.organizer->isCurrentUser) : json::Value()}});
}

// The event of an update or delete, in a calendar that can still be changed.
calendar::Event modifiableEvent(calendar::CalendarStore& store, const json::Value& arguments) {
  // This tests the calendar the event is in now; applyCalendar later tests the one it will be
  // saved to.
  calendar::Event event = selectedEvent(store, arguments);
  if (!event.calendar.allowsContentModifications) {
    protocol::reject("apple_apps_target_read_only", "The original event calendar is read only.");
  }
  return event;
}

json::Value saveEvent(calendar::CalendarStore& store, const json::Value& arguments, bool create) {
  calendar::Event event = create ? calendar::Event{} : modifiableEvent(store, arguments);
  // Read before any edit, so an invalid span is rejected on a create too.
  const calendar::Span applied = span(arguments);
  // applyEvent edits the event in place, so the earlier state must be captured first.
  const json::Value before = create ? json::Value() : eventRow(event);
  applyEvent(event, arguments, create, store);
  const json::Value expected = eventRow(event);
  std::vector<std::string> ignoring = unchangedKeys(before, expected);
  // Identifiers are left out of the comparison because the store assigns them.
  ignoring.insert(ignoring.end(), {"id", "calendar_item_id"});
  // A detached occurrence keeps the series' rules, and a series continued from an occurrence has
  // its counted rule restated by the store for the occurrences left: rules the request did not
  // give are not compared.
  const bool continuedSeries = applied == calendar::Span::futureEvents && event.hasRecurrenceRules();
  if (!create && (applied == calendar::Span::thisEvent || continuedSeries) && json::member(arguments, "recurrence") == nullptr) {
    ignoring.push_back("recurrence");
  }
  // Argument checks belong above this call; from here on the store may have been changed.
  protocol::markDispatched();
  store.saveEvent(event, applied);
  return verifiedEventSave(expected, event, ignoring);
}

json::Value deleteEvent(calendar::CalendarStore& store, const json::Value& arguments) {
  const calendar::Event event = modifiableEvent(store, arguments);
  const calendar::Span applied = span(arguments);
  // Taken before the removal because the answer still describes the deleted event.
  const json::Value before = eventRow(event);
  protocol::markDispatched();
  store.removeEvent(event, applied);
  verifyEventRemoved(event);
  // The removal check receives the event but not the span, so coverage speaks only of the selected
  // occurrence even when later ones were removed with it.
  return result({{"deleted", true}, {"event", before}, {"span", spanName(applied)}}, true,
                {{"coverage", "selected_occurrence_absent"}, {"event_id", eventIdentifierOrItem(event)}});
}

}  // namespace

json::Value calendarTool(const json::Value& arguments, const std::string& tool) {
  // Converting needs neither calendar access nor the store.
  if (tool == "calendar_convert") return result(convertCalendar(arguments));
  // Comes before the tool name is examined, so without access an unknown tool gets the access
  // error.
  requireAccess(calendar::EntityType::event);
  auto store = calendar::openCalendarStore();
  if (tool == "calendar_invitation_inspect") return inspectInvitation(*store, arguments);
  if (tool == "calendar_info") return calendarInfo(*store, arguments);
  if (tool == "calendar_event_create") return saveEvent(*store, arguments, true);
  if (tool == "calendar_event_update") return saveEvent(*store, arguments, false);
  if (tool == "calendar_event_delete") return deleteEvent(*store, arguments);
  protocol::reject("apple_apps_unsupported", "Unknown Calendar operation.");
}

}  // namespace corvio::pim
