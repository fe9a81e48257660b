#pragma once
// The calendar or reminder list a request names (or the default one for new items), shared by
// the calendar and reminders tools.
#include <optional>
#include <string>

#include "platform/calendar_store.h"

namespace corvio::pim {

// The calendar with identifier id, or the default calendar for new items of type when id is
// absent. It must exist and allow items of type, else "apple_apps_target_not_found"; with write,
// it must also allow content modifications, else "apple_apps_target_read_only".
platform::calendar::Calendar selectedCalendar(platform::calendar::CalendarStore& store, const std::optional<std::string>& id,
                                              platform::calendar::EntityType type, bool write = false);

// Rejects with the not-found message of selectedCalendar, for an identifier that is not even a
// string.
[[noreturn]] void rejectUnavailableCalendar(platform::calendar::EntityType type);

}  // namespace corvio::pim
