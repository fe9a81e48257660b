/*
 * Resolves an optional identifier to a calendar or reminder list, falling back to the default for
 * new items of the type. Existence and item type are checked before write permission, so a target
 * of the wrong type is reported as unavailable even if it is also read only. A default calendar
 * goes through the same checks as a named one.
 */
#include "apple-apps/PimHelper/selected_calendar.h"

#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

void rejectUnavailableCalendar(calendar::EntityType type) {
  const char* noun = type == calendar::EntityType::event ? "calendar" : "reminder list";
  protocol::reject("apple_apps_target_not_found",
                   std::string("The selected ") + noun + " is unavailable. List current IDs before retrying.");
}

calendar::Calendar selectedCalendar(calendar::CalendarStore& store, const std::optional<std::string>& id,
                                    calendar::EntityType type, bool write) {
  std::optional<calendar::Calendar> found;
  if (id) {
    found = store.calendar(*id);
  } else {
    found = type == calendar::EntityType::event ? store.defaultCalendarForNewEvents() : store.defaultCalendarForNewReminders();
  }
  if (!found || !found->allows(type)) rejectUnavailableCalendar(type);
  if (write && !found->allowsContentModifications) {
    protocol::reject("apple_apps_target_read_only", "The selected calendar/list is read only.");
  }
  return *found;
}

}  // namespace corvio::pim
