/*
 * Keeps a SQLite index in step with folders of card files and answers lookups from it. A refresh
 * compares each folder, then its files, with the recorded identities and parses what differs, all
 * before any write; the differences then go in as one transaction. The lookups query the tables
 * alone and never touch the files, so they are as current as the last refresh. Card rows and
 * search rows are tied by number only, so code that removes or replaces one has to do the same to
 * the other.
 */
#include "platform/linux/vcard/card_index.h"

#include <algorithm>
#include <ctime>
#include <tuple>
#include <dirent.h>
#include <sys/stat.h>
#include <map>
#include <set>

#include "platform/linux/contact_search_text.h"
#include "platform/linux/vcard/card_fields.h"
#include "platform/linux/vdir/item_files.h"
#include "platform/platform_root.h"

namespace corvio::platform::vcard {
namespace {

using sqlite::Statement;

// card.seq is also the rowid of the card's row in card_search. A NULL identifier marks a file that
// could not be read as a card. The CHECK on search_locale holds that table to one row.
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
CREATE TABLE IF NOT EXISTS folder(
  collection TEXT PRIMARY KEY,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  settled INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS search_locale(
  only INTEGER PRIMARY KEY CHECK (only = 1),
  locale TEXT NOT NULL);
)sql" + contacts::searchTableSchema("card_search");

constexpr std::size_t kMaxUidBytes = 512;

// A UID names the contact when it is short printable text; anything else falls back to the file.
bool usableUid(const std::string& uid) {
  if (uid.empty() || uid.size() > kMaxUidBytes) return false;
  // Read as unsigned: where char is signed, the bytes of UTF-8 text above 0x7F would be negative
  // and fail the test against 0x20.
  for (unsigned char c : uid)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool isCardName(const std::string& name) {
  // The size test comes first, so the subtraction cannot wrap and a file named just ".vcf" is not
  // a card.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".vcf") == 0 && vdir::isItemFileName(name) &&
         !vdir::isTemporaryName(name);
}

std::vector<std::string> cardNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;  // a folder that went away has no cards
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Some file systems do not report a type; DT_UNKNOWN keeps their entries from being dropped.
    if (isCardName(name) && (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) names.push_back(std::move(name));
  }
  ::closedir(dir);
  return names;
}

}  // namespace

struct CardIndex::Folder {
  std::string collection;
  std::int64_t device, inode, modified;
  bool settled;
};

// What one look at a file found. text is set after uid, so a card with text has a uid too, empty
// when the card names none; the reverse does not hold, since reading the fields may fail in
// between.
struct CardIndex::Seen {
  std::string collection, file;
  std::optional<vdir::FileStat> stat;          // nullopt: the file is gone
  std::optional<std::string> uid;              // for readable cards
  std::optional<contacts::SearchText> text;    // nullopt: not a readable card
};

// The schema runs under the default version 1, so an existing index file at that version does not
// pick up a change to kSchema unless a higher version is passed here.
CardIndex::CardIndex() : db_(platformRoot() / "contacts-vdir-index.sqlite", kSchema) {}

void CardIndex::refresh(const std::vector<vdir::Collection>& collections, const std::string& locale) {
  locale_ = locale;
  // A new index has no locale recorded, and nullopt differs from any string, so its first refresh
  // reads everything.
  bool refoldAll = foldedLocale() != locale;
  std::vector<Seen> changes;
  std::vector<Folder> folders;
  std::vector<std::string> listed;
  for (const vdir::Collection& c : collections) {
    if (auto folder = refreshCollection(c, refoldAll, changes)) folders.push_back(*folder);
    listed.push_back(c.identifier);
  }
  // Every indexed collection has its folder recorded, so the folder table says which are known.
  Statement known = db_.prepare("SELECT collection FROM folder");
  bool stale = false;
  std::set<std::string> wanted(listed.begin(), listed.end());
  while (known.step()) stale = stale || !wanted.count(known.text(0));
  // Leaves before the transaction, so a refresh that finds nothing new does not take the write
  // lock.
  if (changes.empty() && folders.empty() && !stale && !refoldAll) return;
  apply(changes, folders, listed, locale);
}

std::optional<CardIndex::Folder> CardIndex::refreshCollection(const vdir::Collection& collection, bool refoldAll,
                                                              std::vector<Seen>& changes) {
  // Taken before the stat, so the folder's modification time is judged against a moment before the
  // listing began, and time spent listing does not count towards settled.
  std::int64_t lookedAt = vdir::lookTime();
  struct stat info {};
  if (::stat(collection.path.c_str(), &info) != 0) return std::nullopt;
  Folder now{collection.identifier, static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, false};
  now.settled = vdir::settledAt(now.modified, lookedAt);
  Statement recorded = db_.prepare("SELECT device, inode, modified, settled FROM folder WHERE collection = ?1");
  recorded.bind(1, collection.identifier);
  bool same = recorded.step() && recorded.integer(0) == now.device && recorded.integer(1) == now.inode &&
              recorded.integer(2) == now.modified;
  // Column 3 is read only when same holds, which means that the step found a row. An unsettled
  // folder is listed again even when its identity matches.
  if (same && recorded.integer(3) != 0 && !refoldAll) return std::nullopt;
  // A folder that matches but is still unsettled is not recorded again, which lets refresh avoid a
  // write. Once it has settled, the flag goes from 0 to 1 and the next refresh can stop at the
  // line above.
  bool recordFolder = !same || (now.settled && recorded.integer(3) == 0) || refoldAll;
  // Starts as every file the index knows here; the loop takes out each name the listing gives, and
  // what remains has left the folder.
  std::map<std::string, vdir::FileStat> indexed;
  Statement rows = db_.prepare("SELECT file, device, inode, size, modified FROM card WHERE collection = ?1");
  rows.bind(1, collection.identifier);
  while (rows.step())
    indexed[rows.text(0)] = {static_cast<std::uint64_t>(rows.integer(1)), static_cast<std::uint64_t>(rows.integer(2)),
                             rows.integer(3), rows.integer(4)};
  for (const std::string& name : cardNames(collection.path)) {
    auto known = indexed.find(name);
    // Within this loop now and same are the file's and hide the folder's; the return after the
    // loop uses the folder's again.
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
        // The file may be replaced between the stat and the read, so the identity recorded is that
        // of the bytes parsed, not the one seen earlier.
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
  return recordFolder ? std::optional(now) : std::nullopt;
}

void CardIndex::apply(const std::vector<Seen>& changes, const std::vector<Folder>& folders,
                      const std::vector<std::string>& collections, const std::string& locale) {
  // Cards, folders and locale commit together: a folder recorded without its cards would be
  // skipped by the next refresh, and its changes missed.
  db_.transaction([&] {
    // Cards of collections that are no longer listed (account removed, folder gone).
    Statement all = db_.prepare("SELECT seq, collection FROM card");
    std::set<std::string> listed(collections.begin(), collections.end());
    // Collected first and deleted afterwards, so that rows are not removed from a table the SELECT
    // is still walking.
    std::vector<std::int64_t> gone;
    while (all.step())
      if (!listed.count(all.text(1))) gone.push_back(all.integer(0));
    for (std::int64_t seq : gone) {
      // Nothing in the card table's schema removes the search row along with it, and SQLite may
      // give a freed seq to a new card, which would then inherit the old text.
      db_.prepare("DELETE FROM card_search WHERE rowid = ?1").bind(1, seq).run();
      db_.prepare("DELETE FROM card WHERE seq = ?1").bind(1, seq).run();
    }
    Statement forget = db_.prepare("SELECT collection FROM folder");
    std::vector<std::string> goneFolders;
    while (forget.step())
      if (!listed.count(forget.text(0))) goneFolders.push_back(forget.text(0));
    for (const std::string& c : goneFolders) db_.prepare("DELETE FROM folder WHERE collection = ?1").bind(1, c).run();
    // Runs after the removals above, so a UID held by a card of a dropped collection is free
    // again. Where several new cards share a UID, their order in changes decides which one gets
    // it.
    for (const Seen& seen : changes) store(seen);
    for (const Folder& f : folders)
      db_.prepare("INSERT OR REPLACE INTO folder(collection, device, inode, modified, settled) VALUES (?1, ?2, ?3, ?4, ?5)")
          .bind(1, f.collection)
          .bind(2, f.device)
          .bind(3, f.inode)
          .bind(4, f.modified)
          .bind(5, f.settled ? 1 : 0)
          .run();
    db_.prepare("INSERT OR REPLACE INTO search_locale(only, locale) VALUES (1, ?1)").bind(1, locale).run();
  });
}

// Replaces whatever the index holds for one file. A file that is gone ends with no rows, an
// unreadable one with a card row without identifier, a readable one with a card row and a search
// row.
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
    // The fallback name, for example "home/a.vcf" for file "a.vcf" in collection "home".
    identifier = seen.collection + "/" + seen.file;
    if (usableUid(*seen.uid)) {
      // Two cards with one UID (a copy in another address book): the first keeps the UID, the
      // other is known by its file.
      Statement taken = db_.prepare("SELECT 1 FROM card WHERE identifier = ?1");
      // The file's own old row is already deleted, so a changed card does not find itself here and
      // lose its UID.
      taken.bind(1, *seen.uid);
      if (!taken.step()) identifier = seen.uid;
    }
  }
  Statement insert = db_.prepare(
      "INSERT INTO card(seq, collection, file, device, inode, size, modified, identifier) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // A known file keeps its number; for a new one, NULL in an INTEGER PRIMARY KEY makes SQLite
  // choose it.
  if (seq) insert.bind(1, *seq);
  else insert.bindNull(1);
  insert.bind(2, seen.collection).bind(3, seen.file);
  insert.bind(4, static_cast<std::int64_t>(seen.stat->device)).bind(5, static_cast<std::int64_t>(seen.stat->inode));
  insert.bind(6, seen.stat->size).bind(7, seen.stat->modifiedNanoseconds).bind(8, identifier);
  insert.run();
  if (!seen.text) return;
  // Has to be read before the insert into card_search, which is an insert of its own on the same
  // connection.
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

// Callers must select collection, file and identifier in this order and leave out NULL
// identifiers.
void CardIndex::visitRows(Statement& rows, const std::function<bool(const IndexedCard&)>& visit) {
  while (rows.step())
    if (!visit({rows.text(0), rows.text(1), rows.text(2)})) return;
}

std::optional<IndexedCard> CardIndex::find(const std::string& identifier) {
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE identifier = ?1");
  s.bind(1, identifier);
  std::optional<IndexedCard> found;
  // The comma expression stores the card and answers false, which ends the visit at the first row.
  visitRows(s, [&](const IndexedCard& card) { return found.emplace(card), false; });
  return found;
}

void CardIndex::each(const std::function<bool(const IndexedCard&)>& visit) {
  // visit runs while this statement is still open, unlike in candidates, which reads all its rows
  // before the first call.
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE identifier IS NOT NULL ORDER BY collection, file");
  visitRows(s, visit);
}

void CardIndex::candidates(const contacts::ContactStore::SearchHint& hint,
                           const std::function<bool(const IndexedCard&)>& visit) {
  // Looked up by rowid and put in order here: ordering in SQL would walk the whole table.
  Statement s = db_.prepare("SELECT collection, file, identifier FROM card WHERE seq IN (" +
                            contacts::candidateRowids("card_search", hint) + ") AND identifier IS NOT NULL");
  // Fills the parameters inside the text from candidateRowids, so it needs the same hint; the
  // query has no others.
  contacts::bindCandidateQuery(s, hint);
  std::vector<IndexedCard> found;
  visitRows(s, [&](const IndexedCard& card) {
    found.push_back(card);
    return true;
  });
  // std::string compares bytes, as SQLite's default collation does, so this gives the same order
  // as ORDER BY in each.
  std::sort(found.begin(), found.end(), [](const IndexedCard& a, const IndexedCard& b) {
    return std::tie(a.collection, a.file) < std::tie(b.collection, b.file);
  });
  for (const IndexedCard& card : found)
    if (!visit(card)) return;
}

}  // namespace corvio::platform::vcard
