#pragma once
// Running the peer programs of the address-book tests (khard, vdirsyncer, radicale, curl,
// corvio-platform) as real processes in a test's own folder.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/json.h"

namespace corvio::testing {

struct CommandResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error together
};

// Runs argv[0] (a path) with the arguments, environment entries set on top of this process's,
// and input on standard input. A program that cannot be started exits 127.
CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         const std::string& input = "");

// Starts argv[0] with input on standard input and its output discarded; the caller waits for it
// (or kills it first).
pid_t startCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const std::string& input);

// One pim-helper run against the platform root: {"tool","arguments"} in, the reply read back. A
// helper that does not exit with status 0 fails the test.
json::Value callPimHelper(const std::string& helper, const std::string& platformRoot, const std::string& tool,
                          const json::Value& arguments);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int freePort();

// A radicale server on 127.0.0.1 without authentication, storing under folder; stopped (and
// waited for) with the object.
class RadicaleServer {
public:
  RadicaleServer(const std::string& folder, const std::map<std::string, std::string>& environment);
  ~RadicaleServer();
  RadicaleServer(const RadicaleServer&) = delete;
  RadicaleServer& operator=(const RadicaleServer&) = delete;
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace corvio::testing
