#include "apple-apps/PimHelper/pim_router.h"

#include "apple-apps/PimHelper/calendar_tool.h"

#include <string_view>

namespace corvio::pim {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Families whose tools are not wired yet answer with their own unknown-name message.
[[noreturn]] void unwired(const char* message) { protocol::reject("apple_apps_unsupported", message); }

}  // namespace

json::Value route(const protocol::Request& request) {
  const std::string& tool = request.tool;
  if (tool == "status") unwired("Unsupported native data operation.");
  if (tool == "request_permission") unwired("Unsupported native data operation.");
  if (startsWith(tool, "calendar_")) return calendarTool(request.arguments, tool);
  if (startsWith(tool, "reminder_list_")) unwired("Unknown reminder-list operation.");
  if (startsWith(tool, "reminder_")) unwired("Unknown Reminders operation.");
  if (startsWith(tool, "contacts_")) unwired("Unknown Contacts operation.");
  protocol::reject("apple_apps_unsupported", "Unsupported native data operation.");
}

}  // namespace corvio::pim
