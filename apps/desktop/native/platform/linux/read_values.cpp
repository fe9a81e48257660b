/*
 * Remembers events and reminders as they were read and merges a caller's edits into what is stored
 * now. A save looks up the remembered item with event or reminder, then withChanges copies onto
 * the current item just those properties in which the wanted one differs from the read one. Events
 * are kept as body text and decoded at lookup, reminders as whole objects.
 */
#include "platform/linux/read_values.h"

#include "platform/linux/calendar_records.h"

namespace corvio::platform::calendar {
namespace {

// Sets current's member to wanted's when the caller changed it from what was read.
template <typename Item, typename Member>
void take(Item& current, const Item& read, const Item& wanted, Member Item::*member) {
  // If title was read as A, is now stored as B and the caller still has A, B stays; had the caller
  // set C, C would replace B.
  if (wanted.*member != read.*member) current.*member = wanted.*member;
}

// The properties of an event, besides its calendar, that a save compares with what was read. Each
// is held by an event's stored body, from which a remembered read is decoded again.
template <typename Visit>
void forEachComparedProperty(Visit visit) {
  visit(&Event::title);
  visit(&Event::start);
  visit(&Event::end);
  visit(&Event::allDay);
  visit(&Event::timeZone);
  visit(&Event::location);
  visit(&Event::notes);
  visit(&Event::url);
  visit(&Event::alarms);
  visit(&Event::recurrenceRules);
}

}  // namespace

Event ReadValues::decoded(const Read& read) {
  Event event;
  event.calendar.identifier = read.calendarIdentifier;
  records::readEventBody(read.body, event);
  return event;
}

void ReadValues::detached(const Event& occurrence, std::string body) {
  // An occurrence without an original date is filed under its own start. Reading the same one
  // again replaces the earlier entry.
  detached_.insert_or_assign({occurrence.calendarItemIdentifier, occurrence.occurrenceDate.value_or(occurrence.start)},
                             Read{occurrence.calendar.identifier, std::move(body)});
}

std::optional<Event> ReadValues::event(const Event& saved, Instant occurrence, series::ZoneClocks& clocks) const {
  // A detached occurrence that was not read as such falls through to its series, so it is compared
  // with what the series gives for that date.
  if (saved.detached) {
    const auto found = detached_.find({saved.calendarItemIdentifier, occurrence});
    if (found != detached_.end()) return decoded(found->second);
  }
  const auto found = series_.find(saved.calendarItemIdentifier);
  if (found == series_.end()) return std::nullopt;
  return occurrenceOf(decoded(found->second), occurrence, clocks);
}

const Reminder* ReadValues::reminder(const std::string& identifier) const {
  const auto found = reminders_.find(identifier);
  return found == reminders_.end() ? nullptr : &found->second;
}

void ReadValues::forget(const std::string& identifier) {
  series_.erase(identifier);
  reminders_.erase(identifier);
  // The key pairs the identifier with a date, so one item may have several entries here and the
  // whole map is scanned.
  std::erase_if(detached_, [&](const auto& entry) { return entry.first.first == identifier; });
}

Event occurrenceOf(const Event& series, Instant occurrence, series::ZoneClocks& clocks) {
  Event result = series;
  // The first occurrence keeps the stored end; a later one gets its end computed in the series'
  // zone.
  if (occurrence != series.start) {
    result.start = occurrence;
    result.end = series::occurrenceEnd(series, occurrence, clocks.of(series));
  }
  result.occurrenceDate = occurrence;
  return result;
}

Event withChanges(Event current, const Event& read, const Event& wanted) {
  // A decoded read carries only the calendar's identifier, so that alone is compared, but the
  // whole calendar is taken over.
  if (wanted.calendar.identifier != read.calendar.identifier) current.calendar = wanted.calendar;
  forEachComparedProperty([&](auto member) { take(current, read, wanted, member); });
  return current;
}

Reminder withChanges(Reminder current, const Reminder& read, const Reminder& wanted) {
  if (wanted.calendar.identifier != read.calendar.identifier) current.calendar = wanted.calendar;
  take(current, read, wanted, &Reminder::title);
  take(current, read, wanted, &Reminder::notes);
  // The completion date travels with the flag, so the two always come from the same side of the
  // merge.
  if (wanted.completed != read.completed) {
    current.completed = wanted.completed;
    current.completionDate = wanted.completionDate;
  }
  take(current, read, wanted, &Reminder::priority);
  take(current, read, wanted, &Reminder::dueDateComponents);
  take(current, read, wanted, &Reminder::startDateComponents);
  take(current, read, wanted, &Reminder::alarms);
  take(current, read, wanted, &Reminder::recurrenceRules);
  return current;
}

}  // namespace corvio::platform::calendar
