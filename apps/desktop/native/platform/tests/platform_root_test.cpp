#include "platform/platform_root.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test-support/helper_process.h"

namespace {

struct stat statOf(const std::filesystem::path& path) {
  struct stat found {};
  EXPECT_EQ(::stat(path.c_str(), &found), 0) << path;
  return found;
}

class PlatformRootTest : public ::testing::Test {
protected:
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }
  void useRoot(const std::filesystem::path& root) { ::setenv("CORVIO_PLATFORM_ROOT", root.c_str(), 1); }
  corvio::testing::TemporaryDirectory parent_;
};

// Missing folders are made, and a root found readable by others is closed to them.
TEST_F(PlatformRootTest, RootIsMadeAndKeptPrivate) {
  const std::filesystem::path missing = std::filesystem::path(parent_.path()) / "a" / "b";
  const std::filesystem::path open = std::filesystem::path(parent_.path()) / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  for (const auto& root : {missing, open}) {
    useRoot(root);
    EXPECT_EQ(corvio::platform::platformRoot(), root);
    EXPECT_EQ(statOf(root).st_mode & 07777, 0700u) << root;
  }
}

// A request reads its stores and must not write the folder that holds them: asking for a root that
// is private already leaves its entry as it was (its change time included).
TEST_F(PlatformRootTest, PrivateRootIsOnlyLookedAt) {
  const std::filesystem::path root = std::filesystem::path(parent_.path()) / "private";
  useRoot(root);
  corvio::platform::platformRoot();
  const struct stat before = statOf(root);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(corvio::platform::platformRoot(), root);
  const struct stat after = statOf(root);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(after.st_mode & 07777, 0700u);
}

}  // namespace
