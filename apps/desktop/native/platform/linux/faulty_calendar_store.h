#pragma once
// Injected faults as a calendar store wrapped around another one, the way a test file system
// wraps the real one: the wrapped store is untouched, and a store without faults is not wrapped.
#include <memory>

#include "platform/calendar_store.h"

namespace corvio::platform::calendar {

// store itself when no fault is set for the calendar store; otherwise store behind the faults.
// The read-back faults apply only from the second connection of a process (readBack true), as
// the read-back after a write is made through a connection of its own.
std::unique_ptr<CalendarStore> withInjectedFaults(std::unique_ptr<CalendarStore> store, bool readBack);

}  // namespace corvio::platform::calendar
