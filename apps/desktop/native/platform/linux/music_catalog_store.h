#pragma once
// The substitute's music catalog: one SQLite file in the platform root, shared by the search and
// by the admin commands that seed it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/sqlite_database.h"

namespace corvio::platform::music {

std::filesystem::path catalogPath();

struct ReadOnlyCloser {
  void operator()(sqlite3* connection) const;
};
using ReadOnlyCatalog = std::unique_ptr<sqlite3, ReadOnlyCloser>;

// Opens the catalog read-only, inside a read transaction that lasts as long as the connection;
// raises the service's "unavailable" error when there is none, so a missing catalog is never
// created by a search nor answered with made-up items. Searching writes nothing, not even journal
// files: the catalog, like every store, keeps a rollback journal.
ReadOnlyCatalog openCatalogForSearch();

// Opens the catalog for seeding, creating it with its schema when missing.
sqlite::Database openCatalogForSeeding();

// Ends seeding: the catalog's file is rewritten with each table's pages together.
void finishSeeding(sqlite::Database& database);

// The caseless form that names are matched in (text::caseless): catalog search ignores letter
// case, not accents.
std::string foldForSearch(std::string_view text);

// The trigram index can only match terms of at least this many code points; shorter terms are
// found through the character index.
inline constexpr int kTrigramLength = 3;

// Rows of the two search indexes (music_trigrams, music_characters) are keyed by kind, then by
// position: a kind's rows form one range of keys, in catalog order, so a search of one kind reads
// only that kind's entries. An item's key is its kind's first key plus its position.
inline constexpr std::int64_t kKindKeySpan = std::int64_t{1} << 40;
// The first key of a kind ("song", "album", "artist", "playlist"); raises std::invalid_argument
// for any other name.
std::int64_t firstKeyOfKind(std::string_view kind);

// The character index holds, for each item, one token per distinct code point of its folded name
// and artist (curator): "u" and the code point in lowercase hexadecimal, a word the FTS5 "ascii"
// tokenizer keeps whole. The query of a term (its tokens, which FTS5 joins with AND) finds every
// item whose folded texts hold all of the term's code points: a superset of the items holding the
// term, exactly them for a term of one code point. Text that is not UTF-8 has no query (nullopt).
std::string characterTokens(std::string_view nameFolded, std::string_view byFolded);
std::optional<std::string> characterQuery(std::string_view folded);

}  // namespace corvio::platform::music
