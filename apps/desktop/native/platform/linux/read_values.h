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
  // A series (or single event) as stored, read from the stored body text body; its occurrences
  // are made from it.
  void series(const Event& stored, std::string body) {
    series_.insert_or_assign(stored.calendarItemIdentifier, Read{stored.calendar.identifier, std::move(body)});
  }
  // A detached occurrence, keyed by its original start, read from the stored body text body.
  void detached(const Event& occurrence, std::string body);
  void reminder(const Reminder& stored) { reminders_.insert_or_assign(stored.calendarItemIdentifier, stored); }

  // The occurrence starting originally at occurrence as this connection handed it out; nothing
  // when it did not read that item.
  std::optional<Event> event(const Event& saved, Instant occurrence, series::ZoneClocks& clocks) const;
  const Reminder* reminder(const std::string& identifier) const;

  // Forgets the item: what is stored now is no longer what was read.
  void forget(const std::string& identifier);

private:
  // Of an event read, its calendar and the stored text of its body are kept, and read again only
  // when a save compares them (withChanges): a listing reads every event of its window, nearly
  // all are never saved, and the text takes a fraction of the room of a decoded event.
  struct Read {
    std::string calendarIdentifier;
    std::string body;
  };
  // The event read: its calendar's identifier and every property its body holds, which are all
  // that a save compares and all that its occurrences are made from.
  static Event decoded(const Read& read);

  std::map<std::string, Read> series_;
  std::map<std::pair<std::string, Instant>, Read> detached_;
  std::map<std::string, Reminder> reminders_;
};

// The occurrence of series that starts originally at occurrence.
Event occurrenceOf(const Event& series, Instant occurrence, series::ZoneClocks& clocks);

// current with every property in which wanted differs from read; identifiers stay current's.
Event withChanges(Event current, const Event& read, const Event& wanted);
Reminder withChanges(Reminder current, const Reminder& read, const Reminder& wanted);

}  // namespace corvio::platform::calendar
