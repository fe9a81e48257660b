// A helper program maps the free block at the top of its heap before it reads its request.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The resident size of a process's heap in KiB, from /proc/PID/smaps; -1 when it cannot be read.
long heapResidentKiB(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  if (!smaps) return -1;
  // The heap's block opens with its address line, which ends in "[heap]"; its Rss line follows.
  bool inHeap = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.ends_with(" [heap]")) {
      inHeap = true;
    } else if (inHeap && line.starts_with("Rss:")) {
      std::istringstream fields(line.substr(4));
      long kib = -1;
      fields >> kib;
      return kib;
    }
  }
  return -1;
}

TEST(HeapTop, AHelperWaitingForItsRequestHoldsItsHeapsFreeBlock) {
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    execl(HEAP_TOP_HELPER_PATH, HEAP_TOP_HELPER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // The helper blocks reading its standard input, which stays open: its heap then holds what
  // start-up left it. Without the free block mapped up front that is a few pages (16 KiB here);
  // with it, the block as well (72 KiB in all here).
  // The helper is waiting within milliseconds; its own wall-clock limit (5 s) ends it long after
  // the last look.
  long resident = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    resident = heapResidentKiB(pid);
    if (resident >= 48) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(input[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the helper did not exit";
  if (resident < 0 && geteuid() != 0) {
    GTEST_SKIP() << "a helper makes itself undumpable, so only root reads its /proc/PID/smaps";
  }
  EXPECT_GE(resident, 48) << "KiB of heap resident while the helper waits for its request";
}

}  // namespace
