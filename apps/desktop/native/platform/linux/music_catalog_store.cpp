#include "platform/linux/music_catalog_store.h"

#include <stdexcept>
#include <sqlite3.h>

#include "platform/music_catalog.h"
#include "platform/native_error.h"
#include "platform/platform_root.h"
#include "platform/text_folding.h"

namespace corvio::platform::music {
namespace {

// Items keep the order they were seeded in (position); name and artist (curator for playlists)
// are also kept folded and indexed by trigrams, so substring search stays fast on a large catalog.
// A term too short for trigrams walks a kind's items in order: music_items_folded holds what that
// walk reads, a third of the table's bytes. (Version 2 added it; a catalog seeded before gets it
// at its next seeding, and is searched without it until then.)
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS music_items (
  position INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('song', 'album', 'artist', 'playlist')),
  catalog_id TEXT NOT NULL,
  name TEXT NOT NULL,
  artist TEXT NOT NULL DEFAULT '',
  album TEXT,
  curator TEXT,
  url TEXT,
  duration_seconds REAL,
  name_folded TEXT NOT NULL,
  by_folded TEXT NOT NULL,
  UNIQUE (kind, catalog_id));
CREATE INDEX IF NOT EXISTS music_items_by_kind ON music_items (kind, position);
CREATE INDEX IF NOT EXISTS music_items_folded ON music_items (kind, position, name_folded, by_folded);
CREATE VIRTUAL TABLE IF NOT EXISTS music_match
  USING fts5(name_folded, by_folded, content='', columnsize=0, tokenize='trigram case_sensitive 1');
)sql";

constexpr int kSchemaVersion = 2;

}  // namespace

std::filesystem::path catalogPath() { return platformRoot() / "music-catalog.sqlite"; }

void ReadOnlyCloser::operator()(sqlite3* connection) const { sqlite3_close(connection); }

ReadOnlyCatalog openCatalogForSearch() {
  sqlite3* raw = nullptr;
  int opened = sqlite3_open_v2(catalogPath().c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  ReadOnlyCatalog connection(raw);
  if (opened == SQLITE_CANTOPEN)
    throw NativeError(kMusicCatalogErrorDomain, kMusicCatalogUnavailable, "The music catalog is not available.");
  if (opened != SQLITE_OK) sqlite::fail(raw, opened);
  sqlite3_busy_timeout(raw, 2000);  // rides out a seeding transaction
  // A search of a short term reads most of the catalog. Mapped, its pages are read in place from
  // the file cache, not copied one read call at a time into a page cache allocated for one run.
  // Read-only is what makes this safe: no write through the mapping can reach the file, and a
  // seeding writer cannot commit (nor shrink the file) while this connection's read is open.
  if (int mapped = sqlite3_exec(raw, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr); mapped != SQLITE_OK)
    sqlite::fail(raw, mapped);
  return connection;
}

sqlite::Database openCatalogForSeeding() { return sqlite::Database(catalogPath(), kSchema, kSchemaVersion); }

void finishSeeding(sqlite::Database& database) { database.execute("PRAGMA journal_mode=DELETE"); }

std::string foldForSearch(std::string_view text) { return text::caseless(text); }

}  // namespace corvio::platform::music
