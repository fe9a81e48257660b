/*
 * Runs posted work in order of due time on the thread that calls runMainLoopUntil. postToMainLoop
 * queues work with its due time; the loop sleeps until the next item or the deadline and checks
 * done before each step.
 */
#include "platform/run_loop.h"

#include <queue>
#include <thread>
#include <vector>

namespace corvio::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
  Clock::time_point due;
  unsigned long long order;  // keeps work posted for the same instant in posting order
  std::function<void()> work;
};

struct LaterFirst {
  bool operator()(const Timed& a, const Timed& b) const {
    // The priority queue puts its greatest element on top, so the comparison is reversed to bring
    // the earliest due time, then the lowest order, there.
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

// The loop belongs to the main thread alone, like the platform's main queue.
std::priority_queue<Timed, std::vector<Timed>, LaterFirst>& queue() {
  static std::priority_queue<Timed, std::vector<Timed>, LaterFirst> pending;
  return pending;
}
unsigned long long nextOrder = 0;

}  // namespace

void postToMainLoop(std::function<void()> work, std::chrono::milliseconds delay) {
  queue().push(Timed{Clock::now() + delay, nextOrder++, std::move(work)});
}

bool runMainLoopUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  while (!done()) {
    Clock::time_point now = Clock::now();
    const bool due = !queue().empty() && queue().top().due <= now;
    // Work already due still runs once the deadline has passed; only an idle loop gives up.
    if (!due && now >= deadline) return false;
    if (!due) {
      Clock::time_point wake = queue().empty() ? deadline : std::min(deadline, queue().top().due);
      std::this_thread::sleep_until(wake);
      continue;
    }
    // top() is const, hence the cast. Only work is moved out, leaving the fields that pop()
    // compares intact, and the item is removed before it runs because it may post more.
    std::function<void()> work = std::move(const_cast<Timed&>(queue().top()).work);
    queue().pop();
    work();
  }
  return true;
}

}  // namespace corvio::platform
