/*
 * Connects the helper's tool names to the functions that carry them out and fixes the rules the
 * serve loop follows. Two tools have an entry each; the other three entries stand for families,
 * whose handlers pass on the full tool name so that the family's function can choose the
 * operation. The handlers only adapt the request to each function's parameters.
 */
#include "apple-apps/PimHelper/pim_router.h"

#include "apple-apps/PimHelper/calendar_tool.h"
#include "apple-apps/PimHelper/contact_tool.h"
#include "apple-apps/PimHelper/permissions.h"
#include "apple-apps/PimHelper/reminder_tool.h"

namespace corvio::pim {
namespace {

json::Value statusTool(const protocol::Request&) { return nativeStatus(); }
json::Value permissionTool(const protocol::Request& request) { return requestPermission(request.arguments); }
json::Value calendarFamily(const protocol::Request& request) { return calendarTool(request.arguments, request.tool); }
json::Value reminderFamily(const protocol::Request& request) { return reminderTool(request.arguments, request.tool); }
json::Value contactsFamily(const protocol::Request& request) { return contactTool(request.arguments, request.tool); }

// No entry's name is a prefix of another's, so a tool name fits at most one of them whatever their
// order.
constexpr protocol::Tool kTools[] = {{"status", statusTool},
                                     {"request_permission", permissionTool},
                                     {"calendar_", calendarFamily, true},
                                     {"reminder_", reminderFamily, true},
                                     {"contacts_", contactsFamily, true}};

// The name is ignored: the reply does not echo what the caller sent.
protocol::Failure unsupported(const std::string&) {
  return protocol::Failure("apple_apps_unsupported", "Unsupported native data operation.");
}

}  // namespace

// Platform errors are told in the message, with what a write may have left behind; a reply that
// cannot be serialised is such an error.
const protocol::HelperRules kRules{
    .shapeCode = "invalid_arguments",
    .shapeMessage = "Expected {tool,arguments} JSON input.",
    .readsAnyTopLevel = false,
    .unknownTool = unsupported,
    .nativeErrorCode = "apple_apps_native_error",
    .nativeMembers = false,
    .internalErrorDescription = "Internal error.",
    .unserialisableReply = nullptr,
    .separateLineFeed = false,
};

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const protocol::Tool> tools() { return kTools; }

}  // namespace corvio::pim
