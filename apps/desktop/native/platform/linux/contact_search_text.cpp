#include "platform/linux/contact_search_text.h"

#include "platform/text_folding.h"

namespace corvio::platform::contacts {
namespace {

// Separates the folded fields of one contact. A query that spans a separator can only add
// candidates, never lose one, and the caller checks every candidate field by field.
constexpr char kFieldSeparator = '\n';

std::size_t codePoints(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

bool useTrigrams(const std::string& needle) { return codePoints(needle) >= 3; }

// An FTS5 query for the exact text in one column: a quoted string with its quotes doubled, so no
// character of the text is read as query syntax.
std::string phrase(const char* column, const std::string& text) {
  std::string quoted = std::string(column) + " : \"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string part(const std::string& table, const char* column, const std::string& needle, int index) {
  std::string parameter = "?" + std::to_string(index);
  if (useTrigrams(needle)) return "SELECT rowid FROM " + table + " WHERE " + table + " MATCH " + parameter;
  return "SELECT rowid FROM " + table + " WHERE instr(" + column + ", " + parameter + ") > 0";
}

}  // namespace

SearchText searchText(const ContactFields& f, const std::string& locale) {
  SearchText text;
  auto add = [&](const std::string& field) { text.folded += text::foldForSearch(field, locale) + kFieldSeparator; };
  add(f.givenName);
  add(f.familyName);
  add(f.givenName + " " + f.familyName);
  add(f.nickname);
  add(f.organizationName);
  for (const auto& phone : f.phoneNumbers) {
    add(phone.value);
    text.digits += text::numericCharacters(phone.value) + kFieldSeparator;
  }
  for (const auto& email : f.emailAddresses) add(email.value);
  return text;
}

std::string searchTableSchema(const std::string& table) {
  return "CREATE VIRTUAL TABLE IF NOT EXISTS " + table +
         " USING fts5(folded, digits, tokenize = 'trigram case_sensitive 1');\n";
}

std::string candidateRowids(const std::string& table, const ContactStore::SearchHint& hint) {
  std::string query = part(table, "folded", hint.folded, 1);
  if (!hint.digits.empty()) query += " UNION " + part(table, "digits", hint.digits, 2);
  return query;
}

void bindCandidateQuery(sqlite::Statement& s, const ContactStore::SearchHint& hint) {
  s.bind(1, useTrigrams(hint.folded) ? phrase("folded", hint.folded) : hint.folded);
  if (!hint.digits.empty()) s.bind(2, useTrigrams(hint.digits) ? phrase("digits", hint.digits) : hint.digits);
}

}  // namespace corvio::platform::contacts
