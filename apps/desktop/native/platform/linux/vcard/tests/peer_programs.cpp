/*
 * These helpers run other programs as child processes and collect what a test needs from them. The
 * two command functions feed input from a temporary file and end in the same exec step in the
 * child, one waiting for the result and the other handing back the pid. The server class picks a
 * port, writes a configuration naming it, starts the server and holds its constructor until the
 * port accepts connections, so a constructed object can be used at once.
 */
#include "platform/linux/vcard/tests/peer_programs.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test-support/helper_process.h"

namespace corvio::testing {
namespace {

// Runs only in a forked child. It comes back from execv only on failure, and then _exit leaves
// without running the exit handlers or flushing the stdio buffers copied from the test process.
[[noreturn]] void execute(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  // The pointers borrow from argv, which outlives the call, and execv needs the closing null
  // pointer to find the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// An exit with 3 gives 3, and an end by SIGTERM (15) gives 128 + 15 = 143.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// mkstemp fills in the X's in place, so name holds the real path afterwards. Whoever calls this
// has to unlink the file.
std::string temporaryFile(const std::string& content) {
  char name[] = "/tmp/corvio-peer-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    throw std::runtime_error("write failed");
  ::close(fd);
  return name;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         const std::string& input) {
  // Output goes to a file because the parent reads it only after waitpid; with a pipe, a child
  // that filled the buffer would block and never exit.
  std::string in = temporaryFile(input), out = temporaryFile("");
  pid_t pid = ::fork();
  if (pid == 0) {
    int inFd = ::open(in.c_str(), O_RDONLY), outFd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(inFd, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(outFd, STDERR_FILENO);
    execute(argv, environment);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream file(out, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  return {exitStatus(status), text.str()};
}

pid_t startCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const std::string& input) {
  std::string in = temporaryFile(input);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child unlinks the input once it is open; the descriptor keeps the content readable, and
    // the parent has nothing to clean up.
    int inFd = ::open(in.c_str(), O_RDONLY), outFd = ::open("/dev/null", O_WRONLY);
    ::unlink(in.c_str());
    ::dup2(inFd, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(outFd, STDERR_FILENO);
    execute(argv, environment);
  }
  return pid;
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the zeroed address, so the kernel picks a free one, which getsockname
  // then reads back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind failed");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

RadicaleServer::RadicaleServer(const std::string& folder, const std::map<std::string, std::string>& environment)
    : port_(freePort()) {
  std::string config = folder + "/radicale.conf";
  std::ofstream(config) << "[server]\nhosts = 127.0.0.1:" << port_ << "\n[auth]\ntype = none\n[rights]\ntype = authenticated\n"
                        << "[storage]\nfilesystem_folder = " << folder << "/collections\n[logging]\nlevel = warning\n";
  pid_ = ::fork();
  if (pid_ == 0) {
    int log = ::open((folder + "/radicale.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    execute({"/usr/bin/radicale", "--config", config}, environment);
  }
  // Waits at most 200 × 50 ms, about 10 seconds.
  for (int attempt = 0; attempt < 200 && !accepts(port_); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A constructor that throws gets no destructor call, so the child is stopped and reaped here.
  if (!accepts(port_)) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("radicale did not start; see " + folder + "/radicale.log");
  }
}

RadicaleServer::~RadicaleServer() {
  // A pid of -1 passed to kill would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

json::Value callPimHelper(const std::string& helper, const std::string& platformRoot, const std::string& tool,
                          const json::Value& arguments) {
  const std::string request = json::write(json::Value{{"tool", tool}, {"arguments", arguments}});
  const ProcessResult result = runProcess(helper, request, {{"CORVIO_PLATFORM_ROOT", platformRoot}, {"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(result.exitStatus, 0);
  return json::read(result.output);
}

}  // namespace corvio::testing
