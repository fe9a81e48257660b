#pragma once
// The one writer of standard output: each message is one line written under one lock, so
// messages from concurrent calls never interleave.
#include <mutex>

#include "platform/json.h"

namespace corvio::mcp {

class MessageWriter {
public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  // A message that cannot be serialised is not written; a client that has gone away is ignored.
  void send(const json::Value& message);

private:
  int fd_;
  std::mutex lock_;
};

}  // namespace corvio::mcp
