/*
 * Walks the store's candidates and collects a row for each contact whose text or phone digits
 * contain the query, until the limit is reached. Query and fields are folded in the same locale,
 * so that they compare alike.
 */
#include "apple-apps/PimHelper/contact_search.h"

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/contact_rows.h"
#include "platform/text_folding.h"

namespace corvio::pim {
namespace {

using namespace platform::contacts;
namespace text = platform::text;

struct Query {
  std::string folded;
  std::string digits;
  std::string locale;
};

// An empty folded query (a query of combining marks only) finds nothing, as an empty search
// string does on the platform.
bool containsFolded(const std::string& field, const Query& q) {
  return !q.folded.empty() && text::foldForSearch(field, q.locale).find(q.folded) != std::string::npos;
}

bool matchesText(const Contact& c, const Query& q) {
  // The joined name lets a query that spans given and family name match when neither part contains
  // it alone.
  if (containsFolded(c.givenName(), q) || containsFolded(c.familyName(), q) ||
      containsFolded(c.givenName() + " " + c.familyName(), q) || containsFolded(c.nickname(), q) ||
      containsFolded(c.organizationName(), q))
    return true;
  for (const auto& phone : c.phoneNumbers())
    if (containsFolded(phone.value, q)) return true;
  for (const auto& email : c.emailAddresses())
    if (containsFolded(email.value, q)) return true;
  return false;
}

bool matchesDigits(const Contact& c, const Query& q) {
  // Searching for an empty string succeeds at position 0, so without this a query with no digits
  // would match every contact that has a phone.
  if (q.digits.empty()) return false;
  // Punctuation drops out on both sides: the query 555-12 becomes 55512 and is found in (555)
  // 1234, which becomes 5551234.
  for (const auto& phone : c.phoneNumbers())
    if (text::numericCharacters(phone.value).find(q.digits) != std::string::npos) return true;
  return false;
}

}  // namespace

json::Value searchContacts(ContactStore& store, const json::Value& arguments, bool notes) {
  std::string query = required(arguments, "query");
  Query q{"", text::numericCharacters(query), text::currentLocale()};
  q.folded = text::foldForSearch(query, q.locale);
  std::int64_t limit = whole(arguments, "limit", 20, {1, 100});
  json::Value rows = json::Value::array();
  // The store may skip contacts that cannot match; each candidate is still checked here.
  store.enumerateCandidates(contactKeys(notes), {q.locale, q.folded, q.digits}, [&](const Contact& c) {
    if (matchesText(c, q) || matchesDigits(c, q)) rows.push_back(contactRow(c, notes));
    return static_cast<std::int64_t>(rows.size()) < limit;
  });
  // Must be computed before rows is moved. Exactly 20 matches with a limit of 20 also set the
  // flag, though nothing was left out.
  bool truncated = static_cast<std::int64_t>(rows.size()) == limit;
  return json::Value{{"contacts", std::move(rows)}, {"limit", limit}, {"possibly_truncated", truncated}};
}

}  // namespace corvio::pim
