#include "apple-apps/MusicHelper/music_helper.h"

#include "apple-apps/MusicHelper/music_failure.h"
#include "apple-apps/MusicHelper/music_tools.h"

namespace corvio::music {
namespace {

using protocol::output;

constexpr const char* kRequestMessage = "Expected a tool and arguments.";

json::Value statusTool(const json::Value&) { return status(); }

constexpr protocol::Tool kTools[] = {{"status", output<statusTool>},
                                     {"request_permission", output<requestPermission>},
                                     {"music_search", output<musicSearch>}};

// An unknown tool is a malformed request.
protocol::Failure unknownTool(const std::string&) { return MusicFailure(kInvalidArguments, kRequestMessage); }

}  // namespace

// Platform errors carry their domain and code as members; a reply that cannot be serialised is
// replaced by a fixed one, whose member order is part of the protocol.
const protocol::HelperRules kRules{
    .shapeCode = kInvalidArguments,
    .shapeMessage = kRequestMessage,
    .readsAnyTopLevel = false,
    .unknownTool = unknownTool,
    .nativeErrorCode = "apple_music_catalog_failed",
    .nativeMembers = true,
    .internalErrorDescription = "The music request could not be handled.",
    .unserialisableReply =
        R"({"error":{"code":"apple_invalid_result","message":"Music catalog response was not JSON serializable.","effectDisposition":"not_started"}})",
    .separateLineFeed = true,
};

std::span<const protocol::Tool> tools() { return kTools; }

}  // namespace corvio::music
