#include "platform/linux/vdir/calendar_index.h"

#include <algorithm>
#include <map>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/linux/sqlite_database.h"
#include "platform/platform_root.h"

namespace corvio::platform::vdir {
namespace {

using calendar::Instant;

// file_extent shares its ids with files. As a virtual table it cannot have a foreign key, so the
// trigger removes the extent when a file row is deleted.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS folders (
  collection TEXT PRIMARY KEY, path TEXT NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL,
  modified INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY, collection TEXT NOT NULL, name TEXT NOT NULL, device INTEGER NOT NULL,
  inode INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, kind INTEGER NOT NULL,
  uid TEXT NOT NULL, UNIQUE (collection, name));
CREATE INDEX IF NOT EXISTS files_by_uid ON files (collection, uid);
CREATE VIRTUAL TABLE IF NOT EXISTS file_extent USING rtree(id, low, high);
CREATE TRIGGER IF NOT EXISTS file_extent_cleanup AFTER DELETE ON files
  BEGIN DELETE FROM file_extent WHERE id = old.id; END;
)sql";

// Events without end reach this far (as the local store's index does).
constexpr double kEndless = 1e11;
constexpr double kMarginSeconds = 2 * 86400.0;

// Starts from the master's extent and widens it so that it covers each extra start and override.
// Extra starts last as long as the master: one at index value 1000000 with duration 3600 pushes
// high to at least 1000000 + 3600 + 172800 = 1176400.
calendar::series::Extent extentOf(const EventSeries& series, calendar::series::ZoneClocks& clocks) {
  auto extent = calendar::series::seriesExtent(series.master, clocks.of(series.master));
  const double duration = calendar::series::indexUnit(series.master.end - series.master.start);
  for (const Instant start : series.extraStarts) {
    extent.low = std::min(extent.low, calendar::series::indexUnit(start));
    extent.high = std::max(extent.high, calendar::series::indexUnit(start) + duration + kMarginSeconds);
  }
  for (const auto& occurrence : series.overrides) {
    extent.low = std::min(extent.low, calendar::series::indexUnit(occurrence.start));
    // The larger of start and end is used, so an override that ends before it starts still covers
    // its start.
    extent.high = std::max(extent.high, calendar::series::indexUnit(std::max(occurrence.start, occurrence.end)));
  }
  extent.high = std::min(extent.high, kEndless);
  return extent;
}

// SQLite integers are signed. Large device or inode numbers may turn negative in the table, and
// the cast back on reading restores them.
std::int64_t asInteger(std::uint64_t value) { return static_cast<std::int64_t>(value); }

}  // namespace

CalendarIndex::CalendarIndex() : db_(std::make_unique<sqlite::Database>(platformRoot() / "vdir-index.sqlite", kSchema)) {}
// Defined here because destroying the unique_ptr needs the complete sqlite::Database type.
CalendarIndex::~CalendarIndex() = default;

namespace {

// Whole nanoseconds: 5 s and 20 ns give 5000000020. The cast comes before the multiplication so
// that it is done in 64 bits.
std::int64_t modifiedOf(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

void CalendarIndex::refresh(const Collection& collection) {
  const std::int64_t lookedAt = lookTime();
  struct stat folder {};
  if (::stat(collection.path.c_str(), &folder) != 0) return;
  {
    // Only a settled folder is on record (below), so its time alone can tell that nothing changed.
    auto known = db_->prepare("SELECT 1 FROM folders WHERE collection = ? AND path = ? AND device = ? AND inode = ? AND modified = ?");
    known.bind(1, collection.identifier)
        .bind(2, collection.path.string())
        .bind(3, asInteger(folder.st_dev))
        .bind(4, asInteger(folder.st_ino))
        .bind(5, modifiedOf(folder));
    if (known.step()) return;
  }
  // Only a folder that changed is looked through, so cleaning costs nothing on a quiet one.
  cleanStaleTemporaries(collection.path);
  if (::stat(collection.path.c_str(), &folder) != 0) return;
  db_->transaction([&] {
    std::map<std::string, FileStat> indexedFiles;
    auto rows = db_->prepare("SELECT name, device, inode, size, modified FROM files WHERE collection = ?");
    rows.bind(1, collection.identifier);
    while (rows.step()) {
      indexedFiles[rows.text(0)] = {static_cast<std::uint64_t>(rows.integer(1)), static_cast<std::uint64_t>(rows.integer(2)),
                                    rows.integer(3), rows.integer(4)};
    }
    // Every file of a changed folder is looked at, not only its new names and inode numbers: a file
    // written again in place keeps its inode, and so may a new file that takes the number a removed
    // one freed. Its size and time then tell.
    DIR* dir = ::opendir(collection.path.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (!isItemFileName(name) || !name.ends_with(".ics")) continue;
      const std::optional<FileStat> now = statItemFileIn(::dirfd(dir), name);
      if (!now) continue;  // gone since the listing: forgotten below when it was indexed
      const auto found = indexedFiles.find(name);
      if (found == indexedFiles.end() || !(found->second == *now)) indexFile(collection, name, *now);
      if (found != indexedFiles.end()) indexedFiles.erase(found);
    }
    ::closedir(dir);
    for (const auto& [name, stat] : indexedFiles) forget(collection.identifier, name);
    // A folder changed within the last moments may change again without its time moving: it is not
    // put on record, so the next look goes through it again.
    if (!settledAt(modifiedOf(folder), lookedAt)) {
      db_->prepare("DELETE FROM folders WHERE collection = ?").bind(1, collection.identifier).run();
      return;
    }
    db_->prepare("INSERT OR REPLACE INTO folders (collection, path, device, inode, modified) VALUES (?, ?, ?, ?, ?)")
        .bind(1, collection.identifier)
        .bind(2, collection.path.string())
        .bind(3, asInteger(folder.st_dev))
        .bind(4, asInteger(folder.st_ino))
        .bind(5, modifiedOf(folder))
        .run();
  });
}

// The stat was taken before the read. If the file is replaced in between, the index keeps the
// older inode and a later scan reads the file again.
void CalendarIndex::indexFile(const Collection& collection, const std::string& name, const FileStat& stat) {
  std::optional<IcalDocument> document;
  try {
    if (auto file = readItemFile(collection.path, name)) document = IcalDocument::parse(file->content);
  } catch (const NativeError&) {
    document.reset();  // unreadable: indexed as a bad file, which no listing shows
  }
  record(collection.identifier, name, stat, document ? &*document : nullptr);
}

// Writes the file row and then its extent. Without a document the kind is none and the uid empty,
// and the version is still stored so that the file is not parsed again at each scan.
void CalendarIndex::record(const std::string& collection, const std::string& name, const FileStat& stat, const IcalDocument* document) {
  const ItemKind kind = document ? document->kind() : ItemKind::none;
  // An upsert keeps the row's id, which file_extent relies on; a replace would assign a new one.
  db_->prepare("INSERT INTO files (collection, name, device, inode, size, modified, kind, uid) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (collection, name) DO UPDATE SET device = excluded.device, inode = excluded.inode, "
               "size = excluded.size, modified = excluded.modified, kind = excluded.kind, uid = excluded.uid")
      .bind(1, collection)
      .bind(2, name)
      .bind(3, asInteger(stat.device))
      .bind(4, asInteger(stat.inode))
      .bind(5, stat.size)
      .bind(6, stat.modifiedNanoseconds)
      .bind(7, static_cast<std::int64_t>(kind))
      .bind(8, kind == ItemKind::none ? std::string() : document->uid())
      .run();
  // Queried by name because SQLite's last insert id is not set when the upsert only updates.
  auto id = db_->prepare("SELECT id FROM files WHERE collection = ? AND name = ?");
  id.bind(1, collection).bind(2, name);
  id.step();
  const std::int64_t row = id.integer(0);
  std::optional<EventSeries> series;
  if (kind == ItemKind::event) {
    try {
      series = document->eventSeries(clocks_);
    } catch (const NativeError&) {
      series.reset();  // a rule the expansion refuses: the series is still listed from its start on
    }
  }
  if (!series) {
    // Clears the extent of a file that used to be an event. An event whose series could not be
    // built gets the full range instead, so time queries still find it.
    db_->prepare("DELETE FROM file_extent WHERE id = ?").bind(1, row).run();
    if (kind == ItemKind::event) {
      db_->prepare("INSERT INTO file_extent (id, low, high) VALUES (?, ?, ?)").bind(1, row).bind(2, -kEndless).bind(3, kEndless).run();
    }
    return;
  }
  calendar::series::Extent extent;
  try {
    extent = extentOf(*series, clocks_);
  } catch (const NativeError&) {
    // An extent that cannot be computed becomes the full range: better one candidate too many than
    // a missing event.
    extent = {-kEndless, kEndless};
  }
  db_->prepare("INSERT OR REPLACE INTO file_extent (id, low, high) VALUES (?, ?, ?)").bind(1, row).bind(2, extent.low).bind(3, extent.high).run();
}

void CalendarIndex::forget(const std::string& collection, const std::string& name) {
  db_->prepare("DELETE FROM files WHERE collection = ? AND name = ?").bind(1, collection).bind(2, name).run();
}

// The folder row has to go too, or the next refresh would take an unchanged folder as known and
// index nothing.
void CalendarIndex::forgetCollection(const std::string& collection) {
  db_->prepare("DELETE FROM files WHERE collection = ?").bind(1, collection).run();
  db_->prepare("DELETE FROM folders WHERE collection = ?").bind(1, collection).run();
}

// Both ends are inclusive: an extent of 100 to 200 meets a query of 200 to 300. The names are
// candidates in no set order, since extents include a margin and the R*Tree rounds its bounds
// outward; the caller has to check the actual occurrences.
std::vector<std::string> CalendarIndex::eventFilesMeeting(const std::string& collection, Instant start, Instant end) {
  // CROSS JOIN keeps the R*Tree as the outer loop: driven by the (collection, name) index, the
  // query would visit every file of the collection.
  auto query = db_->prepare("SELECT f.name FROM file_extent x CROSS JOIN files f ON f.id = x.id "
                            "WHERE x.high >= ? AND x.low <= ? AND f.collection = ? AND f.kind = ?");
  query.bind(1, calendar::series::indexUnit(start))
      .bind(2, calendar::series::indexUnit(end))
      .bind(3, collection)
      .bind(4, static_cast<std::int64_t>(ItemKind::event));
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

std::vector<std::string> CalendarIndex::files(const std::string& collection, ItemKind kind) {
  auto query = db_->prepare("SELECT name FROM files WHERE collection = ? AND kind = ? ORDER BY name");
  query.bind(1, collection).bind(2, static_cast<std::int64_t>(kind));
  std::vector<std::string> names;
  while (query.step()) names.push_back(query.text(0));
  return names;
}

// Files that could not be parsed all have an empty uid, so asking for an empty one counts them
// together. count(*) yields a row even when nothing matches, so step needs no check.
int CalendarIndex::filesWithUid(const std::string& collection, const std::string& uid) {
  auto query = db_->prepare("SELECT count(*) FROM files WHERE collection = ? AND uid = ?");
  query.bind(1, collection).bind(2, uid);
  query.step();
  return static_cast<int>(query.integer(0));
}

std::optional<FileStat> CalendarIndex::indexed(const std::string& collection, const std::string& name) {
  if (!indexedQuery_) {
    indexedQuery_ = std::make_unique<sqlite::Statement>(
        db_->prepare("SELECT device, inode, size, modified FROM files WHERE collection = ? AND name = ?"));
  }
  sqlite::Statement& query = *indexedQuery_;
  // Reset on every way out, a failed step included: a statement left on its row would hold the
  // file's read lock, and other processes' writes of the index would wait for it.
  struct ResetOnExit {
    sqlite::Statement& statement;
    ~ResetOnExit() { statement.reset(); }
  } resetOnExit{query};
  query.bind(1, collection).bind(2, name);
  if (!query.step()) return std::nullopt;
  return FileStat{static_cast<std::uint64_t>(query.integer(0)), static_cast<std::uint64_t>(query.integer(1)), query.integer(2),
                  query.integer(3)};
}

}  // namespace corvio::platform::vdir
