#pragma once
// The substitute's music catalog: one SQLite file in the platform root, shared by the search and
// by the admin commands that seed it.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/sqlite_database.h"

namespace corvio::platform::music {

std::filesystem::path catalogPath();

// Opens the catalog; raises the service's "unavailable" error when there is none, so a missing
// catalog is never created by a search nor answered with made-up items.
sqlite::Database openCatalogForSearch();

// Opens the catalog for seeding, creating it with its schema when missing.
sqlite::Database openCatalogForSeeding();

// The caseless form that names are matched in: ICU's NFKC case folding, so letter case,
// compatibility forms and composed/decomposed accents all compare equal. Text must be UTF-8.
std::string foldForSearch(std::string_view text);

// The trigram index can only match terms of at least this many code points.
inline constexpr int kTrigramLength = 3;

}  // namespace corvio::platform::music
