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

// A connection reads pages through a map of the file; what another connection commits (into a
// file that grew or shrank meanwhile) must be what it reads next.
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
  }
  EXPECT_EQ(scalar(kept, "SELECT count(*) FROM item"), 3002);
  EXPECT_EQ(scalar(kept, "SELECT sum(length(body)) FROM item"), 3000 * 200 + 5 + 15);

  {
    sqlite::Database writer(file(), kSchema);
    writer.execute("DELETE FROM item WHERE id > 2; VACUUM");
  }
  EXPECT_EQ(scalar(kept, "SELECT count(*) FROM item"), 2);
}

// Opening a file that is at its schema version leaves the file as it was, and does not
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

// A file an earlier version left in a write-ahead log, with a commit still only in the log, or at
// an older schema version, is brought to a rollback journal and the current schema by the next
// open, with every row kept and the log gone.
TEST_F(SqliteDatabaseTest, OpenBringsAFileLeftInAWriteAheadLogToAJournalAndItsSchema) {
  {
    RawConnection old(file());
    int persist = 1;
    ASSERT_EQ(sqlite3_file_control(old.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist), SQLITE_OK);
    ASSERT_EQ(old.exec("PRAGMA journal_mode=WAL; CREATE TABLE item(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                       "INSERT INTO item(body) VALUES('old'); PRAGMA user_version=1"),
              SQLITE_OK);
    RawConnection other(file());
    ASSERT_EQ(other.exec("INSERT INTO item(body) VALUES('in the log')"), SQLITE_OK);
    ASSERT_GT(std::filesystem::file_size(file().string() + "-wal"), 0u);
  }
  {
    sqlite::Database db(file(), std::string(kSchema) + "CREATE TABLE IF NOT EXISTS extra(x);", 2);
    EXPECT_EQ(journalMode(db), "delete");
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM extra"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM item"), 2);
  }
  EXPECT_FALSE(std::filesystem::exists(file().string() + "-wal"));
  // Another program's connection, once it has read the file's header, finds it out of WAL too.
  RawConnection after(file());
  ASSERT_EQ(after.exec("SELECT count(*) FROM item"), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(after.db, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "delete");
  sqlite3_finalize(mode);
}

}  // namespace
