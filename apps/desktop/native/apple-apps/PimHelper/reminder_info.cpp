// "reminder_info": every reminder list, or the reminders of one list or all, filtered by an
// inclusive due range and by completion.
#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/reminder_tool.h"
#include "apple-apps/PimHelper/selected_calendar.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

// An unset end leaves that side open, so a range may be bounded on one side alone; with both
// unset, bounded() is false and no due-date filtering takes place.
struct DueRange {
  std::optional<dates::Instant> from;
  std::optional<dates::Instant> to;
  bool bounded() const { return from || to; }
};

// Both ends are read in the current zone unless the text carries its own offset. A bare day is
// accepted and stands for the first instant of that day, for due_to as well as for due_from.
DueRange dueRange(const json::Value& arguments) {
  DueRange range;
  if (auto from = json::stringMember(arguments, "due_from")) range.from = date(*from, dates::currentZone(), true);
  if (auto to = json::stringMember(arguments, "due_to")) range.to = date(*to, dates::currentZone(), true);
  // Equal ends pass and select a single instant, because the comparison is strict.
  if (range.from && range.to && *range.to < *range.from) protocol::reject("invalid_date", "due_to must not precede due_from.");
  return range;
}

// A bounded range keeps only reminders whose due date is a valid instant inside it.
bool withinRange(const calendar::Reminder& reminder, const DueRange& range) {
  if (!range.bounded()) return true;
  // A reminder without a due date cannot lie inside a range, yet it is still listed when no bound
  // was given, thanks to the return above.
  if (!reminder.dueDateComponents) return false;
  const auto due = dueDate(*reminder.dueDateComponents);
  if (!due) return false;
  return (!range.from || due->instant >= *range.from) && (!range.to || due->instant <= *range.to);
}

json::Value listRows(calendar::CalendarStore& store) {
  json::Value rows = json::Value::array();
  for (const auto& list : store.calendars(calendar::EntityType::reminder)) rows.push_back(calendarRow(list));
  return {{"lists", rows}};
}

json::Value reminderRows(calendar::CalendarStore& store, const json::Value& arguments) {
  // Stays empty without a "list_id", which fetchedReminders takes as a request for all lists.
  std::optional<std::vector<calendar::Calendar>> lists;
  if (auto identifier = json::stringMember(arguments, "list_id")) {
    // No write access is asked for, so the reminders of a read-only list can be queried too.
    lists = std::vector<calendar::Calendar>{selectedCalendar(store, *identifier, calendar::EntityType::reminder, false)};
  }
  // The filters are read before the fetch, so a bad date is refused without waiting for the store.
  const DueRange range = dueRange(arguments);
  const std::optional<bool> wanted = json::booleanMember(arguments, "completed");
  json::Value rows = json::Value::array();
  for (const auto& reminder : fetchedReminders(store, lists)) {
    // Without "completed" both kinds pass; false keeps the open reminders and true the finished
    // ones.
    if (wanted && *wanted != reminder.completed) continue;
    if (withinRange(reminder, range)) rows.push_back(reminderRow(reminder));
  }
  return {{"reminders", rows}};
}

}  // namespace

json::Value reminderInfo(calendar::CalendarStore& store, const json::Value& arguments) {
  const std::string type = required(arguments, "type");
  if (type == "lists") return result(listRows(store));
  if (type == "reminders") return result(reminderRows(store, arguments));
  protocol::reject("invalid_arguments", "type must be lists or reminders.");
}

}  // namespace corvio::pim
