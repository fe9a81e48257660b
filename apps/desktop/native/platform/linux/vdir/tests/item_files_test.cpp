// The item-file writer against other programs working on the same folder at the same time.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/vdir/accounts.h"
#include "platform/linux/vdir/item_files.h"
#include "test-support/helper_process.h"

namespace corvio::platform::vdir {
namespace {

namespace fs = std::filesystem;

// Reads through a plain stream instead of readItemFile, so checks on the stored bytes do not lean
// on the code under test.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both domain and code must match. An exception of another type is not caught here and fails the
// test.
void expectRefusedAsChanged(const std::function<void()>& write) {
  try {
    write();
    FAIL() << "the write was not refused";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), kErrorDomain);
    EXPECT_EQ(error.code(), kChangedByAnotherProgram);
  }
}

// Names starting with a dot are included, so forgotten temporaries show up. Sorting is needed
// because directory_iterator gives no fixed order.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ItemFilesTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(folder_); }
  corvio::testing::TemporaryDirectory temporary_;
  // Built from temporary_, so it has to be declared after it.
  fs::path folder_ = fs::path(temporary_.path()) / "collection";
};

TEST_F(ItemFilesTest, CreateReadReplaceRemoveLeaveNoTemporaryFiles) {
  const auto created = createItemFile(folder_, "a.ics", "one");
  const auto read = readItemFile(folder_, "a.ics");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->content, "one");
  // Creating returns the same version that a later read reports, so a caller can go on to replace
  // or remove without reading again.
  EXPECT_EQ(read->version, created);
  // A name already taken is reported as a change by another program; the existing content is not
  // replaced.
  expectRefusedAsChanged([&] { createItemFile(folder_, "a.ics", "again"); });

  const auto replaced = replaceItemFile(folder_, "a.ics", read->version, "two");
  EXPECT_EQ(contentOf(folder_ / "a.ics"), "two");
  EXPECT_EQ(readItemFile(folder_, "a.ics")->version, replaced);
  // The version returned by the replace is the one to pass on; the version from the earlier read
  // no longer matches the file.
  removeItemFile(folder_, "a.ics", replaced);
  EXPECT_FALSE(readItemFile(folder_, "a.ics"));
  EXPECT_TRUE(namesIn(folder_).empty());
}

// Each way another program may change the file between our read and our write; the write is
// refused and their file is what stays.
TEST_F(ItemFilesTest, AnotherProgramsChangeIsNeverOverwrittenOrRemoved) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::optional<std::string> theirs;  // nullopt: they deleted it
  };
  const std::vector<Case> cases = {
      {"rewritten through a new file and rename",
       [](const fs::path& file) {
         // The stream is a temporary object, so it is flushed and closed before the rename puts
         // the new file in place.
         std::ofstream(file.string() + ".new") << "theirs";
         fs::rename(file.string() + ".new", file);
       },
       "theirs"},
      {"rewritten in place, same size, time put back",
       [](const fs::path& file) {
         // The old times are kept so they can be put back after the write. With "one" and "ONE"
         // both three bytes long, a comparison of size and modification time alone would miss this
         // change.
         struct stat before {};
         ::stat(file.c_str(), &before);
         // Opening for both input and output does not truncate, so the same file is altered in
         // place instead of being replaced.
         std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "ONE";
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       "ONE"},
      {"deleted", [](const fs::path& file) { fs::remove(file); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each change is tried against a replace and a removal, starting from a newly created file
    // both times.
    for (const bool removal : {false, true}) {
      createItemFile(folder_, "a.ics", "one");
      const auto read = readItemFile(folder_, "a.ics");
      c.change(folder_ / "a.ics");
      if (removal) {
        expectRefusedAsChanged([&] { removeItemFile(folder_, "a.ics", read->version); });
      } else {
        expectRefusedAsChanged([&] { replaceItemFile(folder_, "a.ics", read->version, "ours"); });
      }
      const auto now = readItemFile(folder_, "a.ics");
      // For the deleted case both sides are nullopt: a refused replace must not bring the file
      // back.
      EXPECT_EQ(now ? std::optional(now->content) : std::nullopt, c.theirs);
      // fs::remove just returns false when the file is already gone, so the deleted case needs no
      // branch of its own.
      fs::remove(folder_ / "a.ics");
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(namesIn(folder_).empty()) << "left behind: " << namesIn(folder_).front();
    }
  }
}

TEST_F(ItemFilesTest, NamesStayInsideTheFolderAndOddFilesAreRefused) {
  // The last name has 256 characters, one more than the 255 bytes Linux file systems commonly
  // allow.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../x.ics", "a/b.ics", ".hidden.ics", "a\nb.ics", std::string(256, 'a')}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isItemFileName(name));
    EXPECT_THROW(createItemFile(folder_, name, "x"), NativeError);
    EXPECT_THROW(readItemFile(folder_, name), NativeError);
  }
  // This is where "../x.ics" would have landed had the name been joined to the folder unchecked.
  EXPECT_FALSE(fs::exists(fs::path(temporary_.path()) / "x.ics"));

  std::ofstream(fs::path(temporary_.path()) / "outside.ics") << "secret";
  // The link's own name is a valid item name, so the refusal has to come from the kind of file
  // found there, not from the name check.
  fs::create_symlink(fs::path(temporary_.path()) / "outside.ics", folder_ / "link.ics");
  EXPECT_THROW(readItemFile(folder_, "link.ics"), NativeError);

  // One byte over the limit, the smallest size that must be refused.
  std::ofstream(folder_ / "big.ics") << std::string(kMaxItemFileSize + 1, 'x');
  try {
    readItemFile(folder_, "big.ics");
    FAIL() << "an oversized file was read";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.code(), kUnusableFile);
  }
}

TEST_F(ItemFilesTest, StaleTemporaryFilesAreCleanedAndLiveOnesKept) {
  // Forking a child and reaping it yields a process id that has just ended. The wait matters
  // because an unreaped child still holds its id and would look alive.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = ".corvio-tmp-" + std::to_string(gone) + "-0000000000000001";
  // This name carries the id of the running test process, so its writer counts as still at work
  // and the file must stay.
  const std::string live = ".corvio-tmp-" + std::to_string(::getpid()) + "-0000000000000002";
  std::ofstream(folder_ / stale) << "half";
  std::ofstream(folder_ / live) << "being written";
  std::ofstream(folder_ / "item.ics") << "x";
  cleanStaleTemporaries(folder_);
  // A dot sorts before a letter, so the live temporary comes first.
  EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{live, "item.ics"}));
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(ItemFilesTest, KilledWritersLeaveOnlyWholeFiles) {
  const std::string small(1000, 'a');
  // The two contents differ in both length and letter, so a cut-off or mixed file equals neither.
  const std::string large(200'000, 'b');
  createItemFile(folder_, "a.ics", small);
  // A fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 30; ++round) {
    const pid_t writer = fork();
    if (writer == 0) {
      // The child stays in this loop until it is killed or a call throws, so it never goes on to
      // the parent's checks. It writes large first, then small, in turn.
      for (int i = 0;; ++i) {
        try {
          const auto read = readItemFile(folder_, "a.ics");
          replaceItemFile(folder_, "a.ics", read->version, i % 2 ? small : large);
        } catch (...) {
          // _exit ends the child without running the destructors and exit handlers it copied from
          // the test process.
          _exit(1);
        }
      }
    }
    ::usleep(std::uniform_int_distribution<unsigned>(200, 5000)(random));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // The writer has been reaped by now, so nothing else is changing the file during this read.
    const auto now = readItemFile(folder_, "a.ics");
    ASSERT_TRUE(now) << "round " << round;
    ASSERT_TRUE(now->content == small || now->content == large) << "round " << round << ": " << now->content.size() << " bytes";
  }
  // A kill in mid-write may leave a temporary behind. Its writer is gone, so the cleaning must
  // take it and leave the item alone.
  cleanStaleTemporaries(folder_);
  EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"a.ics"});
}

}  // namespace
}  // namespace corvio::platform::vdir
