// The shared serve loop run inside a child of the test, several requests in one process, as a
// fuzzer or a long-lived host would run it: what one run did must not colour the next reply.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apple-apps/protocol/serve.h"
#include "test-support/helper_process.h"

namespace corvio::protocol {
namespace {

using testing::TemporaryDirectory;

json::Value saveThenFail(const Request&) {
  markDispatched();
  reject("save_failed", "The save failed.");
}

json::Value refuse(const Request&) { reject("invalid_arguments", "Bad argument."); }

Failure unknown(const std::string& tool) { return Failure("unsupported", "Unknown tool " + tool + "."); }

constexpr Tool kTools[] = {{"save", saveThenFail}, {"other", refuse}};

const HelperRules kRules{
    .shapeCode = "invalid_arguments",
    .shapeMessage = "Expected a tool and arguments.",
    .readsAnyTopLevel = false,
    .unknownTool = unknown,
    .nativeErrorCode = "native_error",
    .nativeMembers = false,
    .internalErrorDescription = "Internal error.",
    .unserialisableReply = nullptr,
    .separateLineFeed = false,
};

// Serves each input in turn in one child process; everything the child wrote.
std::string servedInOneProcess(const std::vector<std::string>& inputs) {
  TemporaryDirectory folder;
  const std::string output = folder.path() + "/output";
  pid_t child = fork();
  if (child == 0) {
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string path = folder.path() + "/input" + std::to_string(i);
      std::ofstream(path) << inputs[i];
      int in = ::open(path.c_str(), O_RDONLY);
      ::dup2(in, STDIN_FILENO);
      ::close(in);
      serve(kRules, kTools);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::stringstream written;
  written << std::ifstream(output).rdbuf();
  return written.str();
}

TEST(ServeLoop, EachRunStartsWithNothingDispatched) {
  const std::string save = R"({"tool":"save","arguments":{}})";
  const std::string other = R"({"tool":"other","arguments":{}})";
  EXPECT_EQ(servedInOneProcess({save, other, save}),
            R"({"error":{"code":"save_failed","effectDisposition":"unknown","message":"The save failed."}})"
            "\n"
            R"({"error":{"code":"invalid_arguments","effectDisposition":"not_started","message":"Bad argument."}})"
            "\n"
            R"({"error":{"code":"save_failed","effectDisposition":"unknown","message":"The save failed."}})"
            "\n");
}

}  // namespace
}  // namespace corvio::protocol
