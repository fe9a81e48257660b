/*
 * Exercises a store of privacy statuses, preset answers, entitlements and information keys, kept
 * in privacy.sqlite under the directory that CORVIO_PLATFORM_ROOT names. A request looks up the
 * answer set for its service and changes the stored status only when that answer is a grant. The
 * later tests leave the single caller behind: several processes write at once, a read session
 * keeps one connection open across other writes, and a lock held elsewhere turns reads into
 * errors.
 */
#include "platform/privacy.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/native_error.h"
#include "test-support/exclusive_hold.h"
#include "test-support/helper_process.h"

namespace privacy = corvio::platform::privacy;
namespace service = corvio::platform::privacy::service;

namespace {

// Each test gets its own fixture object and so its own empty directory. The variable is set before
// the test body and cleared before root_ is destroyed, so it does not outlive the directory it
// names.
class PrivacyTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("CORVIO_PLATFORM_ROOT", root_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }
  corvio::testing::TemporaryDirectory root_;
};

// Nothing is written first, so these are the defaults: status not determined, but a request would
// be granted. Entitlements are off and information keys are absent.
TEST_F(PrivacyTest, FreshRootIsAFreshAccount) {
  for (auto name : {service::kCalendarEvents, service::kReminders, service::kContacts, service::kLocation}) {
    EXPECT_EQ(privacy::status(name), privacy::kNotDetermined) << name;
    EXPECT_EQ(privacy::answer(name).kind, privacy::AnswerKind::grant) << name;
  }
  EXPECT_FALSE(privacy::entitlement("com.apple.developer.contacts.notes"));
  EXPECT_FALSE(privacy::infoValue("NSLocationUsageDescription").has_value());
}

TEST_F(PrivacyTest, GrantStoresTheGrantedStatusDeclineAndErrorLeaveIt) {
  // The second argument is the status to store if the answer is a grant; with no answer set, the
  // default grant applies.
  auto granted = privacy::request(service::kReminders, 3);
  EXPECT_TRUE(granted.granted);
  EXPECT_FALSE(granted.errorDomain.has_value());
  EXPECT_EQ(privacy::status(service::kReminders), 3);
  EXPECT_EQ(privacy::status(service::kCalendarEvents), 0);  // other services untouched

  // Starting from 2 rather than the default 0 shows that a decline keeps the old status instead of
  // resetting it.
  privacy::setStatus(service::kContacts, 2);
  privacy::setAnswer(service::kContacts, {privacy::AnswerKind::decline, {}, 0});
  auto declined = privacy::request(service::kContacts, 3);
  EXPECT_FALSE(declined.granted);
  EXPECT_FALSE(declined.errorDomain.has_value());
  EXPECT_EQ(privacy::status(service::kContacts), 2);

  privacy::setAnswer(service::kMusic, {privacy::AnswerKind::error, "NSCocoaErrorDomain", 4099});
  auto failed = privacy::request(service::kMusic, 3);
  EXPECT_FALSE(failed.granted);
  // This must be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(failed.errorDomain.has_value());
  EXPECT_EQ(*failed.errorDomain, "NSCocoaErrorDomain");
  EXPECT_EQ(failed.errorCode, 4099);
  EXPECT_EQ(privacy::status(service::kMusic), 0);
}

// Neither the string "true" nor the number 1 is taken for true. Each call replaces the value set
// before it, and std::nullopt removes the entry.
TEST_F(PrivacyTest, OnlyABooleanTrueEntitlementCounts) {
  const char* name = "com.apple.developer.weatherkit";
  privacy::setEntitlement(name, corvio::json::Value(true));
  EXPECT_TRUE(privacy::entitlement(name));
  privacy::setEntitlement(name, corvio::json::Value(false));
  EXPECT_FALSE(privacy::entitlement(name));
  privacy::setEntitlement(name, corvio::json::Value("true"));
  EXPECT_FALSE(privacy::entitlement(name));
  privacy::setEntitlement(name, corvio::json::Value(1));
  EXPECT_FALSE(privacy::entitlement(name));
  privacy::setEntitlement(name, std::nullopt);
  EXPECT_FALSE(privacy::entitlement(name));
}

// An empty string is a stored value, distinct from a key that was removed.
TEST_F(PrivacyTest, InformationKeysAreSetReplacedAndRemoved) {
  privacy::setInfoValue("NSMusicHelperUsageDescription", std::string("Plays music"));
  privacy::setInfoValue("NSMusicHelperUsageDescription", std::string(""));
  EXPECT_EQ(privacy::infoValue("NSMusicHelperUsageDescription"), std::optional<std::string>(""));
  privacy::setInfoValue("NSMusicHelperUsageDescription", std::nullopt);
  EXPECT_FALSE(privacy::infoValue("NSMusicHelperUsageDescription").has_value());
}

// Six processes each make 40 status writes and 40 granted requests against one file. Every name
// belongs to one process, so a lost write shows up afterwards as a missing or older status.
TEST_F(PrivacyTest, ConcurrentProcessesNeverLoseAWrite) {
  constexpr int kProcesses = 6;
  constexpr int kWritesEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner. Exceptions become exit status 1, and _exit
    // skips destructors and exit handlers, so the child does not remove the temporary directory
    // the others are still using.
    if (child == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kWritesEach; ++i) {
          // Overwrites one service again and again, with i + 1 so that the last value is 40, the
          // kWritesEach checked at the end.
          privacy::setStatus("service_" + std::to_string(p), i + 1);
          privacy::request("granted_" + std::to_string(p) + "_" + std::to_string(i), 3);
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  // All children must be finished before the statuses are read below; the exit status is
  // meaningful only after a normal exit.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(privacy::status("service_" + std::to_string(p)), kWritesEach);
    for (int i = 0; i < kWritesEach; ++i) {
      EXPECT_EQ(privacy::status("granted_" + std::to_string(p) + "_" + std::to_string(i)), 3);
    }
  }
}

}  // namespace

namespace {

// How many of this process's open files are path.
int openDescriptorsOf(const std::string& path) {
  int count = 0;
  // Linux lists each open descriptor here as a symbolic link to its file.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // If the link cannot be read, the error overload returns an empty path, which matches nothing.
    // The comparison is on exact text, so path must be the resolved one.
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

// The reads of a session share one connection, made at the first, which sees every change made
// meanwhile through other connections; nested sessions keep it until the outermost ends.
TEST_F(PrivacyTest, ASessionsReadsShareOneConnectionThatSeesEveryChange) {
  const std::string file = root_.path() + "/privacy.sqlite";
  privacy::setStatus(service::kContacts, 3);
  privacy::setEntitlement("com.apple.developer.contacts.notes", true);
  privacy::setInfoValue("NSContactsUsageDescription", "Your friends");
  EXPECT_EQ(privacy::status(service::kContacts), 3);
  EXPECT_EQ(openDescriptorsOf(file), 0) << "outside a session each read closes its connection";
  {
    privacy::ReadSession session;
    EXPECT_EQ(openDescriptorsOf(file), 0) << "the connection is made by the first read";
    EXPECT_EQ(privacy::status(service::kContacts), 3);
    EXPECT_TRUE(privacy::entitlement("com.apple.developer.contacts.notes"));
    // Two reads of different kinds have run by now, yet one descriptor is open.
    EXPECT_EQ(openDescriptorsOf(file), 1);
    // These writes go through other connections while the session's own is open, and the reads
    // below must see the new values.
    privacy::setStatus(service::kContacts, 2);
    privacy::setEntitlement("com.apple.developer.contacts.notes", false);
    privacy::setInfoValue("NSContactsUsageDescription", "Your people");
    // SQLite keeps a closed connection's descriptor while another connection of the process holds
    // locks on the file, so the writes may leave one: the reads add none.
    const int afterWrites = openDescriptorsOf(file);
    {
      privacy::ReadSession inner;
      EXPECT_EQ(privacy::status(service::kContacts), 2);
    }
    // Read after the inner session has ended, which must not have closed the connection for the
    // outer one.
    EXPECT_FALSE(privacy::entitlement("com.apple.developer.contacts.notes"));
    EXPECT_EQ(privacy::infoValue("NSContactsUsageDescription"), "Your people");
    EXPECT_EQ(openDescriptorsOf(file), afterWrites);
  }
  EXPECT_EQ(openDescriptorsOf(file), 0);
}

// Another program holds privacy.sqlite exclusively: every read is a platform error with the
// store's domain and SQLite's busy code, never a default answer. The reads run side by side, as
// each one waits out the busy timeout first.
TEST_F(PrivacyTest, LockedSourceIsAPlatformError) {
  // The values are stored before the lock is taken. They differ from the defaults, so a default
  // answer could not pass for a real one.
  privacy::setStatus(service::kCalendarEvents, 3);
  privacy::setEntitlement("com.apple.developer.contacts.notes", true);
  privacy::setInfoValue("NSLocationUsageDescription", "Where you are");
  corvio::testing::ExclusiveHold hold(root_.path() + "/privacy.sqlite");
  const std::vector<std::function<void()>> reads{
      [] { privacy::status(service::kCalendarEvents); },
      [] { privacy::entitlement("com.apple.developer.contacts.notes"); },
      [] { privacy::infoValue("NSLocationUsageDescription"); },
  };
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> outcomes(reads.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the vectors captured by
    // reference outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      try {
        reads[i]();
        outcomes[i] = "answered";
      } catch (const corvio::platform::NativeError& error) {
        // The low byte of an SQLite result is its primary code. An extended code such as 517 (2 *
        // 256 + 5) is thereby reduced to 5.
        outcomes[i] = error.domain() + " " + std::to_string(error.code() & 0xff);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, "CorvioPlatformStoreErrorDomain 5");  // SQLITE_BUSY
}

}  // namespace
