#include "platform/linux/world_ranking.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/linux/sqlite_database.h"
#include "platform/native_error.h"

namespace corvio::platform::world {

struct PlaceMatchScanner::Scan {
  MatchFilter filter;
  std::vector<std::int64_t> placesWithin;  // of the latitudes, sorted once all are read
  IndexMatches matches;
  bool phraseLeftToCount = false;  // the one phrase's rows are the scan's own count
};

namespace {

using Scan = PlaceMatchScanner::Scan;

// The full-text module's interface for registering functions, as the module hands it out.
fts5_api* fts5Of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr);
  if (code == SQLITE_OK) code = sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
  if (code == SQLITE_OK && sqlite3_step(statement) != SQLITE_ROW) code = sqlite3_errcode(db);
  sqlite3_finalize(statement);
  if (code != SQLITE_OK) sqlite::fail(db, code);
  if (api == nullptr || api->iVersion < 2) throw NativeError(sqlite::kErrorDomain, SQLITE_ERROR, "no full-text search module");
  return api;
}

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<std::int64_t*>(count);
  return SQLITE_OK;
}

// What bm25 reads of the current row: its length and each phrase's instances in it.
int recordRow(const Fts5ExtensionApi* api, Fts5Context* fts, std::vector<MatchedRow>& kept) {
  MatchedRow row;
  row.rowid = api->xRowid(fts);
  const int phrases = api->xPhraseCount(fts);
  row.instances.assign(static_cast<std::size_t>(std::max(phrases, 0)), 0);
  int code = api->xColumnSize(fts, -1, &row.tokens);
  int instances = 0;
  if (code == SQLITE_OK) code = api->xInstCount(fts, &instances);
  for (int i = 0; code == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    code = api->xInst(fts, i, &phrase, &column, &offset);
    if (code == SQLITE_OK && phrase >= 0 && phrase < phrases) ++row.instances[static_cast<std::size_t>(phrase)];
  }
  kept.push_back(std::move(row));
  return code;
}

// The index's figures; each phrase's rows are counted by running the phrase over the whole
// index, unless the scan's own count gives them.
int countFigures(const Fts5ExtensionApi* api, Fts5Context* fts, Scan& scan) {
  IndexFigures& figures = scan.matches.figures.emplace();
  const int phrases = api->xPhraseCount(fts);
  figures.rowsWithPhrase.assign(static_cast<std::size_t>(std::max(phrases, 0)), 0);
  sqlite3_int64 rows = 0, tokens = 0;
  int code = api->xRowCount(fts, &rows);
  if (code == SQLITE_OK) code = api->xColumnTotalSize(fts, -1, &tokens);
  figures.rows = rows;
  figures.tokens = tokens;
  scan.phraseLeftToCount = scan.filter.queryIsOnePhrase && phrases == 1;
  for (int i = 0; code == SQLITE_OK && i < phrases && !scan.phraseLeftToCount; ++i)
    code = api->xQueryPhrase(fts, i, &figures.rowsWithPhrase[static_cast<std::size_t>(i)], countRow);
  return code;
}

// corvio_place_match(place_words): records the row when the scan keeps it; true for every row,
// so that the query's count is the rows the full-text query matches.
void placeMatch(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
  Scan* scan = *static_cast<Scan**>(api->xUserData(fts));
  if (scan == nullptr) return sqlite3_result_error(result, "corvio_place_match runs only inside a place scan", -1);
  const std::vector<std::int64_t>& within = scan->placesWithin;
  if (scan->filter.latitudes && !std::binary_search(within.begin(), within.end(), api->xRowid(fts)))
    return sqlite3_result_int(result, 1);
  try {
    int code = recordRow(api, fts, scan->matches.kept);
    if (code == SQLITE_OK && scan->matches.kept.size() == 2) code = countFigures(api, fts, *scan);
    if (code != SQLITE_OK) return sqlite3_result_error_code(result, code);
  } catch (const std::bad_alloc&) {
    return sqlite3_result_error_nomem(result);
  }
  sqlite3_result_int(result, 1);
}

// corvio_place_within(id): notes a place of the scan's latitudes; true.
void placeWithin(sqlite3_context* result, int, sqlite3_value** arguments) {
  Scan* scan = *static_cast<Scan**>(sqlite3_user_data(result));
  if (scan == nullptr) return sqlite3_result_error(result, "corvio_place_within runs only inside a place scan", -1);
  try {
    scan->placesWithin.push_back(sqlite3_value_int64(arguments[0]));
  } catch (const std::bad_alloc&) {
    return sqlite3_result_error_nomem(result);
  }
  sqlite3_result_int(result, 1);
}

double inverseDocumentFrequency(std::int64_t rows, std::int64_t rowsWithPhrase) {
  double idf = std::log((rows - rowsWithPhrase + 0.5) / (rowsWithPhrase + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

}  // namespace

double bm25(const MatchedRow& row, const IndexFigures& index) {
  const double k1 = 1.2;
  const double b = 0.75;
  const double averageTokens = static_cast<double>(index.tokens) / static_cast<double>(index.rows);
  const double tokens = static_cast<double>(row.tokens);
  const std::size_t phrases = std::min(row.instances.size(), index.rowsWithPhrase.size());
  double score = 0.0;
  for (std::size_t i = 0; i < phrases; ++i) {
    const double frequency = row.instances[i];
    score += inverseDocumentFrequency(index.rows, index.rowsWithPhrase[i]) *
             ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * tokens / averageTokens)));
  }
  return -1.0 * score;
}

PlaceMatchScanner::PlaceMatchScanner(sqlite::Database& db) : db_(db) {
  fts5_api* api = fts5Of(db.handle());
  int code = api->xCreateFunction(api, "corvio_place_match", &current_, placeMatch, nullptr);
  if (code == SQLITE_OK)
    code = sqlite3_create_function_v2(db.handle(), "corvio_place_within", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &current_,
                                      placeWithin, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) sqlite::fail(db.handle(), code);
}

// The functions are conditions of the queries, true for every row: each query's count is then
// the rows it went through. (An auxiliary function takes its row from the full-text cursor,
// which an aggregate's arguments do not reach.)
IndexMatches PlaceMatchScanner::scan(std::string_view query, const MatchFilter& filter) {
  Scan scan{filter, {}, {}};
  current_ = &scan;
  struct Serving {
    Scan*& current;
    ~Serving() { current = nullptr; }
  } serving{current_};
  if (filter.latitudes) {
    auto places = db_.prepare("SELECT count(*) FROM places WHERE latitude BETWEEN ?1 AND ?2 AND corvio_place_within(id)");
    places.bind(1, filter.latitudes->south).bind(2, filter.latitudes->north);
    places.step();
    std::sort(scan.placesWithin.begin(), scan.placesWithin.end());
  }
  auto rows = db_.prepare("SELECT count(*) FROM place_words WHERE place_words MATCH ?1 AND corvio_place_match(place_words)");
  rows.bind(1, query);
  const std::int64_t matched = rows.step() ? rows.integer(0) : 0;
  if (scan.phraseLeftToCount) scan.matches.figures->rowsWithPhrase.front() = matched;
  return std::move(scan.matches);
}

}  // namespace corvio::platform::world
