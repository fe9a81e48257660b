/*
 * Opens a SQLite database, runs SQL on it and turns failing result codes into exceptions, except
 * during cleanup. A connection owns the database handle; statements and transactions borrow it, so
 * the connection must outlive the transactions that refer to it. A statement is prepared, bound,
 * then stepped, and its columns are read while it stands on a row. The handle is opened without
 * SQLite's own mutex, so two threads must not use one connection at the same time.
 */
#include "platform/linux/sqlite_connection.h"

#include <sqlite3.h>

#include "platform/native_error.h"

namespace corvio::platform::sqlite {
namespace {

constexpr int kBusyTimeoutMilliseconds = 10000;

[[noreturn]] void fail(sqlite3* db, int code) {
  throw NativeError(kErrorDomain, db ? sqlite3_extended_errcode(db) : code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void check(sqlite3* db, int code) {
  if (code != SQLITE_OK) fail(db, code);
}

}  // namespace

Connection::Connection(const std::filesystem::path& file) {
  int code = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    // Read before closing, since the code belongs to the handle; SQLite can hand back a handle
    // even when opening fails.
    int extended = db_ ? sqlite3_extended_errcode(db_) : code;
    sqlite3_close(db_);
    db_ = nullptr;
    throw NativeError(kErrorDomain, extended, "database cannot be opened");
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
  execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

// This form of close puts off the real closing until any statements left are finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::execute(const std::string& sql) { check(db_, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr)); }

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(Connection& connection, const std::string& sql) : db_(connection.handle()) {
  check(db_, sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

// The source is emptied so that only one of the two finalizes the statement; finalizing null does
// nothing.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) { other.statement_ = nullptr; }

void Statement::bind(int index, const std::string& value) {
  // SQLite takes its own copy, so the string may go before the statement runs. Indexes start at 1.
  check(db_, sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
}
void Statement::bind(int index, std::int64_t value) { check(db_, sqlite3_bind_int64(statement_, index, value)); }
void Statement::bind(int index, double value) { check(db_, sqlite3_bind_double(statement_, index, value)); }
void Statement::bindNull(int index) { check(db_, sqlite3_bind_null(statement_, index)); }
void Statement::bindOptional(int index, const std::optional<std::string>& value) {
  if (value) bind(index, *value);
  else bindNull(index);
}
void Statement::bindOptional(int index, const std::optional<int>& value) {
  if (value) bind(index, *value);
  else bindNull(index);
}

bool Statement::step() {
  int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_, code);
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }
std::string Statement::text(int column) const {
  // The text is fetched before its length, because fetching may convert the value and change the
  // byte count. NULL reads as an empty string; isNull() tells them apart.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Called directly, not through execute(), because a destructor must not throw.
  if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  connection_.execute("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  open_ = false;
}

// A plain BEGIN takes no lock yet: the snapshot is fixed by the first read that follows.
ReadTransaction::ReadTransaction(Connection& connection) : connection_(connection) { connection_.execute("BEGIN"); }

ReadTransaction::~ReadTransaction() { sqlite3_exec(connection_.handle(), "COMMIT", nullptr, nullptr, nullptr); }

}  // namespace corvio::platform::sqlite
