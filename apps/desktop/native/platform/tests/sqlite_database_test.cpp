#include "platform/linux/sqlite_database.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test-support/helper_process.h"

namespace sqlite = corvio::platform::sqlite;

namespace {

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS item(id INTEGER PRIMARY KEY, body TEXT NOT NULL);";

std::int64_t scalar(sqlite::Database& db, const char* sql) {
  auto query = db.prepare(sql);
  return query.step() ? query.integer(0) : -1;
}

std::string journalMode(sqlite::Database& db) {
  auto query = db.prepare("PRAGMA journal_mode");
  return query.step() ? query.text(0) : std::string();
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plain connection of its own, as another program (or the command-line shell) would hold.
struct RawConnection {
  explicit RawConnection(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db); }
  ~RawConnection() { sqlite3_close(db); }
  int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  sqlite3* db = nullptr;
};

class SqliteDatabaseTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return std::filesystem::path(dir_.path()) / "store.sqlite"; }
  corvio::testing::TemporaryDirectory dir_;
};

// A connection reads pages through a map of the file; what another connection commits (still in
// the WAL, or checkpointed into a file that grew meanwhile) must be what it reads next.
TEST_F(SqliteDatabaseTest, KeptConnectionSeesAnotherConnectionsCommits) {
  sqlite::Database kept(file(), kSchema);
  kept.execute("INSERT INTO item(body) VALUES('first')");
  ASSERT_EQ(scalar(kept, "SELECT count(*) FROM item"), 1);

  {
    sqlite::Database writer(file(), kSchema);
    writer.execute("INSERT INTO item(body) VALUES('in the log only')");
  }
  EXPECT_EQ(scalar(kept, "SELECT count(*) FROM item"), 2);

  {
    sqlite::Database writer(file(), kSchema);
    writer.transaction([&] {
      auto insert = writer.prepare("INSERT INTO item(body) VALUES(?1)");
      for (int i = 0; i < 3000; ++i) {
        insert.bind(1, std::string(200, static_cast<char>('a' + i % 26)));
        insert.run();
        insert.reset();
      }
    });
    writer.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  EXPECT_EQ(scalar(kept, "SELECT count(*) FROM item"), 3002);
  EXPECT_EQ(scalar(kept, "SELECT sum(length(body)) FROM item"), 3000 * 200 + 5 + 15);

  {
    sqlite::Database writer(file(), kSchema);
    writer.execute("DELETE FROM item WHERE id > 2; PRAGMA wal_checkpoint(TRUNCATE); VACUUM");
  }
  EXPECT_EQ(scalar(kept, "SELECT count(*) FROM item"), 2);
}

// Opening a file that is in WAL and at its schema version leaves the file as it was, and does not
// wait for another process's write transaction.
TEST_F(SqliteDatabaseTest, OpeningAnUpToDateFileWritesNothingAndTakesNoLock) {
  { sqlite::Database(file(), kSchema).execute("INSERT INTO item(body) VALUES('kept')"); }
  const std::string before = bytesOf(file());
  RawConnection other(file());
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  {
    sqlite::Database reader(file(), kSchema);
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM item"), 1);
  }
  EXPECT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
  EXPECT_EQ(bytesOf(file()), before);
}

// A file left in rollback mode (as a bulk import leaves it) or at an older schema version is
// brought to WAL and to the current schema by the next open, with its rows kept.
TEST_F(SqliteDatabaseTest, OpenBringsAnOlderFileToWalAndItsSchema) {
  {
    RawConnection old(file());
    ASSERT_EQ(old.exec("PRAGMA journal_mode=DELETE; CREATE TABLE item(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                       "INSERT INTO item(body) VALUES('old'); PRAGMA user_version=1"),
              SQLITE_OK);
  }
  sqlite::Database db(file(), std::string(kSchema) + "CREATE TABLE IF NOT EXISTS extra(x);", 2);
  EXPECT_EQ(journalMode(db), "wal");
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM extra"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM item"), 1);
}

}  // namespace
