/*
 * Proves a write by opening a new store connection and looking there for what was saved or
 * removed. Events are searched in a narrow window around their times and then filtered by identity
 * and start; reminders and lists are fetched by identifier. The row built from the fresh item is
 * compared with the expected one and is also the row reported, so a reply shows what the store
 * holds.
 */
#include "apple-apps/PimHelper/readback.h"

#include <cstdlib>

#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

constexpr calendar::Instant kSecond = 1000;
constexpr calendar::Instant kHalfSecond = 500;

}  // namespace

// Instants are in milliseconds: starts 499 apart still match, 500 apart do not. The tolerance
// absorbs a fraction of a second lost in storage, yet keeps neighbouring occurrences of a series
// apart.
bool sameOccurrence(const calendar::Event& candidate, const std::optional<std::string>& eventIdentifier,
                    const std::string& calendarItemIdentifier, calendar::Instant start) {
  return calendar::isOccurrenceOf(candidate, calendarItemIdentifier, eventIdentifier) &&
         std::llabs(candidate.start - start) < kHalfSecond;
}

std::vector<calendar::Event> occurrencesAround(calendar::CalendarStore& store, const calendar::Event& event) {
  // Left empty, this searches all calendars.
  std::optional<std::vector<calendar::Calendar>> calendars;
  if (auto found = store.calendar(event.calendar.identifier)) calendars = std::vector<calendar::Calendar>{*found};
  // The extra second on both sides gives even an event whose start equals its end a window of two
  // seconds. Neighbours can fall inside it, so callers filter with sameOccurrence.
  return store.occurrencesOf(event.calendarItemIdentifier, event.eventIdentifier, event.start - kSecond, event.end + kSecond,
                             calendars);
}

void verifyEventRemoved(const calendar::Event& removed) {
  auto fresh = calendar::openCalendarStore();
  // With the item gone there is no occurrence left to look for.
  if (!fresh->calendarItem(removed.calendarItemIdentifier)) return;
  for (const auto& candidate : occurrencesAround(*fresh, removed)) {
    if (sameOccurrence(candidate, removed.eventIdentifier, removed.calendarItemIdentifier, removed.start)) {
      protocol::reject("apple_apps_verification_failed", "The selected occurrence is still present after deletion.");
    }
  }
}

json::Value verifiedEventSave(const json::Value& expected, const calendar::Event& saved, const std::vector<std::string>& ignoring) {
  auto fresh = calendar::openCalendarStore();
  std::vector<calendar::Event> matches;
  for (auto& candidate : occurrencesAround(*fresh, saved)) {
    if (sameOccurrence(candidate, saved.eventIdentifier, saved.calendarItemIdentifier, saved.start)) matches.push_back(candidate);
  }
  // None means the save cannot be seen; several means the row to compare would be a guess.
  if (matches.size() != 1) {
    protocol::reject("apple_apps_verification_failed", "The saved event could not be uniquely read back.");
  }
  const json::Value actual = eventRow(matches.front());
  assertVerified(expected, actual, ignoring);
  return result({{"event", actual}}, true, {{"event_id", eventIdentifierOrItem(matches.front())}});
}

json::Value verifiedReminderSave(const json::Value& expected, const calendar::Reminder& saved, std::vector<std::string> ignoring) {
  auto fresh = calendar::openCalendarStore();
  const auto item = fresh->calendarItem(saved.calendarItemIdentifier);
  // The lookup can also yield an event, so the kind is checked before std::get, which would throw
  // on the wrong one.
  if (!item || !std::holds_alternative<calendar::Reminder>(*item)) {
    protocol::reject("apple_apps_verification_failed", "The saved reminder could not be read back.");
  }
  const json::Value actual = reminderRow(std::get<calendar::Reminder>(*item));
  ignoring.insert(ignoring.end(), {"id", "completion_date"});
  assertVerified(expected, actual, ignoring);
  return result(actual, true);
}

json::Value verifiedListSave(const calendar::Calendar& saved) {
  auto fresh = calendar::openCalendarStore();
  const auto list = fresh->calendar(saved.identifier);
  if (!list) protocol::reject("apple_apps_verification_failed", "The saved list could not be read back.");
  const json::Value actual = calendarRow(*list);
  // Colours are compared as "#RRGGBB" text, so components of 0.5 and 0.501 both give 7F and count
  // as equal.
  assertVerified(calendarRow(saved), actual);
  return result(actual, true);
}

}  // namespace corvio::pim
