// Every C function with one allocation failing at each step in turn: nothing is thrown into the
// (C) caller, and every caller gets at most one answer, exactly one where the answer is immediate.
// Allocation failure is made by replacing the global allocation functions of this test program,
// which the library's own allocations reach too.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#include "location/tests/location_fixture.h"

namespace {

// Allocations left before the one that fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};
std::atomic<bool> failureMade{false};

void* allocate(std::size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) {
    failureMade = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace corvio::location::testing {
namespace {

// Counts answers without allocating, so that counting cannot fail.
struct Count {
  int answers = 0;
};

extern "C" void count(const char*, void* context) { static_cast<Count*>(context)->answers += 1; }

using Entry = void (*)(void*, void*, corvio_location_callback);

class BoundaryTest : public LocationTest {
protected:
  void SetUp() override {
    LocationTest::SetUp();
    setFixes({fix()});
    addPlace(52.52, 13.405, berlin());
  }

  // Runs call in a child process with the allocation after `allowed` successful ones failing, for
  // allowed = 0, 1, ... until a run makes no failure; each child starts from this process's state.
  // prepare runs before the call and answered judges the answers once the platform has settled,
  // both with every allocation succeeding. A JSON value allocates while it is destroyed, so a
  // failure there ends the child through std::terminate, which no C boundary can prevent: such
  // runs are counted, not judged.
  template <class Prepare, class Call, class Answered>
  void eachFailure(Prepare prepare, Call call, Answered answered) {
    int terminated = 0;
    for (long allowed = 0; allowed < 5000; ++allowed) {
      pid_t child = ::fork();
      if (child == 0) {
        ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);  // std::terminate's words
        Count counted;
        bool threw = false;
        prepare();
        failureMade = false;
        allocationsLeft = allowed;
        try {
          call(&counted);
        } catch (...) {
          threw = true;
        }
        allocationsLeft = -1;
        advance(40);
        ::_exit((threw ? kThrew : 0) | (answered(counted) ? 0 : kWrongAnswers) | (failureMade ? kFailureMade : 0));
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) {
        ++terminated;
        continue;
      }
      ASSERT_TRUE(WIFEXITED(status)) << "allocation " << allowed;
      int outcome = WEXITSTATUS(status);
      EXPECT_FALSE(outcome & kThrew) << "an exception left the library with allocation " << allowed << " failing";
      EXPECT_FALSE(outcome & kWrongAnswers) << "wrong number of answers with allocation " << allowed << " failing";
      if (!(outcome & kFailureMade)) {
        EXPECT_LT(terminated, allowed / 2) << "most runs must end in the library, not in a destructor";
        return;
      }
    }
    FAIL() << "the call never ran without a failing allocation";
  }

  static constexpr int kThrew = 1, kWrongAnswers = 2, kFailureMade = 4;

  static bool once(const Count& counted) { return counted.answers == 1; }
  static bool atMostOnce(const Count& counted) { return counted.answers <= 1; }
};

TEST_F(BoundaryTest, ImmediateAnswersComeOnceWhateverFails) {
  for (Entry entry : {corvio_location_get_status, corvio_location_cancel}) {
    eachFailure([] {}, [&](Count* counted) { entry(provider, counted, count); }, once);
  }
  void* disposable = nullptr;
  eachFailure([&] { disposable = corvio_location_create(); },
              [&](Count* counted) { corvio_location_dispose(disposable, counted, count); }, once);
}

TEST_F(BoundaryTest, LaterAnswersComeAtMostOnceWhateverFails) {
  setPermission(0);
  for (Entry entry : {corvio_location_request_permission, corvio_location_request_location}) {
    eachFailure([&] { corvio_location_cancel(provider, nullptr, nullptr); },
                [&](Count* counted) { entry(provider, counted, count); }, atMostOnce);
  }
  eachFailure([] {}, [&](Count* counted) { corvio_location_set_authorization_handler(provider, counted, count); },
              [](const Count&) { return true; });
}

TEST_F(BoundaryTest, CreateHoldsWhateverFails) {
  eachFailure([] {}, [&](Count*) { corvio_location_create(); }, [](const Count&) { return true; });
}

}  // namespace
}  // namespace corvio::location::testing
