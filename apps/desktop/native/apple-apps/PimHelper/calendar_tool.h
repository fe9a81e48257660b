#pragma once
#include <string>

#include "platform/json.h"

namespace corvio::pim {

// Serves every "calendar_" tool and returns its success envelope.
json::Value calendarTool(const json::Value& arguments, const std::string& tool);

// "calendar_convert": an instant seen in another calendar system, in the current zone.
json::Value convertCalendar(const json::Value& arguments);

}  // namespace corvio::pim
