#include "apple-apps/GeoHelper/entry.h"

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"

namespace corvio::geo {
namespace {

using protocol::output;

json::Value statusTool(const json::Value&) { return status(); }

constexpr protocol::Tool kTools[] = {{"location_search", output<search>},
                                     {"location_geocode", output<geocode>},
                                     {"location_route", output<route>},
                                     {"location_current", output<currentLocation>},
                                     {"weather_get", output<weather>},
                                     {"status", output<statusTool>},
                                     {"request_permission", output<requestPermission>}};

protocol::Failure unknownTool(const std::string& name) {
  return ToolFailure("unsupported_tool", "Unknown Apple location tool: " + name);
}

}  // namespace

// A scalar request is malformed, not unreadable; platform errors carry their domain and code as
// members; a reply that cannot be serialised is replaced by a fixed one.
const protocol::HelperRules kRules{
    .shapeCode = "invalid_arguments",
    .shapeMessage = "Expected one JSON object containing tool and arguments.",
    .readsAnyTopLevel = true,
    .unknownTool = unknownTool,
    .nativeErrorCode = "apple_location_failed",
    .nativeMembers = true,
    .internalErrorDescription = "Internal error.",
    .unserialisableReply =
        R"({"error":{"code":"invalid_result","message":"Apple location result was not JSON serializable.","effectDisposition":"not_started"}})",
    .separateLineFeed = true,
};

std::span<const protocol::Tool> tools() { return kTools; }

}  // namespace corvio::geo
