#pragma once
// The reminders tools: lists and reminders of the platform's reminders store, every write read
// back from a fresh connection.
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar_store.h"
#include "platform/json.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

// Serves every "reminder_" tool (the "reminder_list_" ones included) and returns its success
// envelope. Needs full reminders access before anything else.
json::Value reminderTool(const json::Value& arguments, const std::string& tool);

// "reminder_info": the lists, or the reminders with the list, due-range and completion filters.
json::Value reminderInfo(calendar::CalendarStore& store, const json::Value& arguments);

// "reminder_list_create", "reminder_list_update", "reminder_list_delete".
json::Value reminderListTool(calendar::CalendarStore& store, const json::Value& arguments, const std::string& tool);

// "reminder_create", "reminder_update", "reminder_delete".
json::Value reminderWriteTool(calendar::CalendarStore& store, const json::Value& arguments, const std::string& tool);

// Every reminder of the lists (all lists when none are given), completed or not, in the store's
// order. Waits for the store's one completion; no result at all is "apple_apps_read_failed".
std::vector<calendar::Reminder> fetchedReminders(calendar::CalendarStore& store,
                                                 const std::optional<std::vector<calendar::Calendar>>& lists);

// The reminder named by "reminder_id"; anything else is "apple_apps_target_not_found".
calendar::Reminder selectedReminder(calendar::CalendarStore& store, const json::Value& arguments);

// A list colour: a system colour name (any case) or "#RRGGBB".
calendar::Color color(const std::string& text);

}  // namespace corvio::pim
