// Privacy substitute: permissions, the simulated user's answers, entitlements and
// information-dictionary keys, kept in one SQLite file of the platform root so that several
// processes may read and change them at once and every change survives the process.
#include "platform/privacy.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/linux/sqlite_database.h"
#include "platform/platform_root.h"

namespace corvio::platform::privacy {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS permission (
  service TEXT PRIMARY KEY,
  status INTEGER NOT NULL DEFAULT 0,
  answer TEXT NOT NULL DEFAULT 'grant' CHECK (answer IN ('grant', 'decline', 'error')),
  error_domain TEXT NOT NULL DEFAULT '',
  error_code INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS entitlement (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS info_key (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

std::filesystem::path storeFile() { return platformRoot() / "privacy.sqlite"; }
sqlite::Database open() { return sqlite::Database(storeFile(), kSchema); }

// The reads of the thread's ReadSessions, when there are any: the connection they share, made at
// the first read that needs it (a failed opening is tried again by the next read).
struct SessionReads {
  int sessions = 0;
  std::unique_ptr<sqlite::Database> db;
};
thread_local SessionReads sessionReads;

// Runs read on the session's connection, or on a connection of its own outside a session.
template <typename Read>
auto reading(Read&& read) {
  if (sessionReads.sessions == 0) {
    auto db = open();
    return read(db);
  }
  if (!sessionReads.db) sessionReads.db = std::make_unique<sqlite::Database>(storeFile(), kSchema);
  return read(*sessionReads.db);
}

const char* answerWord(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::grant: return "grant";
    case AnswerKind::decline: return "decline";
    case AnswerKind::error: return "error";
  }
  return "grant";
}

AnswerKind answerKind(const std::string& word) {
  if (word == "decline") return AnswerKind::decline;
  if (word == "error") return AnswerKind::error;
  return AnswerKind::grant;
}

// Inserts the service's row with the fresh-account defaults when it does not exist yet.
void ensureRow(sqlite::Database& db, std::string_view service) {
  db.prepare("INSERT OR IGNORE INTO permission (service) VALUES (?)").bind(1, service).run();
}

std::int64_t readStatus(sqlite::Database& db, std::string_view service) {
  auto query = db.prepare("SELECT status FROM permission WHERE service = ?");
  query.bind(1, service);
  return query.step() ? query.integer(0) : kNotDetermined;
}

SimulatedAnswer readAnswer(sqlite::Database& db, std::string_view service) {
  auto query = db.prepare("SELECT answer, error_domain, error_code FROM permission WHERE service = ?");
  query.bind(1, service);
  if (!query.step()) return {};
  return {answerKind(query.text(0)), query.text(1), query.integer(2)};
}

// The value of the row called name, read by query ("SELECT value FROM <table> WHERE name = ?").
std::optional<std::string> readValue(const char* query, std::string_view name) {
  return reading([&](sqlite::Database& db) -> std::optional<std::string> {
    auto rows = db.prepare(query);
    rows.bind(1, name);
    if (!rows.step()) return std::nullopt;
    return rows.text(0);
  });
}

}  // namespace

std::int64_t status(std::string_view service) {
  return reading([&](sqlite::Database& db) { return readStatus(db, service); });
}

RequestOutcome request(std::string_view service, std::int64_t grantedStatus) {
  auto db = open();
  RequestOutcome outcome;
  // Reading the answer and storing the grant in one transaction keeps a concurrent admin change
  // from landing between them.
  db.transaction([&] {
    const SimulatedAnswer answer = readAnswer(db, service);
    switch (answer.kind) {
      case AnswerKind::grant:
        ensureRow(db, service);
        db.prepare("UPDATE permission SET status = ? WHERE service = ?").bind(1, grantedStatus).bind(2, service).run();
        outcome.granted = true;
        break;
      case AnswerKind::decline: break;
      case AnswerKind::error:
        outcome.errorDomain = answer.errorDomain;
        outcome.errorCode = answer.errorCode;
        break;
    }
  });
  return outcome;
}

void requestAccess(std::string_view service, std::int64_t grantedStatus,
                   const std::function<void(bool, std::optional<NativeError>)>& completion) {
  RequestOutcome outcome;
  try {
    outcome = request(service, grantedStatus);
  } catch (const NativeError& error) {
    completion(false, error);
    return;
  }
  if (outcome.errorDomain) {
    completion(false, NativeError(*outcome.errorDomain, outcome.errorCode));
    return;
  }
  completion(outcome.granted, std::nullopt);
}

bool entitlement(std::string_view name) {
  const std::optional<std::string> text = readValue("SELECT value FROM entitlement WHERE name = ?", name);
  if (!text) return false;
  // The value is ours, written by setEntitlement; anything but the boolean true means no.
  try {
    const auto value = json::readAnyTopLevel(*text);
    return value.is_boolean() && value.get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> infoValue(std::string_view key) {
  return readValue("SELECT value FROM info_key WHERE name = ?", key);
}

ReadSession::ReadSession() { ++sessionReads.sessions; }

ReadSession::~ReadSession() {
  if (--sessionReads.sessions == 0) sessionReads.db.reset();
}

void setStatus(std::string_view service, std::int64_t value) {
  auto db = open();
  db.transaction([&] {
    ensureRow(db, service);
    db.prepare("UPDATE permission SET status = ? WHERE service = ?").bind(1, value).bind(2, service).run();
  });
}

SimulatedAnswer answer(std::string_view service) {
  auto db = open();
  return readAnswer(db, service);
}

void setAnswer(std::string_view service, const SimulatedAnswer& value) {
  auto db = open();
  db.transaction([&] {
    ensureRow(db, service);
    db.prepare("UPDATE permission SET answer = ?, error_domain = ?, error_code = ? WHERE service = ?")
        .bind(1, std::string_view(answerWord(value.kind)))
        .bind(2, std::string_view(value.errorDomain))
        .bind(3, value.errorCode)
        .bind(4, service)
        .run();
  });
}

void setEntitlement(std::string_view name, const std::optional<json::Value>& value) {
  auto db = open();
  db.transaction([&] {
    if (value) {
      db.prepare("INSERT OR REPLACE INTO entitlement (name, value) VALUES (?, ?)")
          .bind(1, name)
          .bind(2, std::string_view(json::write(*value)))
          .run();
    } else {
      db.prepare("DELETE FROM entitlement WHERE name = ?").bind(1, name).run();
    }
  });
}

void setInfoValue(std::string_view key, const std::optional<std::string>& value) {
  auto db = open();
  db.transaction([&] {
    if (value) {
      db.prepare("INSERT OR REPLACE INTO info_key (name, value) VALUES (?, ?)").bind(1, key).bind(2, std::string_view(*value)).run();
    } else {
      db.prepare("DELETE FROM info_key WHERE name = ?").bind(1, key).run();
    }
  });
}

}  // namespace corvio::platform::privacy
