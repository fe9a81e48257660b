#pragma once
// The folded copy that contacts stores keep for search, and the SQL that finds the candidates in
// it. Every contacts store (the local one and the vCard address books) indexes contacts the same
// way, so one search matches the same contacts wherever they are kept.
#include <string>

#include "platform/contacts_store.h"
#include "platform/linux/sqlite_database.h"

namespace corvio::platform::contacts {

struct SearchText {
  std::string folded;  // every searched field folded, one per line
  std::string digits;  // the numeric characters of each phone number, one per line
};

// The searched fields of a contact (ContactStore::enumerateCandidates), folded in locale.
SearchText searchText(const ContactFields& fields, const std::string& locale);

// The FTS5 table (trigram, case-sensitive on folded text) that holds SearchText by rowid.
std::string searchTableSchema(const std::string& table);

// "SELECT rowid FROM <table> ..." for the rows that may match the hint: a trigram match for texts
// of three or more characters, a scan otherwise. Its parameters are ?1 and ?2, set by
// bindCandidateQuery.
std::string candidateRowids(const std::string& table, const ContactStore::SearchHint& hint);
void bindCandidateQuery(sqlite::Statement& statement, const ContactStore::SearchHint& hint);

}  // namespace corvio::platform::contacts
