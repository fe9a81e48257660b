#include "platform/linux/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/native_error.h"

namespace corvio::platform::sqlite {
namespace {

// Long enough to ride out another process's write transaction; the writes here are small.
constexpr int kBusyTimeoutMilliseconds = 10000;
// Address space only: what is mapped costs nothing until read. Beyond it, reads go through the
// page cache as usual.
constexpr std::int64_t kMostMappedBytes = std::int64_t{1} << 30;

void check(sqlite3* db, int code) {
  if (code != SQLITE_OK) fail(db, code);
}

// Leaving WAL needs an exclusive lock, and SQLite answers SQLITE_BUSY at once there instead of
// calling the busy handler; a process opening the file while another one reads it would fail. So
// this step waits by itself, as long as the busy timeout would have.
void leaveWriteAheadLog(sqlite3* db) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(kBusyTimeoutMilliseconds);
  for (auto pause = milliseconds(1);; pause = std::min(pause * 2, milliseconds(50))) {
    const int code = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return;
    if ((code & 0xff) != SQLITE_BUSY || steady_clock::now() >= deadline) fail(db, code);
    std::this_thread::sleep_for(pause);
  }
}

// By default every connection's page cache starts with one allocation for twenty pages, and
// threading its free list through them writes to every one: some twenty fresh heap pages per
// connection, while a connection reading through the memory map (see the constructor) keeps hardly
// more than the file's first page in that cache. Without that first allocation the cache takes
// memory a page at a time, as pages come.
// Nothing here reads SQLite's memory statistics, and keeping them takes a process-wide mutex on
// every one of its allocations: they are off.
// This is process-wide configuration, so it is set once, before the first connection; when
// something in the process has started SQLite already, it refuses, and the defaults stay.
void configureProcessOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

}  // namespace

void fail(sqlite3* db, int code) {
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw NativeError(kErrorDomain, extended != 0 ? extended : code, message != nullptr ? message : "sqlite");
}

Database::Database(const std::filesystem::path& file, std::string_view schema, int schemaVersion) {
  configureProcessOnce();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  const int opened = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (opened != SQLITE_OK) {
    const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : opened;
    sqlite3_close(db_);
    db_ = nullptr;
    throw NativeError(kErrorDomain, code, sqlite3_errstr(opened));
  }
  try {
    check(db_, sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds));
    // A commit is on disk before anyone is told of it. In a rollback journal the commit is the
    // journal's deletion: EXTRA syncs the folder after it, which FULL alone leaves to chance.
    // Reads come through a memory map of the file: a page is then read in place from the file
    // cache (a fault that maps its neighbours too) instead of being copied by one read call
    // each into heap pages of this connection's own cache. Writes still go through the journal
    // and its syncs.
    // Foreign keys cannot be switched on inside a transaction, and neither setting reads the file.
    execute("PRAGMA foreign_keys=ON; PRAGMA mmap_size=" + std::to_string(kMostMappedBytes));
    // What the opening asks of the file, asked in one read transaction: the file is locked and
    // unlocked once (about eight system calls each time) instead of once for the header and once
    // more for the schema. The header's version comes first because reading it starts the
    // transaction; the journal mode's statement reads the schema as it is prepared, and reads it
    // under a transaction only when one has started.
    int version = 0;
    bool inLog = false;
    {
      ReadSnapshot opening(*this);
      version = userVersion();
      inLog = inWriteAheadLog();
    }
    // Not allowed inside a transaction; with the schema read already, it does not lock the file.
    execute("PRAGMA synchronous=EXTRA");
    // A file an earlier version kept in a write-ahead log leaves it once, the log checkpointed
    // into the file first.
    if (inLog) leaveWriteAheadLog(db_);
    if (!schema.empty() && version < schemaVersion) {
      transaction([&] {
        if (userVersion() >= schemaVersion) return;  // another process got there first
        execute(schema);
        execute("PRAGMA user_version=" + std::to_string(schemaVersion));
      });
    }
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() { sqlite3_close(db_); }

bool Database::inWriteAheadLog() {
  auto query = prepare("PRAGMA journal_mode");
  return query.step() && query.text(0) == "wal";
}

int Database::userVersion() {
  auto query = prepare("PRAGMA user_version");
  return query.step() ? static_cast<int>(query.integer(0)) : 0;
}

void Database::execute(std::string_view sql) {
  const std::string text(sql);
  check(db_, sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

Statement Database::prepare(std::string_view sql) { return Statement(db_, sql); }

void Database::transaction(const std::function<void()>& work) {
  execute("BEGIN IMMEDIATE");
  try {
    work();
    execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Database::changes() const { return sqlite3_changes(db_); }

ReadSnapshot::ReadSnapshot(Database& db) : db_(db), own_(sqlite3_get_autocommit(db.handle()) != 0) {
  if (own_) db_.execute("BEGIN");
}

// Ending a transaction that only read cannot lose anything; should COMMIT refuse, the transaction
// is rolled back so that the connection is free for what comes next.
ReadSnapshot::~ReadSnapshot() {
  if (!own_) return;
  if (sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
  other.statement_ = nullptr;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  check(db_, sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bindNull(index);
}
Statement& Statement::bindNull(int index) {
  check(db_, sqlite3_bind_null(statement_, index));
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_, code);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }
std::string Statement::text(int column) const { return std::string(textView(column)); }
std::string_view Statement::textView(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                          : std::string_view();
}
std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}
std::optional<std::int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column)) return std::nullopt;
  return integer(column);
}
std::optional<double> Statement::optionalReal(int column) const {
  if (isNull(column)) return std::nullopt;
  return real(column);
}

}  // namespace corvio::platform::sqlite
