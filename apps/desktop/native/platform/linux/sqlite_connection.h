#pragma once
// A thin RAII layer over SQLite for the substitute stores. Every failure raises NativeError in
// the SQLite domain with SQLite's extended result code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace corvio::platform::sqlite {

inline constexpr const char* kErrorDomain = "NSSQLiteErrorDomain";

// One connection: write-ahead log, a busy timeout so concurrent helper processes wait for each
// other instead of failing, foreign keys on.
class Connection {
public:
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void execute(const std::string& sql);
  std::int64_t lastInsertRowId() const;
  sqlite3* handle() const { return db_; }

private:
  sqlite3* db_ = nullptr;
};

class Statement {
public:
  Statement(Connection& connection, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  void bind(int index, const std::string& value);
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, double value);
  void bindNull(int index);
  void bindOptional(int index, const std::optional<std::string>& value);
  void bindOptional(int index, const std::optional<int>& value);

  // Advances to the next row; false when there is none.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;

private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT: takes the write lock up front so a writer never fails half-way on
// a lock upgrade; rolled back when destroyed without commit().
class Transaction {
public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

private:
  Connection& connection_;
  bool open_ = true;
};

// A read snapshot spanning several statements.
class ReadTransaction {
public:
  explicit ReadTransaction(Connection& connection);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
  Connection& connection_;
};

}  // namespace corvio::platform::sqlite
