#pragma once
// Recurrence rules and alarms: the "recurrence" argument turned into store rules, and stored
// rules and alarms turned back into JSON rows for replies and read-back comparison.
#include <vector>

#include "platform/calendar_store.h"
#include "platform/dates.h"
#include "platform/json.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

// Validates a "recurrence" object. Empty result: remove the item's rules (only {"frequency":
// "none"} while updating, allowNone true); otherwise exactly one rule. "end_date" is read in zone.
std::vector<calendar::RecurrenceRule> recurrence(const json::Value& object, const dates::Zone& zone, bool allowNone);

// One rule row per stored rule, in stored order.
json::Value rules(const std::vector<calendar::RecurrenceRule>& stored);

// One alarm row per stored alarm, in stored order.
json::Value alarms(const std::vector<calendar::Alarm>& stored);

// The event "alarms" argument (minutes before the start) as relative alarms replacing all others;
// anything but an array of whole minutes from 0 to 525600 is refused with "invalid_arguments".
std::vector<calendar::Alarm> minuteAlarms(const json::Value& member);

}  // namespace corvio::pim
