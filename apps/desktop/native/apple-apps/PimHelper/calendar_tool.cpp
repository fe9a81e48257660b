#include "apple-apps/PimHelper/calendar_tool.h"

#include "apple-apps/PimHelper/permissions.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

json::Value calendarTool(const json::Value& arguments, const std::string& tool) {
  // Converting needs neither calendar access nor the store.
  if (tool == "calendar_convert") return result(convertCalendar(arguments));
  requireAccess(platform::calendar::EntityType::event);
  protocol::reject("apple_apps_unsupported", "Unknown Calendar operation.");
}

}  // namespace corvio::pim
