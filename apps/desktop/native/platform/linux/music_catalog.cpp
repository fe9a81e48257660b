// The substitute's catalog search: case-insensitive substring match on an item's name or its
// artist (curator for playlists), in catalog order, at most `limit` items of each kind.
#include "platform/music_catalog.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sqlite3.h>
#include <unicode/utf8.h>

#include "platform/linux/music_catalog_store.h"

namespace corvio::platform {
namespace {

#define CORVIO_MUSIC_COLUMNS "i.catalog_id, i.name, i.artist, i.album, i.curator, i.url, i.duration_seconds"
#define CORVIO_MUSIC_HOLDS_TERM "(instr(i.name_folded, ?1) > 0 OR instr(i.by_folded, ?1) > 0)"

// Terms of three code points or more find their candidates through the trigram index, by
// trigrams of a prefix of at most kIndexedPrefix code points (trigramQuery): thousands of trigrams
// make the index slow beyond use. Shorter terms find them through the character index, by the
// term's code points. Every candidate is then checked for the whole term. Both indexes are keyed
// by kind and position (?5 the kind's first key, ?6 its last), so a kind's search reads only its
// own entries, in catalog order, and stops at `limit` items. Terms the indexes cannot take (with a
// NUL) walk the kind's items in order. (Plain literals, so that nothing is built before main.)
constexpr int kIndexedPrefix = 16;
#define CORVIO_MUSIC_KEYED_QUERY(index)                                                              \
  "SELECT " CORVIO_MUSIC_COLUMNS " FROM " index " m JOIN music_items i ON i.position = m.rowid - ?5" \
  " WHERE " index " MATCH ?4 AND m.rowid BETWEEN ?5 AND ?6 AND " CORVIO_MUSIC_HOLDS_TERM " ORDER BY m.rowid LIMIT ?3"
constexpr const char* kTrigramQuery = CORVIO_MUSIC_KEYED_QUERY("music_trigrams");
constexpr const char* kCharacterQuery = CORVIO_MUSIC_KEYED_QUERY("music_characters");
#undef CORVIO_MUSIC_KEYED_QUERY

// A catalog seeded before the indexes were keyed by kind (until its next seeding): its trigram
// index is keyed by position and filtered by kind through the table, and shorter terms walk the
// folded covering index when it has one (version 2), else the kind index and the table.
constexpr const char* kPositionTrigramQuery = "SELECT " CORVIO_MUSIC_COLUMNS
    " FROM music_match m JOIN music_items i ON i.position = m.rowid"
    " WHERE music_match MATCH ?4 AND i.kind = ?2 AND " CORVIO_MUSIC_HOLDS_TERM " ORDER BY m.rowid LIMIT ?3";
#define CORVIO_MUSIC_SCAN_WHERE " WHERE i.kind = ?2 AND " CORVIO_MUSIC_HOLDS_TERM " ORDER BY i.position LIMIT ?3"
constexpr const char* kFoldedScanQuery =
    "SELECT " CORVIO_MUSIC_COLUMNS " FROM music_items i INDEXED BY music_items_folded" CORVIO_MUSIC_SCAN_WHERE;
constexpr const char* kScanQuery = "SELECT " CORVIO_MUSIC_COLUMNS " FROM music_items i" CORVIO_MUSIC_SCAN_WHERE;
#undef CORVIO_MUSIC_SCAN_WHERE
#undef CORVIO_MUSIC_HOLDS_TERM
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

int codePoints(const std::string& text) {
  int count = 0;
  for (unsigned char byte : text) count += !U8_IS_TRAIL(byte);
  return count;
}

// An FTS5 string: inside double quotes everything is literal except a doubled quote, so the
// term can never be read as query syntax.
std::string phrase(std::string_view folded) {
  std::string quoted = "\"";
  for (char c : folded) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

// The first kIndexedPrefix code points of a term of kTrigramLength or more, and the trigrams
// that cover them, each code point once: one trigram every three code points, and the last three.
struct Cover {
  std::string_view prefix;
  std::vector<std::string_view> trigrams;
};

Cover coverOf(std::string_view folded) {
  std::vector<std::size_t> starts;  // of the prefix's code points, then where the prefix ends
  for (std::size_t i = 0; i < folded.size() && starts.size() <= kIndexedPrefix; ++i) {
    if (!U8_IS_TRAIL(static_cast<unsigned char>(folded[i]))) starts.push_back(i);
  }
  if (starts.size() <= kIndexedPrefix) starts.push_back(folded.size());
  const int count = static_cast<int>(starts.size()) - 1;
  Cover cover{folded.substr(0, starts[count]), {}};
  for (int first = 0;; first += music::kTrigramLength) {
    first = std::min(first, count - music::kTrigramLength);
    cover.trigrams.push_back(folded.substr(starts[first], starts[first + music::kTrigramLength] - starts[first]));
    if (first + music::kTrigramLength == count) return cover;
  }
}

bool repeatsOne(const std::vector<std::string_view>& trigrams) {
  for (auto trigram = trigrams.begin(); trigram != trigrams.end(); ++trigram) {
    if (std::find(trigrams.begin(), trigram, *trigram) != trigram) return true;
  }
  return false;
}

// The MATCH of a term of kTrigramLength code points or more: the trigrams that cover its prefix,
// each a phrase of its own, which FTS5 joins with AND. A phrase of every trigram would check their
// order too, but each trigram of the query is one more walk of the index for each kind (six for
// "midnight", against three), and the whole term is checked on every candidate anyway. AND cannot
// tell one occurrence of a trigram from two, though: a term that repeats one of its covering
// trigrams ("la la land") would find every item that holds each of them once, so it is asked as
// the phrase of its prefix, which keeps the order.
std::string trigramQuery(const std::string& folded) {
  const Cover cover = coverOf(folded);
  if (repeatsOne(cover.trigrams)) return phrase(cover.prefix);
  std::string query;
  for (std::string_view trigram : cover.trigrams) {
    if (!query.empty()) query.push_back(' ');
    query += phrase(trigram);
  }
  return query;
}

std::optional<std::string_view> optionalTextView(const sqlite::Statement& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.textView(column);
}

// The row's texts where SQLite keeps them: the reader is done with them before the next step.
MusicCatalogItemView itemView(const sqlite::Statement& row) {
  return MusicCatalogItemView{row.textView(0),         row.textView(1),           row.textView(2),
                              optionalTextView(row, 3), optionalTextView(row, 4), optionalTextView(row, 5),
                              row.optionalReal(6)};
}

enum class Layout { keyedIndexes, positionIndex, positionIndexAndFoldedTexts };

// A catalog keeps the old layout as long as its old trigram index is there, even beside the new
// indexes (a seeding that failed after creating them leaves them empty). The table is looked up in
// the schema SQLite loads for the search's statement anyway, with no statement of its own: only an
// old layout prepares one, to find its folded index. The lookup answers SQLITE_ERROR for a missing
// table; a schema it cannot read with that code fails the search's statement the same way.
Layout layoutOf(sqlite3* catalog) {
  const int found = sqlite3_table_column_metadata(catalog, "main", "music_match", nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr);
  if (found != SQLITE_OK && found != SQLITE_ERROR) sqlite::fail(catalog, found);
  if (found != SQLITE_OK) return Layout::keyedIndexes;
  sqlite::Statement folded(catalog, "SELECT 1 FROM sqlite_schema WHERE name = 'music_items_folded'");
  return folded.step() ? Layout::positionIndexAndFoldedTexts : Layout::positionIndex;
}

// How one term is searched: the statement, and its MATCH expression when it has one. Keyed
// statements take the kind as a range of keys, the others as its name.
struct Plan {
  const char* sql;
  std::optional<std::string> match;
  bool keyed;
};

Plan planFor(const std::string& folded, Layout layout) {
  const bool withNul = folded.find('\0') != std::string::npos;
  if (!withNul && codePoints(folded) >= music::kTrigramLength) {
    std::string match = trigramQuery(folded);
    if (layout == Layout::keyedIndexes) return {kTrigramQuery, std::move(match), true};
    return {kPositionTrigramQuery, std::move(match), false};
  }
  if (layout == Layout::positionIndexAndFoldedTexts) return {kFoldedScanQuery, std::nullopt, false};
  if (layout == Layout::keyedIndexes && !withNul) {
    if (std::optional<std::string> match = music::characterQuery(folded)) return {kCharacterQuery, std::move(match), true};
  }
  return {kScanQuery, std::nullopt, false};
}

// Statement::reset also clears the bindings: every one is bound again for each kind.
void searchKind(sqlite::Statement& query, const Plan& plan, const std::string& folded, MusicKind kind, int limit,
                const MusicItemReader& read) {
  query.reset();
  query.bind(1, std::string_view(folded));
  if (plan.match) query.bind(4, std::string_view(*plan.match));
  if (plan.keyed) {
    const std::int64_t firstKey = music::firstKeyOfKind(kindName(kind));
    query.bind(5, firstKey).bind(6, firstKey + music::kKindKeySpan - 1);
  } else {
    query.bind(2, kindName(kind));
  }
  query.bind(3, static_cast<std::int64_t>(limit));
  while (query.step()) read(itemView(query));
}

}  // namespace

struct MusicCatalogReader::Search {
  music::ReadOnlyCatalog catalog;
  std::string folded;
  std::optional<Plan> plan;
  // One statement, prepared once, serves every kind.
  std::optional<sqlite::Statement> query;
};

MusicCatalogReader::MusicCatalogReader(const std::string& term) : search_(std::make_unique<Search>()) {
  search_->catalog = music::openCatalogForSearch();
  search_->folded = music::foldForSearch(term);
  // A term that folds to nothing (only ignorable characters) names nothing.
  if (search_->folded.empty()) return;
  search_->plan = planFor(search_->folded, layoutOf(search_->catalog.get()));
  search_->query.emplace(search_->catalog.get(), search_->plan->sql);
}

MusicCatalogReader::~MusicCatalogReader() = default;

void MusicCatalogReader::items(MusicKind kind, int limit, const MusicItemReader& read) {
  if (search_->query) searchKind(*search_->query, *search_->plan, search_->folded, kind, limit, read);
}

}  // namespace corvio::platform
