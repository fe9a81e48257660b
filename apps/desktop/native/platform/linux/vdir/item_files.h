#pragma once
// Reading and writing item files of a vdir collection so that no other program's work is lost
// and no reader ever sees half an item.
//
// - A write goes to a temporary file in the same folder, is flushed, and takes the item's name by
//   rename; the folder is flushed after. A killed writer leaves the old file or the new one.
// - Temporary files are hidden (".corvio-tmp-..."), so other vdir programs skip them; ones whose
//   writer has gone are removed by cleanStaleTemporaries.
// - A replacement or removal names the version it read (identity and content). The file is swapped
//   atomically and the displaced file is compared with that version: when another program changed
//   the item in between, its file is put back and the write is refused with
//   NativeError{kErrorDomain, kChangedByAnotherProgram}.
// - Names are single path components: an item name never leaves the collection's folder. New items
//   get generated names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvio::platform::vdir {

// Larger files are not items we read or write.
inline constexpr std::uintmax_t kMaxItemFileSize = 4 * 1024 * 1024;

// What identifies one version of a file: the inode and its change time, and a hash of the content.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t contentHash = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

struct ItemFile {
  std::string content;
  FileVersion version;
};

// Whether name is acceptable as an item's file name in a collection: one component, not hidden,
// no control characters, not too long.
bool isItemFileName(std::string_view name);

// A fresh file name for a new item: the generated identifier and the extension (".ics").
std::string generatedFileName(const std::string& generatedIdentifier, std::string_view extension);

// Reads the item file, bounded by kMaxItemFileSize; nullopt when it does not exist. Raises
// NativeError{kErrorDomain, kUnusableFile} for a file that is too large, not a regular file, or
// not readable, and kOutsideAccount for a bad name.
std::optional<ItemFile> readItemFile(const std::filesystem::path& folder, std::string_view name);

// The version of the file as it is now (without reading it), or nullopt when it does not exist.
// Cheap: used to see which files changed since an index last looked.
struct FileStat {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  friend bool operator==(const FileStat&, const FileStat&) = default;
};
std::optional<FileStat> statItemFile(const std::filesystem::path& folder, std::string_view name);
// The same for a file of the open folder folderFd, without walking the folder's path again: for
// going through every file of a folder.
std::optional<FileStat> statItemFileIn(int folderFd, std::string_view name);

// File times advance in coarse steps: a folder changed again within the same step keeps its time.
// An index trusts a folder's time to tell it of changes only once that time is older than this
// when it looks, as then any later change must show as a new time.
inline constexpr std::int64_t kFolderSettleNanoseconds = 2'000'000'000;
// The wall clock in nanoseconds, taken before a look at a folder.
std::int64_t lookTime();
// Whether a folder of this time may be taken as unchanged, later, while its time stays the same.
inline bool settledAt(std::int64_t folderModifiedNanoseconds, std::int64_t lookedAt) {
  return folderModifiedNanoseconds < lookedAt - kFolderSettleNanoseconds;
}

// Writes a new item file; refuses (kChangedByAnotherProgram) when the name is taken.
FileVersion createItemFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);
// Replaces the file when it is still the version read; else refuses and leaves it alone.
FileVersion replaceItemFile(const std::filesystem::path& folder, std::string_view name, const FileVersion& expected,
                            std::string_view content);
// Removes the file when it is still the version read; else refuses and leaves it alone.
void removeItemFile(const std::filesystem::path& folder, std::string_view name, const FileVersion& expected);

// Writes a small metadata file (displayname, color) whole, by the same temporary-and-rename path,
// without a version check (they are ours to set).
void writeMetadataFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);

// Removes temporary files in the folder left by writers that are gone (process no longer running,
// or older than an hour).
void cleanStaleTemporaries(const std::filesystem::path& folder);
bool isTemporaryName(std::string_view name);

std::uint64_t contentHash(std::string_view content);

}  // namespace corvio::platform::vdir
