#pragma once
// How a place search orders the full-text matches it keeps: by the index's bm25 rank, the same
// double SQLite's bm25() gives (every column weighing 1), lowest first; then by population,
// largest first; then in the index's own order.
//
// bm25 reads, besides each row's phrase instances and length, how many rows of the whole index
// hold each phrase of the query, and SQLite counts those by walking the phrase's every row: for
// a query that names a country, or that matches places by their kind, that is most of the
// index. So the scan here records what bm25 reads of the rows a search keeps, and counts the
// phrases only once a second row is kept: a single place needs no order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvio::platform::sqlite {
class Database;
}

namespace corvio::platform::world {

// What bm25 reads of one matched row.
struct MatchedRow {
  std::int64_t rowid = 0;
  int tokens = 0;               // the row's length in tokens, all columns
  std::vector<int> instances;   // of each phrase of the query, in the row
};

// What bm25 reads of the whole index, the same for every row of one query.
struct IndexFigures {
  std::int64_t rows = 0;
  std::int64_t tokens = 0;
  std::vector<std::int64_t> rowsWithPhrase;  // per phrase of the query
};

// The row's bm25 as SQLite computes it: the same operations in the same order, so that equal
// ranks stay equal and the order of nearly equal ones does not turn.
double bm25(const MatchedRow& row, const IndexFigures& index);

struct IndexMatches {
  std::vector<MatchedRow> kept;        // in the index's order
  std::optional<IndexFigures> figures;  // once at least two rows were kept
};

// Which rows of a scan are kept: those of places between two latitudes, or all of them.
struct MatchFilter {
  struct Latitudes {
    double south = 0, north = 0;
  };
  std::optional<Latitudes> latitudes;
  // True when the query is one phrase and nothing else: the rows it matches are then the rows
  // that hold the phrase, and the scan counts them itself.
  bool queryIsOnePhrase = false;
};

// The functions that record matches, registered on one connection of the world file for as long
// as this object lives (it must outlive every scan).
class PlaceMatchScanner {
public:
  explicit PlaceMatchScanner(sqlite::Database& db);
  PlaceMatchScanner(const PlaceMatchScanner&) = delete;
  PlaceMatchScanner& operator=(const PlaceMatchScanner&) = delete;

  // Every row of place_words that matches the full-text query, through the filter. The places
  // between the latitudes are read from the latitude index alone, before any full-text match.
  IndexMatches scan(std::string_view query, const MatchFilter& filter);

  struct Scan;

private:
  sqlite::Database& db_;
  Scan* current_ = nullptr;  // the scan the function serves, while one runs
};

}  // namespace corvio::platform::world
