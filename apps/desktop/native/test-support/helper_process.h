#pragma once
// Runs a helper program as a real process for end-to-end tests.
#include <map>
#include <string>

namespace corvio::testing {

struct ProcessResult {
  std::string output;  // everything written to standard output
  int exitStatus = -1; // exit status, or 128 + signal number
};

// Starts program, writes input to its standard input and closes it, collects its standard
// output, waits for it. environment entries are set (or, with an empty value, removed) on top of
// this process's environment.
ProcessResult runProcess(const std::string& program, const std::string& input,
                         const std::map<std::string, std::string>& environment = {});

// A fresh, empty directory under the system's temporary directory, removed with the object.
class TemporaryDirectory {
public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace corvio::testing
