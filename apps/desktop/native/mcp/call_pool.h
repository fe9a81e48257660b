#pragma once
// Runs tool calls on a few worker threads, so a small, fixed number of helpers run at once, and
// lets a call be cancelled: a call not yet started never starts; a started one runs to its end
// (a helper's write must never be cut in half) and its result is dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"

namespace corvio::mcp {

class CallPool {
public:
  using Work = std::function<json::Value()>;             // the call; returns the reply message
  using Deliver = std::function<void(const json::Value&)>;

  CallPool(std::size_t workers, std::size_t maxPending, Deliver deliver);
  // Runs every call still queued (the end of the client's input does not cancel them) and waits
  // for all of them, delivering their replies.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Queues a call under its request key (the serialised request id). False when a call with that
  // key is still pending. Waits while maxPending calls are pending, so a flood of requests is
  // held back at the input instead of growing without bound.
  bool submit(const std::string& key, Work work);
  void cancel(const std::string& key);

private:
  struct Call {
    std::string key;
    Work work;
    bool cancelled = false;
  };

  void serve();
  std::shared_ptr<Call> nextCall();
  void finish(const std::shared_ptr<Call>& call, const json::Value& reply);

  std::size_t maxPending_;
  Deliver deliver_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Call>> queue_;
  std::map<std::string, std::shared_ptr<Call>> pending_;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace corvio::mcp
