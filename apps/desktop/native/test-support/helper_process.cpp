#include "test-support/helper_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace corvio::testing {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::to_string(errno)); }

// This process's environment with the entries set (an empty value removes the name), built
// before fork: tests fork from several threads, and between fork and exec the child may only make
// async-signal-safe calls, which setenv (it allocates and takes a lock) is not.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (environment.count(name) == 0) entries.emplace_back(text);
  }
  for (const auto& [name, value] : environment) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

[[noreturn]] void childExec(char* const* argv, char* const* envp, int in, int out) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  execve(argv[0], argv, envp);
  _exit(127);
}

// Feeds input and drains output together so neither side can block the other.
std::string exchange(int in, int out, const std::string& input) {
  std::string output;
  std::size_t written = 0;
  if (input.empty()) { close(in); in = -1; }
  fcntl(out, F_SETFL, O_NONBLOCK);
  if (in >= 0) fcntl(in, F_SETFL, O_NONBLOCK);
  while (out >= 0) {
    pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, in >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();  // the child closed its input
      if (written == input.size()) { close(in); in = -1; }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) { close(out); out = -1; }
    }
  }
  if (in >= 0) close(in);
  return output;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::string& input,
                         const std::map<std::string, std::string>& environment) {
  // A helper may stop reading its input early (a size cap); that must end the write, not the test.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments{program};
  std::vector<std::string> variables = childEnvironment(environment);
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(variables);
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) childExec(argv.data(), envp.data(), toChild[0], fromChild[1]);
  close(toChild[0]);
  close(fromChild[1]);
  ProcessResult result;
  result.output = exchange(toChild[1], fromChild[0], input);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvio-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvio::testing
