// msgtext-helper as a real process: its reply bytes, its input limit and its process limits.
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/tests/archives.h"
#include "platform/json.h"
#include "platform/process_limits.h"
#include "test-support/helper_process.h"

namespace corvio::msgtext {
namespace {

using corvio::testing::runProcess;
using testing::hexOf;

// Error replies come through here too, so the helper has to exit with 0 even when it refuses its
// input. Another status is recorded as a failure and the output is still returned.
std::string run(const std::string& input) {
  auto result = runProcess(MSGTEXT_HELPER_PATH, input);
  EXPECT_EQ(result.exitStatus, 0);
  return result.output;
}

// Builds the exact reply bytes, closing newline included. The message goes in unescaped, so it
// must hold no quote, backslash or control character.
std::string errorReply(const char* message) {
  return std::string(R"({"error":{"code":"apple_message_text_invalid","effectDisposition":"not_started","message":")") + message +
         "\"}}\n";
}

TEST(MsgtextHelper, DecodesTheAttributedStringHello) {
  const std::string request = R"({"records":[{"guid":"m1","hex":")" + hexOf(testing::attributedArchive("hello")) + R"("}]})";
  EXPECT_EQ(run(request),
            R"({"output":{"records":[{"available":true,"decoder":"madrid_typedstream_structural_v1","guid":"m1","text":"hello"}]}})"
            "\n");
}

TEST(MsgtextHelper, DecodesTheRepositoryArchivesInOneBatch) {
  json::Value list = json::Value::array();
  for (const auto& name : testing::mitTextArchives())
    list.push_back({{"guid", name}, {"hex", hexOf(testing::readBytes(testing::testDataDir() / (name + ".bin")))}});
  std::string output = run(json::write(json::Value{{"records", list}}));
  ASSERT_FALSE(output.empty());
  ASSERT_EQ(output.back(), '\n');
  json::Value results = json::read(output)["output"]["records"];
  ASSERT_EQ(results.size(), testing::mitTextArchives().size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& name = testing::mitTextArchives()[i];
    // Results have to come back in request order, as position i is compared with the name sent at
    // i.
    EXPECT_EQ(results[i]["guid"], name);
    EXPECT_EQ(results[i]["text"], testing::readText(testing::testDataDir() / (name + ".txt"))) << name;
  }
}

TEST(MsgtextHelper, WholeBatchErrors) {
  EXPECT_EQ(run(""), errorReply("Message text input is not valid structured JSON."));
  EXPECT_EQ(run("[]"), errorReply("Expected at most 200 selected message text records."));
  EXPECT_EQ(run(R"({"records":[{"guid":"a","hex":"00"},{"guid":"a","hex":"00"}]})"),
            errorReply("Each selected record must have one unique GUID and a hex body."));
}

TEST(MsgtextHelper, InputLimitIsInclusive) {
  const std::string head = R"({"records":[],"pad":")";
  const std::string tail = "\"}";
  // The run of x fills what head and tail leave of maxInputBytes. The helper ignores the extra
  // "pad" key, so the reply is that of an empty batch.
  std::string exact = head + std::string(maxInputBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), maxInputBytes);
  EXPECT_EQ(run(exact), "{\"output\":{\"records\":[]}}\n");
  // One more x inside the padding keeps the JSON valid, so size alone can explain the refusal.
  exact.insert(head.size(), "x");
  EXPECT_EQ(run(exact), errorReply("Message text input exceeds the supported byte limit."));
  // Far more than the limit: refused once the limit is passed, without waiting for the rest.
  EXPECT_EQ(run(std::string(8 * maxInputBytes, ' ')), errorReply("Message text input exceeds the supported byte limit."));
}

TEST(MsgtextHelper, LargestLegalBatchIsAnswered) {
  // 200 records, 524,288 decoded bytes in all: eight bodies of 65,536 bytes and 192 empty ones.
  testing::Bytes body = testing::attributedArchive("hello");
  body.resize(maxBlobBytes, 0x86);
  const std::string fullHex = hexOf(body);
  json::Value list = json::Value::array();
  for (int i = 0; i < 200; ++i) list.push_back({{"guid", "g" + std::to_string(i)}, {"hex", i < 8 ? fullHex : std::string()}});
  json::Value results = json::read(run(json::write(json::Value{{"records", list}})))["output"]["records"];
  ASSERT_EQ(results.size(), 200u);
  // Index 7 is the last full body and 8 the first empty one. The fill bytes must not alter the
  // text, and an empty body fails in its own record without failing the batch.
  EXPECT_EQ(results[7]["text"], "hello");
  EXPECT_EQ(results[8]["reason"], "malformed_or_unsupported_typedstream");
}

// Runs body in a child process and returns how the child ended: exit status, or 128 + signal.
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips the exit handlers and stdio flushing that the child inherited from the test
  // process, which would otherwise run in both.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that returns 1 gives 1; one ended by SIGALRM, signal 14, gives 128 + 14 = 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProcessLimits, AreSetAsAsked) {
  int outcome = inChild([]() -> int {
    platform::limitProcess({cpuSoftSeconds, cpuHardSeconds, dataSegmentBytes, wallClockSeconds});
    rlimit cpu{}, data{};
    getrlimit(RLIMIT_CPU, &cpu);
    getrlimit(RLIMIT_DATA, &data);
    // alarm(0) cancels the pending alarm and returns the seconds it had left, so the expected
    // range allows for a second already begun.
    unsigned pending = alarm(0);
    bool dataLimited = data.rlim_cur == 268435456 && data.rlim_max == 268435456;
    bool ok = cpu.rlim_cur == 2 && cpu.rlim_max == 3 && dataLimited == platform::kDataSegmentLimitApplies && pending >= 4 &&
              pending <= 5;
    return ok ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
}

TEST(ProcessLimits, WallClockAlarmEndsTheProcess) {
  int outcome = inChild([]() -> int {
    platform::limitProcess({60, 60, dataSegmentBytes, 1});
    // pause uses no processor time, so the 60-second processor limit cannot be what ends the
    // child.
    for (;;) pause();
  });
  EXPECT_EQ(outcome, 128 + SIGALRM);
}

TEST(ProcessLimits, ProcessorTimeLimitEndsTheProcess) {
  int outcome = inChild([]() -> int {
    platform::limitProcess({1, 1, dataSegmentBytes, 60});
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  });
  // Soft and hard limit are both one second, so the kernel may send the soft limit's SIGXCPU or
  // the hard limit's SIGKILL.
  EXPECT_TRUE(outcome == 128 + SIGXCPU || outcome == 128 + SIGKILL) << outcome;
}

TEST(ProcessLimits, CancelledAlarmDoesNotFire) {
  int outcome = inChild([]() -> int {
    platform::limitProcess({60, 60, dataSegmentBytes, 1});
    platform::cancelAlarm();
    // 1.5 seconds outlasts the one-second alarm; were it still pending, SIGALRM would end the
    // child before it could return 0.
    usleep(1500000);
    return 0;
  });
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace corvio::msgtext
