#include "platform/linux/music_catalog_store.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>
#include <unicode/utf8.h>

#include "platform/music_catalog.h"
#include "platform/native_error.h"
#include "platform/platform_root.h"
#include "platform/text_folding.h"

namespace corvio::platform::music {
namespace {

// Items keep the order they were seeded in (position); name and artist (curator for playlists)
// are also kept folded, and indexed twice, keyed by kind and position (firstKeyOfKind): by
// trigrams for terms of three code points or more, and by the code points each item holds for
// shorter terms, so no search walks a kind's items. Version 3 added both indexes; a catalog seeded
// before has one trigram index keyed by position (music_match) and, from version 2, a covering
// index of the folded texts (music_items_folded). Seeding moves such a catalog to the new indexes
// (upgradeSearchIndexes) and until then it is searched as before.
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
CREATE VIRTUAL TABLE IF NOT EXISTS music_trigrams
  USING fts5(name_folded, by_folded, content='', columnsize=0, tokenize='trigram case_sensitive 1');
CREATE VIRTUAL TABLE IF NOT EXISTS music_characters
  USING fts5(code_points, content='', columnsize=0, detail=none, tokenize='ascii');
)sql";

constexpr int kSchemaVersion = 3;

void appendToken(std::string& tokens, UChar32 codePoint) {
  char token[16];
  int length = std::snprintf(token, sizeof token, "u%x", static_cast<unsigned>(codePoint));
  if (!tokens.empty()) tokens.push_back(' ');
  tokens.append(token, static_cast<std::size_t>(length));
}

// Appends the code points of UTF-8 text, skipping each sequence that is not UTF-8 (U8_NEXT never
// takes the first byte of a well-formed character into a damaged one); false when there was one.
bool appendCodePoints(std::string_view text, std::vector<UChar32>& codePoints) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  bool wellFormed = true;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      wellFormed = false;
    } else {
      codePoints.push_back(c);
    }
  }
  return wellFormed;
}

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
  // The search is one read transaction, which ends with the connection: its reads (the schema,
  // the indexes' settings, each kind's items) see one state of the catalog, and the file is locked
  // and checked for a journal and for changes once, instead of once for each statement.
  if (int begun = sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr); begun != SQLITE_OK) sqlite::fail(raw, begun);
  return connection;
}

sqlite::Database openCatalogForSeeding() { return sqlite::Database(catalogPath(), kSchema, kSchemaVersion); }

// Seeding grows the items, their indexes and both search indexes side by side, so items that
// follow each other in the catalog lie on pages scattered over the file, and a search that reads
// a few dozen of them faults in one stretch of the memory map for nearly each (a fault maps the
// cached pages around it too, but those held other tables). VACUUM rewrites the file one table
// after the other: a search of a common word faults in a quarter fewer stretches of it. It costs
// the seeding one more pass over the file.
void finishSeeding(sqlite::Database& database) { database.execute("VACUUM"); }

std::string foldForSearch(std::string_view text) { return text::caseless(text); }

std::int64_t firstKeyOfKind(std::string_view kind) {
  constexpr std::string_view kKindOrder[] = {"song", "album", "artist", "playlist"};
  for (std::int64_t i = 0; i < std::ssize(kKindOrder); ++i) {
    if (kKindOrder[i] == kind) return i * kKindKeySpan;
  }
  throw std::invalid_argument("not a music kind: " + std::string(kind));
}

// Folded texts come from ICU and are UTF-8. Were a stored one damaged, its well-formed characters
// still get their tokens, so every UTF-8 term that instr() finds in it is still a candidate.
std::string characterTokens(std::string_view nameFolded, std::string_view byFolded) {
  std::vector<UChar32> codePoints;
  appendCodePoints(nameFolded, codePoints);
  appendCodePoints(byFolded, codePoints);
  std::sort(codePoints.begin(), codePoints.end());
  codePoints.erase(std::unique(codePoints.begin(), codePoints.end()), codePoints.end());
  std::string tokens;
  for (UChar32 c : codePoints) appendToken(tokens, c);
  return tokens;
}

std::optional<std::string> characterQuery(std::string_view folded) {
  std::vector<UChar32> codePoints;
  if (!appendCodePoints(folded, codePoints) || codePoints.empty()) return std::nullopt;
  std::string query;
  for (UChar32 c : codePoints) appendToken(query, c);
  return query;
}

}  // namespace corvio::platform::music
