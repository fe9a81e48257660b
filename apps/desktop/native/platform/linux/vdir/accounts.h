#pragma once
// The vdir accounts of the platform: folders of a user's real calendars, task lists and address
// books (one file per item, the layout that khal, todoman, khard and vdirsyncer share), registered
// in the platform root beside the local stores.
//
// An account has up to three roots (events, tasks, contacts; events and tasks may be one folder).
// Every direct subfolder of a root that holds items, or that we made, is one collection. The
// account's identifier is made once and kept; a collection's identifier is the account's and the
// folder's name, so both stay the same across runs without any state of ours in the user's folders.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_error.h"

namespace corvio::platform::vdir {

// Errors of the vdir backend: their domain and codes.
inline constexpr const char* kErrorDomain = "CorvioVdirErrorDomain";
inline constexpr std::int64_t kNoSuchAccount = 1;
inline constexpr std::int64_t kChangedByAnotherProgram = 2;  // the file is not what we read
inline constexpr std::int64_t kUnusableFile = 3;             // unreadable, too large, not an item
inline constexpr std::int64_t kOutsideAccount = 4;           // a name that would leave the account's root
inline constexpr std::int64_t kFileSystem = 5;               // the file system refused (errno in the message)
inline constexpr std::int64_t kBadRoot = 6;                  // a root that is not a usable folder

enum class RootKind { events, tasks, contacts };

struct Account {
  std::string identifier;  // stable; also the calendar store's source identifier
  std::string title;
  std::optional<std::filesystem::path> events;
  std::optional<std::filesystem::path> tasks;
  std::optional<std::filesystem::path> contacts;
  const std::optional<std::filesystem::path>& root(RootKind kind) const;
};

// One subfolder of a root.
struct Collection {
  std::string identifier;  // "<account identifier>/<folder name>"
  std::string folderName;
  std::filesystem::path path;
  std::string title;                 // the displayname file, else the folder name
  std::optional<std::string> color;  // the color file when it is #RRGGBB (upper-cased)
  bool writable = true;
};

// Every registered account, in the order they were added.
std::vector<Account> accounts();
std::optional<Account> account(const std::string& identifier);

// Registers an account; each root must be an existing folder (stored as its absolute, normal
// path). Raises NativeError{kErrorDomain, kBadRoot} otherwise.
Account addAccount(const std::string& title, const std::optional<std::filesystem::path>& events,
                   const std::optional<std::filesystem::path>& tasks, const std::optional<std::filesystem::path>& contacts);
// Forgets the account (its folders stay as they are) and any default that pointed into it.
// Raises kNoSuchAccount when there is none.
void removeAccount(const std::string& identifier);

// The collections of one root of an account: subfolders that hold items with the extension
// (".ics", ".vcf"), or that carry our marker. Hidden folders are skipped. Ordered by folder name.
std::vector<Collection> collections(const Account& account, RootKind kind);
// The collection with that identifier, when its account and folder still exist.
std::optional<Collection> collection(const std::string& identifier, RootKind kind);
// Splits a collection identifier into account identifier and folder name (no I/O); nullopt when
// it is not one of ours or the folder name could leave the root.
std::optional<std::pair<std::string, std::string>> splitCollectionIdentifier(const std::string& identifier);

// Makes a new collection folder with a generated name under the root, with its displayname (and
// color) files and our marker, and returns it.
Collection createCollection(const Account& account, RootKind kind, const std::string& title,
                            const std::optional<std::string>& color);
// Rewrites the collection's displayname and color files (safely, see item_files.h).
void retitleCollection(const Collection& collection, const std::string& title, const std::optional<std::string>& color);
// Removes the collection's own files (items with the extension, its metadata files, our marker
// and our temporary files) and then the folder when it is empty. Anything else stays.
void removeCollection(const Collection& collection, RootKind kind);

// The item file extension of a root kind (".ics" or ".vcf").
const char* itemExtension(RootKind kind);

// Which collection new items go to, per kind: a platform setting kept with the accounts. Unset,
// the local store's own default applies. Setting one requires the collection to exist.
std::optional<std::string> defaultCollection(RootKind kind);
void setDefaultCollection(RootKind kind, const std::optional<std::string>& collectionIdentifier);

}  // namespace corvio::platform::vdir
