#pragma once
// One tools/call: the helper request for a tool, the helper's run, and its reply as an MCP tool
// result.
#include <string>

#include "mcp/catalogue.h"
#include "mcp/helper_runner.h"
#include "platform/json.h"

namespace corvio::mcp {

// Largest helper reply read; past it the reply is dropped and the call reports an error.
inline constexpr std::size_t kMaxHelperReplyBytes = 16 * 1024 * 1024;

// {"tool","arguments"} for the helper, or the arguments object alone for a helper that takes
// its request without a tool name.
json::Value helperRequest(const Tool& tool, const json::Value& arguments);

// The tool result for a helper run: a success reply as structured content plus the same JSON as
// text; an error reply (or no usable reply) with isError true. structuredContent is left out for
// clients of revisions that do not know it.
json::Value toolResult(const Tool& tool, const HelperRun& run, bool structuredContent);

// Runs the tool's helper from helperFolder and answers with its tool result.
json::Value callTool(const Tool& tool, const json::Value& arguments, const std::string& helperFolder,
                     bool structuredContent);

}  // namespace corvio::mcp
