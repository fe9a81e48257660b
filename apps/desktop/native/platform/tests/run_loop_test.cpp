/*
 * Checks that posted work runs in due order while the main loop is pumped, and that the pump's
 * result tells whether its condition was met (true) or its deadline passed first (false).
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/run_loop.h"

namespace corvio::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RunLoop, RunsDueWorkInOrderAndStopsWhenDone) {
  std::string seen;
  // Due time outranks posting order: the undelayed 'a' overtakes this post, while 'b' and 'c',
  // with equal delays, keep theirs.
  postToMainLoop([&] { seen += 'b'; }, 5ms);
  postToMainLoop([&] { seen += 'a'; });
  postToMainLoop([&] { seen += 'c'; }, 5ms);
  EXPECT_TRUE(runMainLoopUntil([&] { return seen.size() == 3; }, Clock::now() + 5s));
  EXPECT_EQ(seen, "abc");
}

TEST(RunLoop, WorkAlreadyDueRunsEvenWhenTheWindowHasPassed) {
  // A caller that pumps for a short window must not lose an answer that arrived before it looked.
  int ran = 0;
  postToMainLoop([&] { ++ran; });
  postToMainLoop([&] { ++ran; });
  EXPECT_FALSE(runMainLoopUntil([] { return false; }, Clock::now() - 1s));
  EXPECT_EQ(ran, 2);
}

TEST(RunLoop, WorkNotYetDueWaitsForItsTime) {
  int ran = 0;
  postToMainLoop([&] { ++ran; }, 200ms);
  EXPECT_FALSE(runMainLoopUntil([] { return false; }, Clock::now() + 1ms));
  EXPECT_EQ(ran, 0);
  // The closed window left the work queued, so a later pump still runs it.
  EXPECT_TRUE(runMainLoopUntil([&] { return ran == 1; }, Clock::now() + 5s));
}

}  // namespace
}  // namespace corvio::platform
