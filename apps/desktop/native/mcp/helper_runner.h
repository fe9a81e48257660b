#pragma once
// Runs one helper program the way the desktop host does: a new process per request, the request
// on its standard input, its reply from its standard output.
#include <cstddef>
#include <string>

namespace corvio::mcp {

struct HelperRun {
  bool started = false;    // false: the program could not be started (nothing ran)
  bool oversized = false;  // the reply was longer than the bound and was dropped
  std::string output;      // standard output, when within the bound
};

// Starts program (an absolute path) with no arguments and this process's environment, no shell;
// standard error goes to /dev/null so nothing but protocol messages can reach our standard
// output. Writes request, closes the helper's input, reads its output to the end and waits for
// it. The helper always runs to its end: output past maxOutput is read and dropped.
HelperRun runHelper(const std::string& program, const std::string& request, std::size_t maxOutput);

}  // namespace corvio::mcp
