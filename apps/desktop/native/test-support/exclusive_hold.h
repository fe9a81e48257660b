#pragma once
// Another program holding a SQLite file of the platform root exclusively: while the object
// lives, no other connection can read or write the file (each waits out its busy timeout and
// fails with SQLITE_BUSY).
#include <string>

struct sqlite3;

namespace corvio::testing {

class ExclusiveHold {
public:
  // Opens the file (which must exist) and takes its exclusive lock; throws when it cannot.
  explicit ExclusiveHold(const std::string& file);
  ~ExclusiveHold();
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
  sqlite3* db_ = nullptr;
};

}  // namespace corvio::testing
