/*
 * Builds the helper's request, runs the helper and wraps what came back as a tool result. A helper
 * that fails does not raise an exception here: the failure becomes an ordinary result with isError
 * set. The checks go from not started, to too large, to unreadable, and only then is the helper's
 * own reply passed on.
 */
#include "mcp/tool_call.h"

#include <exception>
#include <optional>

namespace corvio::mcp {
namespace {

// A helper that gave no usable reply may have stopped after a write reached its store; only a
// read-only tool can say nothing was changed.
json::Value failure(const Tool& tool, const std::string& code, const std::string& message) {
  return {{"error",
           {{"code", code},
            {"message", message},
            {"effectDisposition", tool.readOnly ? "not_started" : "unknown"}}}};
}

// Usable means a JSON object with an output or error member; an object with neither, or output
// that fails to parse, gives nothing.
std::optional<json::Value> helperReply(const std::string& output) {
  try {
    json::Value reply = json::read(output);
    if (reply.is_object() && (json::member(reply, "output") || json::member(reply, "error"))) return reply;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

json::Value result(const json::Value& reply, bool isError, bool structuredContent) {
  json::Value result = {{"content", json::Value::array({{{"type", "text"}, {"text", json::write(reply)}}})},
                        {"isError", isError}};
  if (structuredContent) result["structuredContent"] = reply;
  return result;
}

}  // namespace

json::Value helperRequest(const Tool& tool, const json::Value& arguments) {
  if (!tool.helperTool) return arguments;
  return {{"tool", *tool.helperTool}, {"arguments", arguments}};
}

json::Value toolResult(const Tool& tool, const HelperRun& run, bool structuredContent) {
  if (!run.started) {
    json::Value reply = failure(tool, "helper_unavailable", tool.helper + " could not be started.");
    // Overrides the "unknown" of a tool that can write: no process ran, so nothing can have
    // changed.
    reply["error"]["effectDisposition"] = "not_started";
    return result(reply, true, structuredContent);
  }
  // Tested before the output is parsed, because an oversized run has its output cleared and would
  // otherwise be reported as helper_failed.
  if (run.oversized) {
    return result(failure(tool, "helper_reply_too_large", tool.helper + " replied with more than 16 MiB."), true,
                  structuredContent);
  }
  std::optional<json::Value> reply = helperReply(run.output);
  if (!reply) {
    return result(failure(tool, "helper_failed", tool.helper + " ended without a readable reply."), true,
                  structuredContent);
  }
  // An error member makes this an error result even when output is present too.
  return result(*reply, json::member(*reply, "error") != nullptr, structuredContent);
}

json::Value callTool(const Tool& tool, const json::Value& arguments, const std::string& helperFolder,
                     bool structuredContent) {
  std::string request = json::write(helperRequest(tool, arguments));
  HelperRun run = runHelper(helperFolder + "/" + tool.helper, request, kMaxHelperReplyBytes);
  return toolResult(tool, run, structuredContent);
}

}  // namespace corvio::mcp
