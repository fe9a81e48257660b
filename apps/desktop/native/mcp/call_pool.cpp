/*
 * Submitting puts a call in pending_ under its key and on queue_; a worker takes it off queue_,
 * runs it without holding the lock, then erases it from pending_ and delivers the reply. So
 * pending_ counts queued and running calls together, and its size is what holds submitters back.
 * One condition variable serves both workers and submitters, which is why it is signalled with
 * notify_all.
 */
#include "mcp/call_pool.h"

namespace corvio::mcp {

CallPool::CallPool(std::size_t workers, std::size_t maxPending, Deliver deliver)
    : maxPending_(maxPending), deliver_(std::move(deliver)) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { serve(); });
}

CallPool::~CallPool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool CallPool::submit(const std::string& key, Work work) {
  std::unique_lock<std::mutex> guard(lock_);
  if (pending_.count(key)) return false;
  changed_.wait(guard, [this] { return pending_.size() < maxPending_; });
  auto call = std::make_shared<Call>(Call{key, std::move(work)});
  pending_.emplace(key, call);
  queue_.push_back(std::move(call));
  guard.unlock();
  changed_.notify_all();
  return true;
}

void CallPool::cancel(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = pending_.find(key);
  if (found != pending_.end()) found->second->cancelled = true;
}

std::shared_ptr<CallPool::Call> CallPool::nextCall() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    // An empty queue after the wait means stopping_ is set; queued calls are drained first, so
    // destruction loses none.
    if (queue_.empty()) return nullptr;
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    if (!call->cancelled) return call;
    pending_.erase(call->key);
    changed_.notify_all();
  }
}

void CallPool::finish(const std::shared_ptr<Call>& call, const json::Value& reply) {
  bool cancelled;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Read in the same locked step as the erase: a later cancel no longer finds the key.
    cancelled = call->cancelled;
    pending_.erase(call->key);
  }
  changed_.notify_all();
  // A cancelled request gets no reply at all.
  if (!cancelled) deliver_(reply);
}

void CallPool::serve() {
  while (std::shared_ptr<Call> call = nextCall()) {
    json::Value reply = call->work();
    finish(call, reply);
  }
}

}  // namespace corvio::mcp
