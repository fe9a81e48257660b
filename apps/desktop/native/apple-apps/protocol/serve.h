#pragma once
// The one serve loop of the helpers that answer a {tool, arguments} request: read (capped),
// parse, shape check, dispatch through the helper's tool table, write. Every error becomes one
// error reply. Each helper states only what differs in its HelperRules.
#include <span>
#include <string>
#include <string_view>

#include "apple-apps/protocol/helper_protocol.h"
#include "platform/json.h"

namespace corvio::protocol {

// A request that passed the shape check.
struct Request {
  std::string tool;
  json::Value arguments;
};

// Answers a request with its complete success reply, or raises.
using Handler = json::Value (*)(const Request&);

// One entry of a tool table: the tool of that name, or for a family every tool whose name starts
// with it (the family's handler tells them apart and refuses the ones it does not know).
struct Tool {
  std::string_view name;
  Handler handler;
  bool family = false;
};

// {"output": ...} around a tool whose reply is its output alone.
template <json::Value (*tool)(const json::Value&)>
json::Value output(const Request& request) {
  return json::Value{{"output", tool(request.arguments)}};
}

struct HelperRules {
  // The error for input that is not one object with a string "tool" and an object "arguments".
  const char* shapeCode;
  const char* shapeMessage;
  // Whether any JSON value is read at the top level, so that a scalar is refused by the shape
  // check; otherwise it is unreadable JSON.
  bool readsAnyTopLevel;
  // The error for a tool name the table does not know.
  Failure (*unknownTool)(const std::string& tool);
  // The code of a platform error's reply. With nativeMembers its message is the error's
  // description and its domain and code are the members "nativeDomain" and "nativeCode";
  // otherwise both are told in the message (nativeErrorMessage).
  const char* nativeErrorCode;
  bool nativeMembers;
  // The description of an error that no platform service raised, with nativeMembers.
  const char* internalErrorDescription;
  // Written byte for byte, without a line feed, when a reply cannot be serialised; without one,
  // that is a platform error like any other.
  const char* unserialisableReply;
  // Whether the line feed is a write of its own after the reply.
  bool separateLineFeed;
};

// Runs one request from standard input to standard output.
void serve(const HelperRules& rules, std::span<const Tool> tools);

}  // namespace corvio::protocol
