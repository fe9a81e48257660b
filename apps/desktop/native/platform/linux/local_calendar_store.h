#pragma once
// The local source's store (calendar.sqlite in the platform root), one of the sources that
// openCalendarStore() puts together.
#include <memory>

#include "platform/calendar_store.h"

namespace corvio::platform::calendar {

std::unique_ptr<CalendarStore> openLocalCalendarStore();

}  // namespace corvio::platform::calendar
