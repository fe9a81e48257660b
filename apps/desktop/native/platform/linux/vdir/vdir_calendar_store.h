#pragma once
// The calendar store over the vdir accounts: their event collections as calendars and their task
// collections as reminder lists, of type CalDAV, each item one iCalendar file.
#include <memory>

#include "platform/calendar_store.h"

namespace corvio::platform::vdir {

// Whether the identifier (of a calendar, list, event or item) names something in a vdir account.
// Local identifiers never contain a slash; ours always do.
bool isVdirIdentifier(const std::string& identifier);

// A new connection over every registered account; brings the index up to date first.
std::unique_ptr<calendar::CalendarStore> openVdirCalendarStore();

}  // namespace corvio::platform::vdir
