/*
 * Keeps named JSON values per store in one SQLite table, where a write replaces or deletes the row
 * that a later read returns. Each call opens the database anew, so no connection or cache is
 * shared between calls.
 */
#include "platform/linux/injected_faults.h"

#include <filesystem>

#include "platform/linux/sqlite_database.h"
#include "platform/platform_root.h"

namespace corvio::platform::faults {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS fault (
  store TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (store, name));
)sql";

std::filesystem::path file() { return platformRoot() / "faults.sqlite"; }

sqlite::Database open() { return sqlite::Database(file(), kSchema); }

}  // namespace

std::map<std::string, json::Value> read(std::string_view store) {
  std::map<std::string, json::Value> found;
  std::error_code ignored;
  // Checked before open() so that a plain read does not go on to open the database and run the
  // schema. An error from the check also counts as no faults.
  if (!std::filesystem::exists(file(), ignored)) return found;
  auto db = open();
  auto query = db.prepare("SELECT name, value FROM fault WHERE store = ? ORDER BY name");
  query.bind(1, store);
  while (query.step()) found.emplace(query.text(0), json::readAnyTopLevel(query.text(1)));
  return found;
}

void set(std::string_view store, std::string_view name, const std::optional<json::Value>& value) {
  auto db = open();
  db.transaction([&] {
    if (value) {
      // Replacement relies on the (store, name) primary key. Keep run() in this chain, since the
      // bound view may point at text that lives only until the statement ends.
      db.prepare("INSERT OR REPLACE INTO fault (store, name, value) VALUES (?, ?, ?)")
          .bind(1, store)
          .bind(2, name)
          .bind(3, std::string_view(json::write(*value)))
          .run();
    } else {
      db.prepare("DELETE FROM fault WHERE store = ? AND name = ?").bind(1, store).bind(2, name).run();
    }
  });
}

void clear(std::string_view store) {
  auto db = open();
  db.transaction([&] { db.prepare("DELETE FROM fault WHERE store = ?").bind(1, store).run(); });
}

}  // namespace corvio::platform::faults
