#include "apple-apps/PimHelper/pim_router.h"

#include "apple-apps/PimHelper/calendar_tool.h"
#include "apple-apps/PimHelper/contact_tool.h"
#include "apple-apps/PimHelper/permissions.h"
#include "apple-apps/PimHelper/reminder_tool.h"

#include <string_view>

namespace corvio::pim {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

json::Value route(const protocol::Request& request) {
  const std::string& tool = request.tool;
  if (tool == "status") return nativeStatus();
  if (tool == "request_permission") return requestPermission(request.arguments);
  if (startsWith(tool, "calendar_")) return calendarTool(request.arguments, tool);
  if (startsWith(tool, "reminder_")) return reminderTool(request.arguments, tool);
  if (startsWith(tool, "contacts_")) return contactTool(request.arguments, tool);
  protocol::reject("apple_apps_unsupported", "Unsupported native data operation.");
}

}  // namespace corvio::pim
