// The substitute's catalog search: case-insensitive substring match on an item's name or its
// artist (curator for playlists), in catalog order, at most `limit` items of each kind.
#include "platform/music_catalog.h"

#include <unicode/utf8.h>

#include "platform/linux/music_catalog_store.h"

namespace corvio::platform {
namespace {

#define CORVIO_MUSIC_COLUMNS "i.catalog_id, i.name, i.artist, i.album, i.curator, i.url, i.duration_seconds"

// Terms of three code points or more find their candidates through the trigram index, by a
// prefix of at most kIndexedPrefix code points: a phrase of thousands of trigrams makes the index
// slow beyond use. Every candidate is then checked for the whole term. Shorter terms, and terms
// the index cannot take (with a NUL), walk the kind's items in order, which stops as soon as
// `limit` items matched; the walk reads the folded index, which holds the folded texts, and the
// table only for the items found. A catalog seeded before that index existed is walked through
// the kind index and the table. (Plain literals, so that nothing is built before main.)
constexpr int kIndexedPrefix = 16;
constexpr const char* kIndexedQuery = "SELECT " CORVIO_MUSIC_COLUMNS
    " FROM music_match m JOIN music_items i ON i.position = m.rowid"
    " WHERE music_match MATCH ?4 AND i.kind = ?2 AND (instr(i.name_folded, ?1) > 0 OR instr(i.by_folded, ?1) > 0)"
    " ORDER BY m.rowid LIMIT ?3";
#define CORVIO_MUSIC_SCAN_WHERE \
    " WHERE i.kind = ?2 AND (instr(i.name_folded, ?1) > 0 OR instr(i.by_folded, ?1) > 0) ORDER BY i.position LIMIT ?3"
constexpr const char* kFoldedScanQuery =
    "SELECT " CORVIO_MUSIC_COLUMNS " FROM music_items i INDEXED BY music_items_folded" CORVIO_MUSIC_SCAN_WHERE;
constexpr const char* kScanQuery = "SELECT " CORVIO_MUSIC_COLUMNS " FROM music_items i" CORVIO_MUSIC_SCAN_WHERE;
#undef CORVIO_MUSIC_SCAN_WHERE
#undef CORVIO_MUSIC_COLUMNS

std::string_view kindName(MusicKind kind) {
  switch (kind) {
    case MusicKind::song: return "song";
    case MusicKind::album: return "album";
    case MusicKind::artist: return "artist";
    case MusicKind::playlist: return "playlist";
  }
  return "";
}

std::vector<MusicCatalogItem>& itemsOf(MusicCatalogResponse& response, MusicKind kind) {
  switch (kind) {
    case MusicKind::song: return response.songs;
    case MusicKind::album: return response.albums;
    case MusicKind::artist: return response.artists;
    case MusicKind::playlist: break;
  }
  return response.playlists;
}

int codePoints(const std::string& text) {
  int count = 0;
  for (unsigned char byte : text) count += !U8_IS_TRAIL(byte);
  return count;
}

// The first `count` code points of UTF-8 text.
std::string prefix(const std::string& text, int count) {
  std::size_t end = 0;
  for (int seen = 0; end < text.size(); ++end) {
    if (!U8_IS_TRAIL(static_cast<unsigned char>(text[end])) && seen++ == count) break;
  }
  return text.substr(0, end);
}

// An FTS5 string: inside double quotes everything is literal except a doubled quote, so the
// term can never be read as query syntax.
std::string phrase(const std::string& folded) {
  std::string quoted = "\"";
  for (char c : folded) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

MusicCatalogItem readItem(const sqlite::Statement& row) {
  return MusicCatalogItem{row.text(0),         row.text(1),         row.text(2),        row.optionalText(3),
                          row.optionalText(4), row.optionalText(5), row.optionalReal(6)};
}

bool indexable(const std::string& folded) {
  return codePoints(folded) >= music::kTrigramLength && folded.find('\0') == std::string::npos;
}

bool hasFoldedIndex(sqlite3* catalog) {
  sqlite::Statement query(catalog, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = 'music_items_folded'");
  return query.step();
}

std::vector<MusicCatalogItem> searchKind(sqlite::Statement& query, MusicKind kind, int limit) {
  query.bind(2, kindName(kind));
  query.bind(3, static_cast<std::int64_t>(limit));
  std::vector<MusicCatalogItem> items;
  while (query.step()) items.push_back(readItem(query));
  return items;
}

}  // namespace

MusicCatalogResponse searchMusicCatalog(const MusicCatalogSearch& search) {
  music::ReadOnlyCatalog catalog = music::openCatalogForSearch();
  std::string folded = music::foldForSearch(search.term);
  MusicCatalogResponse response;
  // A term that folds to nothing (only ignorable characters) names nothing.
  if (folded.empty()) return response;
  bool indexed = indexable(folded);
  const char* sql = indexed ? kIndexedQuery : hasFoldedIndex(catalog.get()) ? kFoldedScanQuery : kScanQuery;
  for (MusicKind kind : search.kinds) {
    sqlite::Statement query(catalog.get(), sql);
    query.bind(1, std::string_view(folded));
    if (indexed) query.bind(4, std::string_view(phrase(prefix(folded, kIndexedPrefix))));
    itemsOf(response, kind) = searchKind(query, kind, search.limit);
  }
  return response;
}

}  // namespace corvio::platform
