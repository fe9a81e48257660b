/*
 * Reads, creates, replaces and removes single files in a folder that other programs may be writing
 * to at the same time. A read returns the content with a version (device, inode, size, time and
 * hash); a replace or removal takes that version back and refuses when the file it displaced no
 * longer matches. New content goes first into a flushed temporary in the same folder and takes its
 * final name in one step, after which the folder is flushed too. Failures are thrown as
 * NativeError, while a file missing on a read or stat is an empty result. Temporaries left by an
 * interrupted run are found later by their prefix and the process id in their name.
 */
#include "platform/linux/vdir/item_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/vdir/accounts.h"

namespace corvio::platform::vdir {
namespace {

// The leading dot makes isItemFileName refuse these names, so no temporary can be read or written
// as an item.
constexpr std::string_view kTemporaryPrefix = ".corvio-tmp-";
constexpr std::size_t kMaxNameLength = 255;
// Age after which a temporary is removed even though a process with its id is running, since ids
// are reused.
constexpr std::time_t kStaleAfterSeconds = 3600;

[[noreturn]] void fail(std::int64_t code, const std::string& detail) { throw NativeError(kErrorDomain, code, detail); }

// Reads errno as it stands, so a caller that cleans up first must save and restore it.
[[noreturn]] void failErrno(const std::string& what) {
  fail(kFileSystem, what + ": " + std::strerror(errno));
}

// A descriptor closed with the object.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, so the descriptor is closed once only; a second close could hit an
  // unrelated file that had been given the same number.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Callers work relative to this descriptor, so all steps of one operation act on the same folder
// even if its path is renamed meanwhile.
Descriptor openFolder(const std::filesystem::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) failErrno("cannot open folder " + folder.string());
  return fd;
}

void requireItemName(std::string_view name) {
  if (!isItemFileName(name)) fail(kOutsideAccount, "not an item file name: " + std::string(name));
}

FileStat statOf(const struct stat& info) {
  // Whole seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007.
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

FileVersion versionOf(const FileStat& stat, std::string_view content) {
  return {stat.device, stat.inode, stat.size, stat.modifiedNanoseconds, contentHash(content)};
}

// Reads the open file whole, bounded; the stat before and after must agree, so a file written in
// place while we read is not taken for a version.
std::optional<ItemFile> readOpenFile(int fd, const std::string& what) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) failErrno("cannot inspect " + what);
    if (!S_ISREG(before.st_mode)) fail(kUnusableFile, "not a regular file: " + what);
    if (static_cast<std::uintmax_t>(before.st_size) > kMaxItemFileSize) fail(kUnusableFile, "file too large: " + what);
    std::string content;
    // One byte more than the stated size lets the loop meet the end of the file: for 10 bytes the
    // buffer is 11, the first read gives 10 and the next gives 0. An empty file ends at once with
    // no content.
    content.resize(static_cast<std::size_t>(before.st_size) + 1);
    std::size_t used = 0;
    while (used < content.size()) {
      // Reads at explicit offsets leave the descriptor's position alone, so each new attempt
      // starts again from byte 0.
      const ssize_t got = ::pread(fd, content.data() + used, content.size() - used, static_cast<off_t>(used));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failErrno("cannot read " + what);
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    struct stat after {};
    if (::fstat(fd, &after) != 0) failErrno("cannot inspect " + what);
    const FileStat stat = statOf(after);
    if (stat == statOf(before) && used == static_cast<std::size_t>(after.st_size)) return ItemFile{content, versionOf(stat, content)};
  }
  fail(kChangedByAnotherProgram, "file keeps changing while read: " + what);
}

std::optional<ItemFile> readAt(int folderFd, const std::string& name) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; readOpenFile then refuses
  // it as not a regular file. O_NOFOLLOW makes a symbolic link fail with ELOOP.
  Descriptor fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) fail(kUnusableFile, "item file is a symbolic link: " + name);
    failErrno("cannot open " + name);
  }
  return readOpenFile(fd.get(), name);
}

// Gives the prefix, the process id, a dash and 16 hex digits, such as
// .corvio-tmp-4242-00000000000000ff. cleanStaleTemporaries parses the id back out, so the two must
// change together.
std::string temporaryName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + suffix;
}

void writeAll(int fd, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) failErrno("cannot write temporary file");
    // A write may take only part of the content; the loop goes on from the first byte not yet
    // written.
    done += static_cast<std::size_t>(wrote);
  }
}

// A flushed temporary file in the folder holding content; returns its name.
std::string writeTemporary(int folderFd, std::string_view content) {
  const std::string name = temporaryName();
  // O_EXCL makes a name collision an error instead of writing into a file that is already there.
  Descriptor fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) failErrno("cannot create temporary file");
  try {
    writeAll(fd.get(), content);
    // The content must be on disk before the file gets its final name, or a crash could leave that
    // name on an incomplete file.
    if (::fsync(fd.get()) != 0) failErrno("cannot flush temporary file");
  } catch (...) {
    ::unlinkat(folderFd, name.c_str(), 0);
    throw;
  }
  return name;
}

void flushFolder(int folderFd) {
  // EINVAL means the file system cannot sync a folder, which is not treated as a failed write.
  if (::fsync(folderFd) != 0 && errno != EINVAL) failErrno("cannot flush folder");
}

// The file's identity in the open folder; nothing when it does not exist.
std::optional<FileStat> statIn(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return statOf(info);
  if (errno == ENOENT) return std::nullopt;
  failErrno("cannot inspect " + name);
}

// For a file this code has just written (an item or one of its temporaries).
FileStat statAt(int folderFd, const std::string& name) {
  if (auto stat = statIn(folderFd, name)) return *stat;
  failErrno("cannot inspect " + name);
}

// A file that is gone or could not be read counts as changed.
bool sameVersion(const std::optional<ItemFile>& displaced, const FileVersion& expected) {
  return displaced && displaced->version == expected;
}

[[noreturn]] void refuseChanged(std::string_view name) {
  fail(kChangedByAnotherProgram, "another program changed " + std::string(name) + " since it was read");
}

}  // namespace

bool isItemFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
  // Bytes are taken as unsigned so that UTF-8 names pass; as signed values they would be below
  // 0x20 and be refused.
  for (const unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string generatedFileName(const std::string& generatedIdentifier, std::string_view extension) {
  std::string name = generatedIdentifier + std::string(extension);
  requireItemName(name);
  return name;
}

std::uint64_t contentHash(std::string_view content) {
  // FNV-1a: the identity of the inode and its time already tell versions apart; the hash catches
  // a rewrite in place that kept size and time.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : content) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::optional<ItemFile> readItemFile(const std::filesystem::path& folder, std::string_view name) {
  requireItemName(name);
  const Descriptor folderFd = openFolder(folder);
  return readAt(folderFd.get(), std::string(name));
}

// Looks at the name itself without following a link or checking the file type, so a symbolic link
// yields its own stat here although readItemFile refuses it.
std::optional<FileStat> statItemFile(const std::filesystem::path& folder, std::string_view name) {
  requireItemName(name);
  struct stat info {};
  if (::lstat((folder / std::string(name)).c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    failErrno("cannot inspect " + std::string(name));
  }
  return statOf(info);
}

std::optional<FileStat> statItemFileIn(int folderFd, std::string_view name) {
  requireItemName(name);
  return statIn(folderFd, std::string(name));
}

// Wall-clock time in the same unit as modifiedNanoseconds, so the two can be compared.
std::int64_t lookTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

FileVersion createItemFile(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
  requireItemName(name);
  const Descriptor folderFd = openFolder(folder);
  const std::string temporary = writeTemporary(folderFd.get(), content);
  const std::string target(name);
  // A hard link never replaces an existing name, on every file system; the temporary goes after.
  if (::linkat(folderFd.get(), temporary.c_str(), folderFd.get(), target.c_str(), 0) != 0) {
    const int error = errno;
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    // The unlink may have overwritten errno, which failErrno is about to report.
    errno = error;
    if (error == EEXIST) fail(kChangedByAnotherProgram, "an item file of that name exists: " + target);
    failErrno("cannot create " + target);
  }
  ::unlinkat(folderFd.get(), temporary.c_str(), 0);
  flushFolder(folderFd.get());
  // The link shares the temporary's inode, and linking leaves the modification time alone, so this
  // version matches a later read of the untouched file.
  return versionOf(statAt(folderFd.get(), target), content);
}

FileVersion replaceItemFile(const std::filesystem::path& folder, std::string_view name, const FileVersion& expected,
                            std::string_view content) {
  requireItemName(name);
  const Descriptor folderFd = openFolder(folder);
  const std::string target(name);
  const std::string temporary = writeTemporary(folderFd.get(), content);
  // Swap atomically, then look at what was displaced: whatever another program did before the
  // swap is seen, and their file goes back in place when it is not the version we read.
  if (::renameat2(folderFd.get(), temporary.c_str(), folderFd.get(), target.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    // An exchange needs both names to exist, so ENOENT is taken to mean the item was removed since
    // it was read.
    if (error == ENOENT) refuseChanged(name);
    errno = error;
    failErrno("cannot replace " + target);
  }
  std::optional<ItemFile> displaced;
  try {
    // After the exchange the temporary name holds the file that was in place.
    displaced = readAt(folderFd.get(), temporary);
  } catch (const NativeError&) {
    displaced.reset();
  }
  if (!sameVersion(displaced, expected)) {
    ::renameat2(folderFd.get(), temporary.c_str(), folderFd.get(), target.c_str(), RENAME_EXCHANGE);
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    flushFolder(folderFd.get());
    refuseChanged(name);
  }
  ::unlinkat(folderFd.get(), temporary.c_str(), 0);
  flushFolder(folderFd.get());
  return versionOf(statAt(folderFd.get(), target), content);
}

void removeItemFile(const std::filesystem::path& folder, std::string_view name, const FileVersion& expected) {
  requireItemName(name);
  const Descriptor folderFd = openFolder(folder);
  const std::string target(name);
  // Moved aside first, so the file compared is the file removed.
  const std::string aside = temporaryName();
  // RENAME_NOREPLACE makes the move fail rather than overwrite a file already at the aside name.
  if (::renameat2(folderFd.get(), target.c_str(), folderFd.get(), aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) refuseChanged(name);
    failErrno("cannot remove " + target);
  }
  std::optional<ItemFile> displaced;
  try {
    displaced = readAt(folderFd.get(), aside);
  } catch (const NativeError&) {
    displaced.reset();
  }
  if (!sameVersion(displaced, expected)) {
    // Theirs goes back; should a new file have taken the name meanwhile, theirs stays beside it
    // under a visible name rather than being cleaned as a temporary.
    if (::renameat2(folderFd.get(), aside.c_str(), folderFd.get(), target.c_str(), RENAME_NOREPLACE) != 0) {
      ::renameat2(folderFd.get(), aside.c_str(), folderFd.get(), (target + ".kept").c_str(), RENAME_NOREPLACE);
    }
    flushFolder(folderFd.get());
    refuseChanged(name);
  }
  ::unlinkat(folderFd.get(), aside.c_str(), 0);
  flushFolder(folderFd.get());
}

// Takes no expected version: an existing file of that name is replaced whatever it holds, and the
// last writer wins. Readers see either the old content or the new, never a part.
void writeMetadataFile(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
  requireItemName(name);
  const Descriptor folderFd = openFolder(folder);
  const std::string temporary = writeTemporary(folderFd.get(), content);
  if (::renameat(folderFd.get(), temporary.c_str(), folderFd.get(), std::string(name).c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    errno = error;
    failErrno("cannot write " + std::string(name));
  }
  flushFolder(folderFd.get());
}

bool isTemporaryName(std::string_view name) { return name.starts_with(kTemporaryPrefix); }

void cleanStaleTemporaries(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened is skipped without an error.
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    const std::string_view rest = name.substr(kTemporaryPrefix.size());
    // For .corvio-tmp-4242-00ab the rest is 4242-00ab and the id 4242. Text without leading digits
    // gives 0, which counts as a writer that is gone.
    const long pid = std::strtol(std::string(rest.substr(0, rest.find('-'))).c_str(), nullptr, 10);
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // Signal 0 only tests whether the process exists. Ids of 0 or less are settled first because
    // kill would address process groups with them; an error other than ESRCH, such as EPERM, means
    // the process is there.
    const bool writerGone = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (writerGone || now - info.st_mtim.tv_sec > kStaleAfterSeconds) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace corvio::platform::vdir
