#include "platform/linux/vcard/card_index.h"

#include <dirent.h>
#include <map>
#include <set>

#include "platform/linux/contact_search_text.h"
#include "platform/linux/vcard/card_fields.h"
#include "platform/linux/vdir/item_files.h"
#include "platform/platform_root.h"

namespace corvio::platform::vcard {
namespace {

using sqlite::Statement;

const std::string kSchema = R"sql(
CREATE TABLE IF NOT EXISTS card(
  seq INTEGER PRIMARY KEY,
  collection TEXT NOT NULL,
  file TEXT NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  identifier TEXT,
  UNIQUE(collection, file));
CREATE INDEX IF NOT EXISTS card_identifier ON card(identifier);
CREATE TABLE IF NOT EXISTS search_locale(
  only INTEGER PRIMARY KEY CHECK (only = 1),
  locale TEXT NOT NULL);
)sql" + contacts::searchTableSchema("card_search");

constexpr std::size_t kMaxUidBytes = 512;

// A UID names the contact when it is short printable text; anything else falls back to the file.
bool usableUid(const std::string& uid) {
  if (uid.empty() || uid.size() > kMaxUidBytes) return false;
  for (unsigned char c : uid)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool isCardName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".vcf") == 0 && vdir::isItemFileName(name) &&
         !vdir::isTemporaryName(name);
}

std::vector<std::string> cardNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;  // a folder that went away has no cards
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (isCardName(name) && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

}  // namespace

struct CardIndex::Seen {
  std::string collection, file;
  std::optional<vdir::FileStat> stat;          // nullopt: the file is gone
  std::optional<std::string> uid;              // for readable cards
  std::optional<contacts::SearchText> text;    // nullopt: not a readable card
};

CardIndex::CardIndex() : db_(platformRoot() / "contacts-vdir-index.sqlite", kSchema) {}

void CardIndex::refresh(const std::vector<vdir::Collection>& collections, const std::string& locale) {
  locale_ = locale;
  bool refoldAll = foldedLocale() != locale;
  std::vector<Seen> changes;
  std::vector<std::string> listed;
  for (const vdir::Collection& c : collections) {
    refreshCollection(c, refoldAll, changes);
    listed.push_back(c.identifier);
  }
  Statement known = db_.prepare("SELECT DISTINCT collection FROM card");
  bool stale = false;
  std::set<std::string> wanted(listed.begin(), listed.end());
  while (known.step()) stale = stale || !wanted.count(known.text(0));
  if (changes.empty() && !stale && !refoldAll) return;
  apply(changes, listed, locale);
}

void CardIndex::refreshCollection(const vdir::Collection& collection, bool refoldAll, std::vector<Seen>& changes) {
  std::map<std::string, vdir::FileStat> indexed;
  Statement rows = db_.prepare("SELECT file, device, inode, size, modified FROM card WHERE collection = ?1");
  rows.bind(1, collection.identifier);
  while (rows.step())
    indexed[rows.text(0)] = {static_cast<std::uint64_t>(rows.integer(1)), static_cast<std::uint64_t>(rows.integer(2)),
                             rows.integer(3), rows.integer(4)};
  for (const std::string& name : cardNames(collection.path)) {
    auto known = indexed.find(name);
    std::optional<vdir::FileStat> now = vdir::statItemFile(collection.path, name);
    if (known != indexed.end()) {
      bool same = now && *now == known->second;
      indexed.erase(known);
      if (same && !refoldAll) continue;
    }
    if (!now) continue;
    Seen seen{collection.identifier, name, now, std::nullopt, std::nullopt};
    try {
      if (auto file = vdir::readItemFile(collection.path, name)) {
        seen.stat = vdir::FileStat{file->version.device, file->version.inode, file->version.size,
                                   file->version.modifiedNanoseconds};
        Card card = parseCard(file->content);
        seen.uid = uidOf(card).value_or("");
        seen.text = contacts::searchText(readFields(card), locale_);
      }
    } catch (const std::exception&) {
      // Unreadable or not a card: listed nowhere, rewritten never; its identity is still recorded
      // so it is not read again until it changes.
    }
    changes.push_back(std::move(seen));
  }
  for (const auto& [name, stat] : indexed) changes.push_back({collection.identifier, name, std::nullopt, {}, {}});
}

void CardIndex::apply(const std::vector<Seen>& changes, const std::vector<std::string>& collections,
                      const std::string& locale) {
  db_.transaction([&] {
    // Cards of collections that are no longer listed (account removed, folder gone).
    Statement all = db_.prepare("SELECT seq, collection FROM card");
    std::set<std::string> listed(collections.begin(), collections.end());
    std::vector<std::int64_t> gone;
    while (all.step())
      if (!listed.count(all.text(1))) gone.push_back(all.integer(0));
    for (std::int64_t seq : gone) {
      db_.prepare("DELETE FROM card_search WHERE rowid = ?1").bind(1, seq).run();
      db_.prepare("DELETE FROM card WHERE seq = ?1").bind(1, seq).run();
    }
    for (const Seen& seen : changes) store(seen);
    db_.prepare("INSERT OR REPLACE INTO search_locale(only, locale) VALUES (1, ?1)").bind(1, locale).run();
  });
}

void CardIndex::store(const Seen& seen) {
  Statement existing = db_.prepare("SELECT seq FROM card WHERE collection = ?1 AND file = ?2");
  existing.bind(1, seen.collection).bind(2, seen.file);
  std::optional<std::int64_t> seq;
  if (existing.step()) seq = existing.integer(0);
  if (seq) {
    db_.prepare("DELETE FROM card_search WHERE rowid = ?1").bind(1, *seq).run();
    db_.prepare("DELETE FROM card WHERE seq = ?1").bind(1, *seq).run();
  }
  if (!seen.stat) return;
  std::optional<std::string> identifier;
  if (seen.text) {
    identifier = seen.collection + "/" + seen.file;
    if (usableUid(*seen.uid)) {
      // Two cards with one UID (a copy in another address book): the first keeps the UID, the
      // other is known by its file.
      Statement taken = db_.prepare("SELECT 1 FROM card WHERE identifier = ?1");
      taken.bind(1, *seen.uid);
      if (!taken.step()) identifier = seen.uid;
    }
  }
  Statement insert = db_.prepare(
      "INSERT INTO card(seq, collection, file, device, inode, size, modified, identifier) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (seq) insert.bind(1, *seq);
  else insert.bindNull(1);
  insert.bind(2, seen.collection).bind(3, seen.file);
  insert.bind(4, static_cast<std::int64_t>(seen.stat->device)).bind(5, static_cast<std::int64_t>(seen.stat->inode));
  insert.bind(6, seen.stat->size).bind(7, seen.stat->modifiedNanoseconds).bind(8, identifier);
  insert.run();
  if (!seen.text) return;
  std::int64_t rowid = seq ? *seq : db_.lastInsertRowId();
  db_.prepare("INSERT INTO card_search(rowid, folded, digits) VALUES (?1, ?2, ?3)")
      .bind(1, rowid)
      .bind(2, seen.text->folded)
      .bind(3, seen.text->digits)
      .run();
}

std::optional<std::string> CardIndex::foldedLocale() {
  Statement s = db_.prepare("SELECT locale FROM search_locale");
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void CardIndex::visitRows(Statement& rows, const std::function<bool(const IndexedCard&)>& visit) {
  while (rows.step())
    if (!visit({rows.text(0), rows.text(1), rows.text(2)})) return;
}

std::optional<IndexedCard> CardIndex::find(const std::string& identifier) {
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE identifier = ?1");
  s.bind(1, identifier);
  std::optional<IndexedCard> found;
  visitRows(s, [&](const IndexedCard& card) { return found.emplace(card), false; });
  return found;
}

void CardIndex::each(const std::function<bool(const IndexedCard&)>& visit) {
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE identifier IS NOT NULL ORDER BY collection, file");
  visitRows(s, visit);
}

void CardIndex::candidates(const contacts::ContactStore::SearchHint& hint,
                           const std::function<bool(const IndexedCard&)>& visit) {
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE identifier IS NOT NULL AND seq IN (" +
                            contacts::candidateRowids("card_search", hint) + ") ORDER BY collection, file");
  contacts::bindCandidateQuery(s, hint);
  visitRows(s, visit);
}

}  // namespace corvio::platform::vcard
