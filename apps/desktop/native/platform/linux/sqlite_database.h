#pragma once
// A thin RAII layer over SQLite for the substitutes that keep state in the platform root.
// Every Database is its own connection (no shared cache), with a rollback journal and a busy
// timeout, so several helper processes can read and write one file; every write runs in an
// immediate transaction that either commits whole or leaves nothing behind, and is synced to disk
// when the commit returns.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvio::platform::sqlite {

// Errors of the substitute stores carry this domain and SQLite's extended result code.
inline constexpr const char* kErrorDomain = "CorvioPlatformStoreErrorDomain";

class Statement;

class Database {
public:
  // Opens (creating when missing) the file with a rollback journal and the busy timeout. When the
  // file's user_version is below schemaVersion, runs schema (idempotent DDL) and records the
  // version, inside one immediate transaction, so connections to an up-to-date file never take
  // the write lock just to open.
  //
  // A rollback journal rather than a write-ahead log: the log lets readers go on while another
  // process writes, but every process that opens a file in it rebuilds the log's shared index
  // first (some 70 microseconds a connection here: the index file cut down, grown again a page at
  // a time, mapped and unmapped), and every request here is a new process, nearly always a
  // reader. A write syncs as often either way.
  Database(const std::filesystem::path& file, std::string_view schema, int schemaVersion = 1);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void execute(std::string_view sql);
  Statement prepare(std::string_view sql);
  // Runs work inside BEGIN IMMEDIATE ... COMMIT; any exception rolls the transaction back.
  void transaction(const std::function<void()>& work);
  std::int64_t lastInsertRowId() const;
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }

private:
  int userVersion();
  bool inWriteAheadLog();

  sqlite3* db_ = nullptr;
};

// One read snapshot across several statements, so a read made of several queries never mixes two
// commits. Inside a transaction already (a write's), that transaction is the snapshot.
class ReadSnapshot {
public:
  explicit ReadSnapshot(Database& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
  Database& db_;
  bool own_;  // false inside a transaction the caller began
};

// A prepared statement; bind by 1-based index, step through rows, read columns by 0-based index.
class Statement {
public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, const std::optional<double>& value);
  Statement& bindNull(int index);

  // True when a row is available; false when done. Raises NativeError on failure.
  bool step();
  // Steps to completion (for statements that return no rows).
  void run();
  void reset();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // The column's text where SQLite keeps it, for a reader that is done with it before the next
  // step: no copy is made. Valid until the statement steps, resets or ends.
  std::string_view textView(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::optional<double> optionalReal(int column) const;

private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// Raises NativeError{kErrorDomain, code} with SQLite's message.
[[noreturn]] void fail(sqlite3* db, int code);

}  // namespace corvio::platform::sqlite
