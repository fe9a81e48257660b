#pragma once
// The main thread's run loop: platform services deliver their completion and delegate callbacks
// through it, never from inside the call that started the work.
#include <chrono>
#include <functional>

namespace corvio::platform {

// Queues work to run on the main thread after at least delay.
void postToMainLoop(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// Runs queued work on the calling (main) thread until done() holds or the deadline passes; true
// when done() held. Work that is not yet due is not run early; work already due always runs before
// the deadline is looked at, so a short window cannot miss an answer that has arrived.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

}  // namespace corvio::platform
