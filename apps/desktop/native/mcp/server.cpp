/*
 * Takes one JSON-RPC message at a time, checks its shape and sends it down one of two paths: a
 * request, which has an id, or a notification, which has none. The initialize, ping and tools/list
 * requests are answered on the calling thread, while tools/call is queued on the pool and answered
 * later by a worker, so replies can leave in a different order from their requests. Both routes
 * end in the shared writer. The revision settled by initialize decides the form of later tool
 * results.
 */
#include "mcp/server.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "mcp/protocol_versions.h"
#include "mcp/tool_call.h"

namespace corvio::mcp {
namespace {

// JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Its text goes to the client as the error message; other exceptions are answered with a fixed
// text.
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr const char* kInstructions =
    "Tools of the user's calendars, reminders, contacts, places, weather, music catalog and archived "
    "messages. Check the *_status tools before asking for a permission. A tool error carries code, "
    "message and effectDisposition: \"not_started\" means nothing was changed; \"unknown\" means the "
    "store may have changed, so read the current state before retrying.";

// A null id is refused here, so null in an error reply means that no usable id was read.
bool validId(const json::Value& id) { return id.is_string() || id.is_number(); }

// At most six digits are accepted, so the number stays at or below 999999 and stoul can neither
// overflow nor meet a sign or a space.
std::optional<std::size_t> pageStart(const std::string& cursor) {
  if (cursor.empty() || cursor.size() > 6 || cursor.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoul(cursor));
}

}  // namespace

Server::Server(const Catalogue& catalogue, std::string helperFolder, MessageWriter& writer)
    : catalogue_(catalogue), helperFolder_(std::move(helperFolder)), writer_(writer) {
  calls_ = std::make_unique<CallPool>(kMaxConcurrentHelpers, kMaxPendingCalls,
                                      [this](const json::Value& message) { writer_.send(message); });
}

void Server::reply(const json::Value& id, json::Value result) {
  writer_.send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::fail(const json::Value& id, int code, const std::string& message) {
  writer_.send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::handleTooLong() { fail(nullptr, kInvalidRequest, "Message too large."); }

void Server::handle(std::string_view text) {
  // Blank lines are skipped without a parse error.
  if (text.find_first_not_of(" \t\r") == std::string_view::npos) return;
  json::Value message;
  try {
    message = json::readAnyTopLevel(text);
  } catch (const std::exception&) {
    return fail(nullptr, kParseError, "Parse error.");
  }
  if (!message.is_object()) return fail(nullptr, kInvalidRequest, "Expected one JSON-RPC message object.");
  const json::Value* id = json::member(message, "id");
  const json::Value* method = json::member(message, "method");
  // A response: this server sends no requests, so there is nothing to match it with.
  if (!method && (json::member(message, "result") || json::member(message, "error"))) return;
  if (json::stringMember(message, "jsonrpc") != "2.0" || !method || !method->is_string() ||
      (id && !validId(*id))) {
    // A valid id is echoed even though the rest is wrong, so the client can match the error to its
    // request.
    return fail(id && validId(*id) ? *id : json::Value(nullptr), kInvalidRequest, "Invalid request.");
  }
  const json::Value* params = json::member(message, "params");
  if (params && !params->is_object()) {
    // Without an id this is a notification, which must get no reply, so bad params are dropped
    // silently.
    if (id) fail(*id, kInvalidParams, "params must be an object.");
    return;
  }
  if (id) {
    request(*id, method->get<std::string>(), params);
  } else {
    notification(method->get<std::string>(), params);
  }
}

void Server::request(const json::Value& id, const std::string& method, const json::Value* params) {
  try {
    if (method == "initialize") return reply(id, initialize(params));
    if (method == "ping") return reply(id, json::Value::object());
    if (method == "tools/list") return reply(id, listTools(params));
    if (method == "tools/call") return callTool(id, params);
    fail(id, kMethodNotFound, "Method not found: " + method);
  } catch (const InvalidParams& error) {
    fail(id, kInvalidParams, error.what());
  } catch (const std::exception&) {
    fail(id, kInternalError, "Internal error.");
  }
}

void Server::notification(const std::string& method, const json::Value* params) {
  if (method != "notifications/cancelled" || !params) return;
  const json::Value* requestId = json::member(*params, "requestId");
  // The pool key is the id as JSON text, built the same way in callTool, so the number 7 and the
  // string "7" name different calls. Cancelling a key that is not pending does nothing.
  if (requestId && validId(*requestId)) calls_->cancel(json::write(*requestId));
}

json::Value Server::initialize(const json::Value* params) {
  std::optional<std::string> requested = params ? json::stringMember(*params, "protocolVersion") : std::nullopt;
  if (!requested) throw InvalidParams("initialize needs params.protocolVersion.");
  std::string version = negotiatedVersion(*requested);
  structuredContent_ = hasStructuredContent(version);
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", "corvio-mcp"}, {"title", "Corvio native tools"}, {"version", "1.0.0"}}},
          {"instructions", kInstructions}};
}

// The cursor is the index of the page's first tool, as text; clients treat it as opaque.
json::Value Server::listTools(const json::Value* params) const {
  std::size_t first = 0;
  if (const json::Value* cursor = params ? json::member(*params, "cursor") : nullptr) {
    std::optional<std::size_t> index = cursor->is_string() ? pageStart(cursor->get<std::string>()) : std::nullopt;
    // Zero is refused because the first page is asked for without a cursor. With 45 tools the
    // pages start at 0, 20 and 40: nextCursor is "20", then "40", then absent, and a cursor of
    // "45" is an error.
    if (!index || *index == 0 || *index >= catalogue_.tools().size()) throw InvalidParams("Invalid cursor.");
    first = *index;
  }
  const std::vector<Tool>& tools = catalogue_.tools();
  std::size_t end = std::min(tools.size(), first + kToolsPerPage);
  json::Value page = json::Value::array();
  for (std::size_t i = first; i < end; ++i) page.push_back(tools[i].listing);
  json::Value result = {{"tools", std::move(page)}};
  if (end < tools.size()) result["nextCursor"] = std::to_string(end);
  return result;
}

void Server::callTool(const json::Value& id, const json::Value* params) {
  std::optional<std::string> name = params ? json::stringMember(*params, "name") : std::nullopt;
  if (!name) throw InvalidParams("tools/call needs params.name.");
  const Tool* tool = catalogue_.find(*name);
  if (!tool) throw InvalidParams("Unknown tool: " + *name);
  const json::Value* given = json::member(*params, "arguments");
  if (given && !given->is_object()) throw InvalidParams("arguments must be an object.");
  json::Value arguments = given ? *given : json::Value::object();
  // Copied now, so a later initialize does not change the form of a call already queued.
  bool structured = structuredContent_;
  // Runs on a worker, usually after this method has returned, so id and arguments are captured by
  // value; tool points into catalogue_, which must outlive the pool.
  auto work = [this, tool, id, arguments = std::move(arguments), structured]() -> json::Value {
    try {
      return {{"jsonrpc", "2.0"}, {"id", id},
              {"result", mcp::callTool(*tool, arguments, helperFolder_, structured)}};
    } catch (const std::exception&) {
      // The exception must stop here: if it left the worker's thread function it would end the
      // whole process.
      return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", kInternalError}, {"message", "Internal error."}}}};
    }
  };
  // A refused duplicate is answered at once; the earlier call keeps the key and is not disturbed.
  if (!calls_->submit(json::write(id), std::move(work))) {
    fail(id, kInvalidRequest, "A request with this id is still running.");
  }
}

}  // namespace corvio::mcp
