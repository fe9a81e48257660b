// Many pim-helper processes creating and deleting reminders in one store at once: every write
// that answered success is there (or, for a delete, gone), nothing else is, and the store file
// stays sound.
#include <set>
#include <thread>

#include <sqlite3.h>

#include "apple-apps/PimHelper/tests/reminder_fixture.h"

namespace corvio::pim::testing {
namespace {

// Returns SQLite's own verdict, "ok" for a sound file. If opening, preparing or stepping fails the
// answer stays empty, so a comparison with "ok" fails then as well.
std::string integrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer;
  // Read-only, so the check cannot create a missing file and then find it sound.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      // Copied into the string here because the text belongs to the statement and is gone once
      // that is finalized.
      answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  // SQLite needs the close even after a failed open, which can still leave a handle; closing or
  // finalizing null does nothing.
  sqlite3_close(db);
  return answer;
}

TEST_F(ReminderTool, ConcurrentCreatesAndDeletesLoseNothing) {
  constexpr int kWorkers = 6;
  constexpr int kCreatesEach = 6;
  ask("reminder_info", {{"type", "lists"}});  // the store file exists before the rush

  // Each thread writes only to its own Outcome, so no lock is needed.
  struct Outcome {
    std::set<std::string> kept;     // title of every reminder created and not deleted
    std::set<std::string> deleted;  // identifiers whose deletion answered success
    std::vector<std::string> failures;
  };
  // Sized before the threads start and never resized, so the references they hold stay valid.
  std::vector<Outcome> outcomes(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value because the loop goes on changing w while the threads
    // run.
    workers.emplace_back([this, w, &outcome = outcomes[static_cast<std::size_t>(w)]] {
      for (int i = 0; i < kCreatesEach; ++i) {
        const std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
        const json::Value created = ask("reminder_create", {{"title", title}, {"due_date", "2024-05-01T09:00:00"}});
        if (!created.contains("verification")) {
          outcome.failures.push_back(json::write(created));
          continue;
        }
        const std::string id = created["output"]["id"];
        // Rounds 0, 2 and 4 keep their reminder and 1, 3 and 5 delete it, so creates and deletes
        // of different workers overlap.
        if (i % 2 == 0) {
          outcome.kept.insert(title);
          continue;
        }
        const json::Value deleted = ask("reminder_delete", {{"reminder_id", id}});
        if (deleted.contains("verification")) {
          outcome.deleted.insert(id);
        } else {
          outcome.failures.push_back(json::write(deleted));
          // A delete that did not succeed is taken to have left its reminder, so the title is
          // still expected in the store.
          outcome.kept.insert(title);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();

  std::set<std::string> kept;
  std::set<std::string> deleted;
  for (const auto& outcome : outcomes) {
    // The message is built only when the expectation fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front();
    kept.insert(outcome.kept.begin(), outcome.kept.end());
    deleted.insert(outcome.deleted.begin(), outcome.deleted.end());
  }
  const json::Value listing = ask("reminder_info", {{"type", "reminders"}});
  ASSERT_TRUE(listing.contains("output")) << json::write(listing);
  std::set<std::string> stored;
  for (const auto& row : listing["output"]["reminders"]) {
    stored.insert(row["title"].get<std::string>());
    EXPECT_EQ(deleted.count(row["id"].get<std::string>()), 0u) << row["title"];
  }
  EXPECT_EQ(stored, kept);
  // Titles are unique by worker and round, so the sets lose nothing when merged: 18 kept and 18
  // deleted make 36.
  EXPECT_EQ(kept.size() + deleted.size(), static_cast<std::size_t>(kWorkers * kCreatesEach));
  EXPECT_EQ(integrityCheck(databasePath()), "ok");
}

}  // namespace
}  // namespace corvio::pim::testing
