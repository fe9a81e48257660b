#pragma once
// The JSON-RPC side of the server: reads each message, answers requests, runs tool calls on the
// call pool, never answers notifications.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "mcp/call_pool.h"
#include "mcp/catalogue.h"
#include "mcp/message_writer.h"
#include "platform/json.h"

namespace corvio::mcp {

inline constexpr std::size_t kMaxConcurrentHelpers = 4;
// Calls queued or running before the server stops reading more input.
inline constexpr std::size_t kMaxPendingCalls = 64;
inline constexpr std::size_t kToolsPerPage = 20;

class Server {
public:
  Server(const Catalogue& catalogue, std::string helperFolder, MessageWriter& writer);

  // One message as read from the wire (a line), or one that was too long to keep.
  void handle(std::string_view message);
  void handleTooLong();

private:
  void request(const json::Value& id, const std::string& method, const json::Value* params);
  void notification(const std::string& method, const json::Value* params);
  json::Value initialize(const json::Value* params);
  json::Value listTools(const json::Value* params) const;
  void callTool(const json::Value& id, const json::Value* params);
  void reply(const json::Value& id, json::Value result);
  void fail(const json::Value& id, int code, const std::string& message);

  const Catalogue& catalogue_;
  std::string helperFolder_;
  MessageWriter& writer_;
  std::atomic<bool> structuredContent_{true};
  std::unique_ptr<CallPool> calls_;  // last: its workers finish before the rest goes
};

}  // namespace corvio::mcp
