// The account registry: accounts.sqlite in the platform root (accounts and the default
// collections), and discovery of the collections in an account's folders.
#include "platform/linux/vdir/accounts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <unistd.h>

#include "platform/linux/sqlite_database.h"
#include "platform/linux/vdir/item_files.h"
#include "platform/platform_root.h"

namespace corvio::platform::vdir {
namespace {

// openRegistry passes this every time, hence IF NOT EXISTS. The settings rows map a name from
// settingName to a collection identifier.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  events TEXT, tasks TEXT, contacts TEXT);
CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Hidden, so other vdir programs never take it for an item; tells our empty new folders apart
// from unrelated empty folders.
constexpr const char* kMarkerName = ".corvio-collection";
// Counted in bytes before trimming; a longer file is cut here, not refused.
constexpr std::size_t kMaxMetadataSize = 4096;

// Each call opens its own connection. Callers keep it in a local declared before their statements,
// so the statements are destroyed first.
std::unique_ptr<sqlite::Database> openRegistry() {
  return std::make_unique<sqlite::Database>(platformRoot() / "accounts.sqlite", kSchema);
}

// A platform root nobody registered an account in has no registry; the questions that only read
// it answer "nothing there" without making one just to look.
bool hasRegistry() {
  // With the error_code form a failed check does not throw; it reads as "no registry".
  std::error_code error;
  return std::filesystem::exists(platformRoot() / "accounts.sqlite", error);
}

[[noreturn]] void fail(std::int64_t code, const std::string& detail) { throw NativeError(kErrorDomain, code, detail); }

// Builds 32 random hex digits with dashes before digits 8, 12, 16 and 20, giving groups of
// 8-4-4-4-12. The text holds no slash, which splitCollectionIdentifier depends on, and no % or _,
// which the LIKE in removeAccount depends on.
std::string newAccountIdentifier() {
  static thread_local std::random_device device;
  std::uniform_int_distribution<unsigned> digit(0, 15);
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += "0123456789ABCDEF"[digit(device)];
  }
  return text;
}

std::optional<std::filesystem::path> optionalPath(const sqlite::Statement& query, int column) {
  auto text = query.optionalText(column);
  return text ? std::optional<std::filesystem::path>(*text) : std::nullopt;
}

// Columns are read by position: a SELECT used with this must list identifier, title, events,
// tasks, contacts in that order.
Account readAccount(const sqlite::Statement& query) {
  return {query.text(0), query.text(1), optionalPath(query, 2), optionalPath(query, 3), optionalPath(query, 4)};
}

std::optional<std::string> pathText(const std::optional<std::filesystem::path>& path) {
  return path ? std::optional(path->string()) : std::nullopt;
}

// Makes a root independent of the current directory and resolves links and dot parts:
// "cal/../work" given in /home/u becomes /home/u/work when no links are involved. weakly_canonical
// accepts paths that do not exist, so the is_directory test is what refuses a missing folder. An
// absent root stays absent.
std::optional<std::filesystem::path> checkedRoot(const std::optional<std::filesystem::path>& root) {
  if (!root) return std::nullopt;
  std::error_code error;
  const auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(*root, error), error);
  if (error || !std::filesystem::is_directory(absolute, error)) fail(kBadRoot, "not a folder: " + root->string());
  return absolute;
}

// These names are stored in the registry; changing one would lose the defaults users have already
// set.
const char* settingName(RootKind kind) {
  switch (kind) {
    case RootKind::events: return "default_events";
    case RootKind::tasks: return "default_tasks";
    case RootKind::contacts: return "default_contacts";
  }
  return "";
}

// The word becomes part of collection identifiers, and kindOfWord must accept the same words.
// Changing one would invalidate identifiers already stored as defaults.
const char* kindWord(RootKind kind) {
  switch (kind) {
    case RootKind::events: return "events";
    case RootKind::tasks: return "tasks";
    case RootKind::contacts: return "contacts";
  }
  return "";
}

// A small metadata file of a collection, bounded, with surrounding white space trimmed.
std::optional<std::string> metadata(const std::filesystem::path& folder, const char* name) {
  std::ifstream in(folder / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxMetadataSize, '\0');
  // A file shorter than the buffer puts the stream in a failed state, which is expected; gcount
  // tells how many bytes really arrived.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // base() of the reverse iterator points just past the last character that is not white space.
  // Text of white space only is already empty by now, so nothing is erased twice.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  if (text.empty()) return std::nullopt;
  return text;
}

// Accepts # with six or eight hex digits and drops the last two of eight: "#1e90ffcc" becomes
// "#1E90FF". Any other content counts as no color.
std::optional<std::string> colorOf(const std::filesystem::path& folder) {
  auto text = metadata(folder, "color");
  if (!text || (text->size() != 7 && text->size() != 9) || (*text)[0] != '#') return std::nullopt;
  for (std::size_t i = 1; i < text->size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>((*text)[i]))) return std::nullopt;
  }
  std::string color = text->substr(0, 7);
  for (auto& c : color) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return color;
}

// A folder is a collection once it holds an item, or the metadata files other vdir programs (and
// we) give a new, still empty collection.
bool holdsItems(const std::filesystem::path& folder, const char* extension) {
  std::error_code error;
  for (const char* metadataFile : {kMarkerName, "displayname", "color"}) {
    if (std::filesystem::exists(folder / metadataFile, error)) return true;
  }
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(extension) && isItemFileName(name)) return true;
  }
  return false;
}

// The identifier has three parts, as in "<account>/events/work". The kind is needed because one
// folder may serve as both events and tasks root, and its subfolders must differ between the two.
// Title, color and writability are read at the time of the call and can be outdated later.
Collection describe(const std::string& accountIdentifier, RootKind kind, const std::filesystem::path& folder) {
  Collection collection;
  collection.folderName = folder.filename().string();
  collection.identifier = accountIdentifier + "/" + kindWord(kind) + "/" + collection.folderName;
  collection.path = folder;
  collection.title = metadata(folder, "displayname").value_or(collection.folderName);
  collection.color = colorOf(folder);
  collection.writable = ::access(folder.c_str(), W_OK) == 0;
  return collection;
}

std::optional<RootKind> kindOfWord(std::string_view word) {
  if (word == "events") return RootKind::events;
  if (word == "tasks") return RootKind::tasks;
  if (word == "contacts") return RootKind::contacts;
  return std::nullopt;
}

}  // namespace

// Returns a reference into this Account, so it must not outlive the object. The return after the
// switch is reached only by a value outside the enum.
const std::optional<std::filesystem::path>& Account::root(RootKind kind) const {
  switch (kind) {
    case RootKind::events: return events;
    case RootKind::tasks: return tasks;
    case RootKind::contacts: return contacts;
  }
  return events;
}

// Events and tasks share one extension, so a folder registered for both shows its subfolders under
// each kind.
const char* itemExtension(RootKind kind) { return kind == RootKind::contacts ? ".vcf" : ".ics"; }

std::vector<Account> accounts() {
  if (!hasRegistry()) return {};
  auto db = openRegistry();
  auto query = db->prepare("SELECT identifier, title, events, tasks, contacts FROM accounts ORDER BY id");
  std::vector<Account> result;
  while (query.step()) result.push_back(readAccount(query));
  return result;
}

std::optional<Account> account(const std::string& identifier) {
  if (!hasRegistry()) return std::nullopt;
  auto db = openRegistry();
  auto query = db->prepare("SELECT identifier, title, events, tasks, contacts FROM accounts WHERE identifier = ?");
  query.bind(1, identifier);
  if (!query.step()) return std::nullopt;
  return readAccount(query);
}

Account addAccount(const std::string& title, const std::optional<std::filesystem::path>& events,
                   const std::optional<std::filesystem::path>& tasks, const std::optional<std::filesystem::path>& contacts) {
  if (!events && !tasks && !contacts) fail(kBadRoot, "an account needs at least one folder");
  // The roots are checked before the registry is opened, so a bad folder raises an error without
  // creating a registry. Braces evaluate left to right: the first bad root is the one reported.
  Account account{newAccountIdentifier(), title, checkedRoot(events), checkedRoot(tasks), checkedRoot(contacts)};
  auto db = openRegistry();
  db->prepare("INSERT INTO accounts (identifier, title, events, tasks, contacts) VALUES (?, ?, ?, ?, ?)")
      .bind(1, account.identifier)
      .bind(2, account.title)
      .bind(3, pathText(account.events))
      .bind(4, pathText(account.tasks))
      .bind(5, pathText(account.contacts))
      .run();
  return account;
}

void removeAccount(const std::string& identifier) {
  auto db = openRegistry();
  db->transaction([&] {
    db->prepare("DELETE FROM accounts WHERE identifier = ?").bind(1, identifier).run();
    // Must directly follow the delete, as changes() counts the rows of the latest statement.
    if (db->changes() == 0) fail(kNoSuchAccount, "no account " + identifier);
    // Drops defaults that pointed into the account: for account "A1B2" the pattern "A1B2/%"
    // matches "A1B2/events/work". The slash keeps longer identifiers with the same beginning from
    // matching.
    db->prepare("DELETE FROM settings WHERE value LIKE ? ESCAPE '\\'").bind(1, identifier + "/%").run();
  });
}

// An absent or unreadable root gives an empty list, not an error.
std::vector<Collection> collections(const Account& account, RootKind kind) {
  std::vector<Collection> result;
  const auto& root = account.root(kind);
  if (!root) return result;
  std::error_code error;
  for (std::filesystem::directory_iterator it(*root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Kept apart from the loop's error, so one entry whose type cannot be read is skipped without
    // ending the listing.
    std::error_code typeError;
    if (!isItemFileName(name) || !it->is_directory(typeError)) continue;
    if (holdsItems(it->path(), itemExtension(kind))) result.push_back(describe(account.identifier, kind, it->path()));
  }
  // Directory order is unspecified, and callers may take the first collection as a default, so the
  // order has to be stable. The comparison is by bytes: upper-case ASCII letters come before
  // lower-case ones.
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.folderName < b.folderName; });
  return result;
}

// For "AB12/events/work" the slashes are at 4 and 11, so the kind is the 6 characters from 5 and
// the result is ("AB12", "work"). The kind word is checked but not returned; a caller that cares
// about it must test it itself, as collection does.
std::optional<std::pair<std::string, std::string>> splitCollectionIdentifier(const std::string& identifier) {
  const std::size_t first = identifier.find('/');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = identifier.find('/', first + 1);
  if (second == std::string::npos || !kindOfWord(std::string_view(identifier).substr(first + 1, second - first - 1))) {
    return std::nullopt;
  }
  std::string folder = identifier.substr(second + 1);
  if (!isItemFileName(folder)) return std::nullopt;
  return std::pair(identifier.substr(0, first), std::move(folder));
}

std::optional<Collection> collection(const std::string& identifier, RootKind kind) {
  const auto parts = splitCollectionIdentifier(identifier);
  // The split drops the kind, so it is confirmed here: "AB12/tasks/home" asked for as events gives
  // nullopt.
  if (!parts || identifier.find(std::string("/") + kindWord(kind) + "/") == std::string::npos) return std::nullopt;
  const auto owner = account(parts->first);
  if (!owner || !owner->root(kind)) return std::nullopt;
  const auto folder = *owner->root(kind) / parts->second;
  std::error_code error;
  // Only the folder has to exist. A collection that lost its last item and has no metadata files
  // is still found here, though collections no longer lists it.
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return describe(owner->identifier, kind, folder);
}

Collection createCollection(const Account& account, RootKind kind, const std::string& title,
                            const std::optional<std::string>& color) {
  const auto& root = account.root(kind);
  if (!root) fail(kBadRoot, std::string("the account has no ") + kindWord(kind) + " folder");
  // The folder gets a generated name, so the title may contain any character and can change later
  // without changing the identifier.
  const auto folder = *root / newAccountIdentifier();
  std::error_code error;
  // create_directory returns false without an error when the folder already exists; that fails
  // too, so an existing folder is never taken over.
  if (!std::filesystem::create_directory(folder, error) || error) fail(kFileSystem, "cannot make folder " + folder.string());
  writeMetadataFile(folder, "displayname", title);
  if (color) writeMetadataFile(folder, "color", *color);
  // Opening the stream creates the empty file, and holdsItems tests only that it exists.
  std::ofstream(folder / kMarkerName).flush();
  return describe(account.identifier, kind, folder);
}

// Without a color the existing color file stays as it is. The folder keeps its name, so the
// collection's identifier does not change.
void retitleCollection(const Collection& collection, const std::string& title, const std::optional<std::string>& color) {
  writeMetadataFile(collection.path, "displayname", title);
  if (color) writeMetadataFile(collection.path, "color", *color);
}

void removeCollection(const Collection& collection, RootKind kind) {
  std::error_code error;
  // Names are gathered first and deleted afterwards: changing a folder while iterating over it
  // makes the listing unreliable, and a read error can then stop the work before anything is
  // deleted.
  std::vector<std::filesystem::path> own;
  for (std::filesystem::directory_iterator it(collection.path, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // is_regular_file follows links, so links need their own test; they are left in place.
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    const bool item = isItemFileName(name) && name.ends_with(itemExtension(kind));
    if (item || name == "displayname" || name == "color" || name == kMarkerName || isTemporaryName(name)) {
      own.push_back(it->path());
    }
  }
  if (error) fail(kFileSystem, "cannot read folder " + collection.path.string());
  for (const auto& file : own) std::filesystem::remove(file, error);
  std::filesystem::remove(collection.path, error);  // only when nothing else is left in it
}

// Returns the stored identifier without checking that its collection still exists; collection
// tells that.
std::optional<std::string> defaultCollection(RootKind kind) {
  if (!hasRegistry()) return std::nullopt;
  auto db = openRegistry();
  auto query = db->prepare("SELECT value FROM settings WHERE name = ?");
  query.bind(1, settingName(kind));
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void setDefaultCollection(RootKind kind, const std::optional<std::string>& collectionIdentifier) {
  // Checked before the registry is opened, so an unknown identifier does not create one. The error
  // code is the same as for a missing account.
  if (collectionIdentifier && !collection(*collectionIdentifier, kind)) {
    fail(kNoSuchAccount, "no such " + std::string(kindWord(kind)) + " collection: " + *collectionIdentifier);
  }
  auto db = openRegistry();
  if (collectionIdentifier) {
    // name is the primary key, so this replaces the one row of the kind.
    db->prepare("INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)").bind(1, settingName(kind)).bind(2, *collectionIdentifier).run();
  } else {
    // Unsetting a default that was never set deletes no row and is not an error.
    db->prepare("DELETE FROM settings WHERE name = ?").bind(1, settingName(kind)).run();
  }
}

}  // namespace corvio::platform::vdir
