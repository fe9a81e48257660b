#pragma once
// The substitute's music catalog: one SQLite file in the platform root, shared by the search and
// by the admin commands that seed it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/sqlite_database.h"

namespace corvio::platform::music {

std::filesystem::path catalogPath();

struct ReadOnlyCloser {
  void operator()(sqlite3* connection) const;
};
using ReadOnlyCatalog = std::unique_ptr<sqlite3, ReadOnlyCloser>;

// Opens the catalog read-only; raises the service's "unavailable" error when there is none, so a
// missing catalog is never created by a search nor answered with made-up items. Searching writes
// nothing, not even journal files: seeding leaves the catalog in rollback-journal mode.
ReadOnlyCatalog openCatalogForSearch();

// Opens the catalog for seeding, creating it with its schema when missing.
sqlite::Database openCatalogForSeeding();

// Ends seeding: the catalog goes back to rollback-journal mode, which read-only searches need.
void finishSeeding(sqlite::Database& database);

// The caseless form that names are matched in (text::caseless): catalog search ignores letter
// case, not accents.
std::string foldForSearch(std::string_view text);

// The trigram index can only match terms of at least this many code points.
inline constexpr int kTrigramLength = 3;

}  // namespace corvio::platform::music
