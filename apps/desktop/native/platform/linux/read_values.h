#pragma once
// What one connection of the calendar store handed out, as it was stored when read, so that a
// save through that connection writes only what its caller changed since: two programs changing
// different fields of one item at once then both keep their change.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/calendar_store.h"
#include "platform/linux/series.h"

namespace corvio::platform::calendar {

class ReadValues {
public:
  // A series (or single event) as stored; its occurrences are read from it.
  void series(const Event& stored) { series_.insert_or_assign(stored.calendarItemIdentifier, comparedPart(stored)); }
  // A detached occurrence, keyed by its original start.
  void detached(const Event& occurrence);
  void reminder(const Reminder& stored) { reminders_.insert_or_assign(stored.calendarItemIdentifier, stored); }

  // The occurrence starting originally at occurrence as this connection handed it out; nothing
  // when it did not read that item.
  std::optional<Event> event(const Event& saved, Instant occurrence, series::ZoneClocks& clocks) const;
  const Reminder* reminder(const std::string& identifier) const;

  // Forgets the item: what is stored now is no longer what was read.
  void forget(const std::string& identifier);

private:
  // Of an event read, only what a save compares (withChanges) and what its occurrences are made
  // from is kept: a listing reads every event of its window, and nearly all are never saved.
  static Event comparedPart(const Event& stored);

  std::map<std::string, Event> series_;
  std::map<std::pair<std::string, Instant>, Event> detached_;
  std::map<std::string, Reminder> reminders_;
};

// The occurrence of series that starts originally at occurrence.
Event occurrenceOf(const Event& series, Instant occurrence, series::ZoneClocks& clocks);

// current with every property in which wanted differs from read; identifiers stay current's.
Event withChanges(Event current, const Event& read, const Event& wanted);
Reminder withChanges(Reminder current, const Reminder& read, const Reminder& wanted);

}  // namespace corvio::platform::calendar
