#include "platform/linux/music_catalog_seeding.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "platform/linux/music_catalog_store.h"
#include "platform/native_error.h"

#include <sqlite3.h>

namespace corvio::platform::music {
namespace {

struct KindMembers {
  std::set<std::string, std::less<>> required;
  std::set<std::string, std::less<>> optional;
};

// The members each kind carries, as the search reports them.
const std::map<std::string, KindMembers, std::less<>> kKinds{
    {"song", {{"kind", "id", "name", "artist"}, {"album", "url", "duration_seconds"}}},
    {"album", {{"kind", "id", "name", "artist"}, {"url"}}},
    {"artist", {{"kind", "id", "name"}, {}}},
    {"playlist", {{"kind", "id", "name"}, {"curator", "url"}}},
};

struct SeedItem {
  std::string kind, id, name, artist;
  std::optional<std::string> album, curator, url;
  std::optional<double> durationSeconds;
};

[[noreturn]] void refuse(std::size_t index, const std::string& why) {
  throw SeedError("item " + std::to_string(index) + ": " + why);
}

// An absolute URL begins with a scheme and a colon (RFC 3986, 3.1: a letter, then letters,
// digits, "+", "-" or "."). That prefix is all a catalog link must show, so no URL parser is used.
bool absoluteUrl(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return colon + 1 < text.size();
}

std::optional<std::string> textMember(const json::Value& item, std::size_t index, const char* name) {
  const json::Value* value = json::member(item, name);
  if (!value) return std::nullopt;
  if (!value->is_string() || value->get_ref<const std::string&>().empty())
    refuse(index, std::string("\"") + name + "\" must be a nonempty string");
  return value->get<std::string>();
}

SeedItem readItem(const json::Value& item, std::size_t index) {
  if (!item.is_object()) refuse(index, "not an object");
  auto kind = json::stringMember(item, "kind");
  auto rule = kind ? kKinds.find(*kind) : kKinds.end();
  if (rule == kKinds.end()) refuse(index, "\"kind\" must be song, album, artist or playlist");
  for (const auto& [name, value] : item.items()) {
    if (!rule->second.required.contains(name) && !rule->second.optional.contains(name))
      refuse(index, "\"" + name + "\" is not a member of " + *kind + " items");
  }
  for (const auto& name : rule->second.required) {
    if (!json::member(item, name)) refuse(index, "\"" + name + "\" is missing");
  }
  SeedItem seed{*kind, *textMember(item, index, "id"), *textMember(item, index, "name"),
                textMember(item, index, "artist").value_or(""), textMember(item, index, "album"),
                textMember(item, index, "curator"), textMember(item, index, "url"), std::nullopt};
  if (seed.url && !absoluteUrl(*seed.url)) refuse(index, "\"url\" must be an absolute URL");
  if (const json::Value* duration = json::member(item, "duration_seconds")) {
    auto seconds = json::number(*duration);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) refuse(index, "\"duration_seconds\" must be a number of seconds");
    seed.durationSeconds = seconds;
  }
  return seed;
}

// Adds items to the two search indexes, with two statements prepared once.
class SearchIndexer {
public:
  explicit SearchIndexer(sqlite::Database& database)
      : trigrams_(database.prepare("INSERT INTO music_trigrams (rowid, name_folded, by_folded) VALUES (?, ?, ?)")),
        characters_(database.prepare("INSERT INTO music_characters (rowid, code_points) VALUES (?, ?)")) {}

  void add(std::int64_t position, std::string_view kind, std::string_view nameFolded, std::string_view byFolded) {
    const std::int64_t key = firstKeyOfKind(kind) + position;
    trigrams_.reset();
    trigrams_.bind(1, key).bind(2, nameFolded).bind(3, byFolded).run();
    characters_.reset();
    characters_.bind(1, key).bind(2, std::string_view(characterTokens(nameFolded, byFolded))).run();
  }

private:
  sqlite::Statement trigrams_;
  sqlite::Statement characters_;
};

// A catalog seeded before the search indexes were keyed by kind still has its trigram index keyed
// by position (music_match). Its items go into the new indexes, from the folded texts they keep,
// and the old indexes go, inside the seeding's transaction: a search sees the old layout or the
// new one, never half of it.
void upgradeSearchIndexes(sqlite::Database& database, SearchIndexer& indexer) {
  if (!database.prepare("SELECT 1 FROM sqlite_schema WHERE name = 'music_match'").step()) return;
  {
    sqlite::Statement items = database.prepare("SELECT position, kind, name_folded, by_folded FROM music_items");
    while (items.step()) indexer.add(items.integer(0), items.text(1), items.text(2), items.text(3));
  }
  database.execute("DROP TABLE music_match; DROP INDEX IF EXISTS music_items_folded");
}

// Bulk inserts leave each index in many segments, and a search reads every segment's entries of
// its terms; merged into one, a search reads few pages. Merging rewrites the indexes, which costs
// the seeding about as much as building them did.
void mergeSearchIndexes(sqlite::Database& database) {
  database.execute("INSERT INTO music_trigrams (music_trigrams) VALUES ('optimize');"
                   "INSERT INTO music_characters (music_characters) VALUES ('optimize')");
}

// FTS5 writes index pages of some 4000 bytes by default: a thousand entries of a common trigram.
// A kind's search starts at the kind's first key, and for a long list of entries FTS5 finds only
// the page that key is on, then walks that page entry by entry, once for each trigram of the
// query: for a common word, most of a search of the kinds after the first. Pages a quarter that
// size make those walks a quarter as long; a walk through a whole list reads more pages for it,
// which costs that walk about one percent more. Pages are written at this size from this seeding
// on, by the items it adds and by the merge that rewrites both indexes (mergeSearchIndexes).
void setIndexPageSize(sqlite::Database& database) {
  database.execute("INSERT INTO music_trigrams (music_trigrams, rank) VALUES ('pgsz', 1000);"
                   "INSERT INTO music_characters (music_characters, rank) VALUES ('pgsz', 1000)");
}

// Inserts items and their index entries.
class Inserter {
public:
  Inserter(sqlite::Database& database, SearchIndexer& indexer)
      : database_(database),
        indexer_(indexer),
        item_(database.prepare("INSERT INTO music_items (kind, catalog_id, name, artist, album, curator, url,"
                               " duration_seconds, name_folded, by_folded) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {}

  void insert(const SeedItem& seed, std::size_t index) {
    std::string nameFolded = foldForSearch(seed.name);
    std::string byFolded = foldForSearch(seed.kind == "playlist" ? seed.curator.value_or("") : seed.artist);
    item_.reset();
    item_.bind(1, std::string_view(seed.kind))
        .bind(2, std::string_view(seed.id))
        .bind(3, std::string_view(seed.name))
        .bind(4, std::string_view(seed.artist))
        .bind(5, seed.album)
        .bind(6, seed.curator)
        .bind(7, seed.url)
        .bind(8, seed.durationSeconds)
        .bind(9, std::string_view(nameFolded))
        .bind(10, std::string_view(byFolded));
    try {
      item_.run();
    } catch (const NativeError& error) {
      if (error.domain() == sqlite::kErrorDomain && (error.code() & 0xff) == SQLITE_CONSTRAINT)
        refuse(index, seed.kind + " id \"" + seed.id + "\" is already in the catalog");
      throw;
    }
    indexer_.add(database_.lastInsertRowId(), seed.kind, nameFolded, byFolded);
  }

private:
  sqlite::Database& database_;
  SearchIndexer& indexer_;
  sqlite::Statement item_;
};

}  // namespace

std::size_t seedMusicCatalog(const json::Value& items) {
  if (!items.is_array()) throw SeedError("the catalog items must be a JSON array");
  std::vector<SeedItem> seeds;
  seeds.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) seeds.push_back(readItem(items[i], i));

  sqlite::Database database = openCatalogForSeeding();
  database.transaction([&] {
    setIndexPageSize(database);
    SearchIndexer indexer(database);
    upgradeSearchIndexes(database, indexer);
    Inserter inserter(database, indexer);
    for (std::size_t i = 0; i < seeds.size(); ++i) inserter.insert(seeds[i], i);
    mergeSearchIndexes(database);
  });
  finishSeeding(database);
  return seeds.size();
}

void removeMusicCatalog() {
  const std::string path = catalogPath().string();
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    std::filesystem::remove(path + suffix, error);
    if (error) throw NativeError("NSPOSIXErrorDomain", error.value(), "The music catalog could not be removed.");
  }
}

}  // namespace corvio::platform::music
