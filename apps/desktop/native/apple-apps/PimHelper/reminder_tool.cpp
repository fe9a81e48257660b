#include "apple-apps/PimHelper/reminder_tool.h"

#include <string_view>

#include "apple-apps/PimHelper/permissions.h"

namespace corvio::pim {

json::Value reminderTool(const json::Value& arguments, const std::string& tool) {
  // Every reminders tool, known or not, needs reminders access before the store is opened.
  requireAccess(calendar::EntityType::reminder);
  auto store = calendar::openCalendarStore();
  if (tool == "reminder_info") return reminderInfo(*store, arguments);
  if (std::string_view(tool).starts_with("reminder_list_")) return reminderListTool(*store, arguments, tool);
  return reminderWriteTool(*store, arguments, tool);
}

}  // namespace corvio::pim
