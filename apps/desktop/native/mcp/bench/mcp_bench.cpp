// Times a tools/call through corvio-mcp against a direct run of the same helper request, and
// prints both medians and their difference: the cost the MCP layer adds to a call.
//
// usage: mcp_bench <corvio-mcp> <tool> <arguments-json> [runs]
// The direct runs start the helper named by the catalogue from corvio-mcp's folder with the same
// spawning code the server uses, so the difference is the protocol path alone. Direct and MCP
// calls alternate, so a change in machine load hits both alike.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mcp/catalogue.h"
#include "mcp/helper_runner.h"
#include "mcp/tool_call.h"
#include "platform/json.h"

// POSIX leaves this declaration to the program. Passing it on gives the server the same
// environment as the benchmark.
extern char** environ;

namespace {

using namespace corvio;
using Clock = std::chrono::steady_clock;

// std::exit does not unwind the stack, so a Server in main is not destroyed and a failure does not
// wait for the child.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "mcp_bench: %s\n", message.c_str());
  std::exit(1);
}

// corvio-mcp on two pipes, spoken to one line at a time.
class Server {
public:
  explicit Server(const std::string& program) {
    int input[2], output[2];
    // Close-on-exec keeps the parent's pipe ends out of child processes. A server holding the
    // write end of its own input would never see end of file. The dup2 actions below produce
    // copies without the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // argv needs writable characters, hence the copy of the constant name.
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    // posix_spawn does not search PATH, so the program must be given as a usable path.
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) die("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    to_ = input[1];
    from_ = output[0];
  }
  // Closing the input first lets the server see end of file and finish. Waiting before that could
  // block forever.
  ~Server() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  // The next line is taken as the reply, so this must not be used for a notification, which gets
  // none and would leave the read blocked.
  json::Value ask(const json::Value& message) {
    send(message);
    return json::read(line());
  }
  void send(const json::Value& message) {
    std::string text = json::write(message) + "\n";
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("write failed");
  }

private:
  // A read may end mid-line or bring several lines. Bytes after the newline stay in buffer_ for
  // the next call: "a\nb" returns "a" and keeps "b".
  std::string line() {
    for (;;) {
      std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      char chunk[65536];
      ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) die("corvio-mcp closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Sorts its own copy. An even count averages the two middle values, so 1, 2, 4 and 9 give 3. The
// list must not be empty, which main ensures with at least 10 runs.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// "bin/corvio-mcp" gives "bin", and a bare name gives ".". A program directly under the root gives
// an empty text, which still works because the caller adds the slash.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: mcp_bench <corvio-mcp> <tool> <arguments-json> [runs]");
  const std::string server = argv[1];
  const mcp::Tool* tool = mcp::builtInCatalogue().find(argv[2]);
  if (!tool) die(std::string("no such tool: ") + argv[2]);
  const json::Value arguments = json::read(argv[3]);
  // atoi gives 0 for text that is not a number, which the lower bound turns into 10 runs.
  const int runs = argc > 4 ? std::max(10, std::atoi(argv[4])) : 300;
  const std::string helper = folderOf(server) + "/" + tool->helper;
  const std::string request = json::write(mcp::helperRequest(*tool, arguments));

  // The server is started and initialised once, before the loop, so neither step is part of a
  // measured call.
  Server session(server);
  session.ask({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
               {"params", {{"protocolVersion", "2025-11-25"}, {"capabilities", json::Value::object()},
                           {"clientInfo", {{"name", "mcp_bench"}, {"version", "1"}}}}}});
  session.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

  std::vector<double> direct, throughServer;
  // Runs -20 to -1 are the warm-up. Adding 100 makes the request ids start at 80, clear of the 0
  // used for initialize.
  for (int run = -20; run < runs; ++run) {  // the first 20 of each warm the caches
    Clock::time_point start = Clock::now();
    mcp::HelperRun helperRun = mcp::runHelper(helper, request, mcp::kMaxHelperReplyBytes);
    Clock::time_point middle = Clock::now();
    json::Value reply = session.ask({{"jsonrpc", "2.0"}, {"id", run + 100}, {"method", "tools/call"},
                                     {"params", {{"name", tool->name}, {"arguments", arguments}}}});
    Clock::time_point end = Clock::now();
    // Both replies are checked after the last clock reading, so the checks add nothing to either
    // time. Warm-up runs are checked as well, and only their times are dropped.
    if (!helperRun.started || helperRun.output.empty()) die("the helper gave no reply");
    const json::Value* result = json::member(reply, "result");
    if (!result || (*result)["isError"] != false) die("the call failed: " + json::write(reply));
    if (run < 0) continue;
    direct.push_back(milliseconds(middle - start));
    throughServer.push_back(milliseconds(end - middle));
  }
  double helperMs = median(direct), serverMs = median(throughServer);
  std::printf("%s, %d runs each (medians)\n", tool->name.c_str(), runs);
  std::printf("  helper run directly:    %.3f ms\n", helperMs);
  std::printf("  tools/call via corvio-mcp: %.3f ms\n", serverMs);
  // A positive number is time added by the server. The goal is only printed: missing it does not
  // change the exit code.
  std::printf("  difference:             %+.3f ms (goal: at most +1 ms)\n", serverMs - helperMs);
  return 0;
}
