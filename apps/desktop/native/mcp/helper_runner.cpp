#include "mcp/helper_runner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvio::mcp {
namespace {

// Closes a descriptor once, when its owner goes.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

// Both ends close-on-exec: helpers started at the same time by other threads must not inherit
// this helper's pipes, or its reader would never see the end of its output.
bool makePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

// A helper that stops reading early (its input bound) closes the pipe: EPIPE just ends writing.
void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void readAll(int fd, std::size_t maxOutput, HelperRun& run) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (run.oversized) continue;
    if (run.output.size() + static_cast<std::size_t>(got) > maxOutput) {
      run.oversized = true;
      run.output.clear();
      continue;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
}

pid_t spawn(const std::string& program, int input, int output) {
  // This process ignores SIGPIPE and an ignored signal stays ignored across exec: the helper gets
  // the default back, as when the host starts it.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return -1;
  }
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

HelperRun runHelper(const std::string& program, const std::string& request, std::size_t maxOutput) {
  HelperRun run;
  Descriptor inputRead, inputWrite, outputRead, outputWrite;
  if (!makePipe(inputRead, inputWrite) || !makePipe(outputRead, outputWrite)) return run;
  pid_t pid = spawn(program, inputRead.get(), outputWrite.get());
  inputRead.reset();
  outputWrite.reset();
  if (pid < 0) return run;
  run.started = true;
  writeAll(inputWrite.get(), request);
  inputWrite.reset();
  readAll(outputRead.get(), maxOutput, run);
  reap(pid);
  return run;
}

}  // namespace corvio::mcp
