// corvio-platform commands for the music catalog.
#include "platform/linux/admin/admin_command.h"
#include "platform/linux/music_catalog_seeding.h"
#include "platform/linux/music_catalog_store.h"
#include "platform/standard_io.h"

namespace corvio::platform::admin {
namespace {

// A seed document of 100,000 items is about 20 MB; this leaves ample room and still bounds memory.
constexpr std::size_t kMaxSeedBytes = 256u * 1024 * 1024;

// Size is checked before parsing, so an oversized document is refused without building its JSON
// tree. Parse errors are left to main.
json::Value importFromStandardInput() {
  InputBytes input = readStandardInput(kMaxSeedBytes);
  if (input.overCap) throw UsageError("the catalog document is larger than 256 MiB");
  return json::Value{{"added", music::seedMusicCatalog(json::read(input.bytes))}};
}

json::Value summary() {
  // Tested before opening, so a missing catalog is reported as unavailable instead of as an error.
  if (!std::filesystem::exists(music::catalogPath())) return json::Value{{"available", false}};
  music::ReadOnlyCatalog catalog = music::openCatalogForSearch();
  json::Value counts = json::Value::object();
  // GROUP BY returns no row for a kind without items, so three songs and one album give
  // {"album":1,"song":3} with no zero entries. Declared after catalog, the statement is destroyed
  // before the connection it uses.
  sqlite::Statement query(catalog.get(), "SELECT kind, count(*) FROM music_items GROUP BY kind");
  while (query.step()) counts[query.text(0)] = query.integer(1);
  return json::Value{{"available", true}, {"items", counts}};
}

void runMusicCatalog(const Words& words) {
  const std::string action = words.empty() ? "show" : words[0];
  // Extra words are refused before any action, so "remove x" deletes nothing.
  if (words.size() > 1) throw UsageError("unexpected word: " + words[1]);
  if (action == "import") {
    print(importFromStandardInput());
  } else if (action == "remove") {
    music::removeMusicCatalog();
    // Reads the state again after the removal, so the output reflects what is left.
    print(summary());
  } else if (action == "show") {
    print(summary());
  } else {
    throw UsageError("expected show, import or remove: " + action);
  }
}

const Registration kMusicCatalog{
    {"music-catalog",
     "music-catalog [show | import | remove]   show the music catalog's item counts, add the items of a JSON\n"
     "      array read from standard input (all or none; each {\"kind\": song|album|artist|playlist, \"id\",\n"
     "      \"name\", and per kind \"artist\", \"album\", \"curator\", \"url\", \"duration_seconds\"}), or remove it",
     &runMusicCatalog}};

}  // namespace
}  // namespace corvio::platform::admin
