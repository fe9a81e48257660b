#include "test-support/exclusive_hold.h"

#include <sqlite3.h>

#include <stdexcept>

namespace corvio::testing {

ExclusiveHold::ExclusiveHold(const std::string& file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + file);
  }
  // In exclusive locking mode the lock taken by the first write is kept after it commits, so
  // every reader is shut out, whatever journal the file keeps.
  const char* take = "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE held_by_test(x); DROP TABLE held_by_test; COMMIT;";
  if (sqlite3_exec(db_, take, nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_close(db_);
    throw std::runtime_error("cannot hold " + file + ": " + message);
  }
}

ExclusiveHold::~ExclusiveHold() { sqlite3_close(db_); }

}  // namespace corvio::testing
