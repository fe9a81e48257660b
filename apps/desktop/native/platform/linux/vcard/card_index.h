#pragma once
// The index of the vCard address books, kept in the platform root: per card file its identity
// (device, inode, size, modification time), the contact identifier it answers to, and its folded
// search text. Opening a store brings it up to date by looking at every file's identity and
// reading only the files that are new or changed, so a search over a large address book parses
// only the cards that can match. A folder whose own identity has not changed since a settled
// look is not listed again: vdir programs write items by rename, which changes the folder. Nothing read back after a write comes from here: the store reads
// the card file itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/contacts_store.h"
#include "platform/linux/sqlite_database.h"
#include "platform/linux/vdir/accounts.h"

namespace corvio::platform::vcard {

struct IndexedCard {
  std::string collection;  // collection identifier
  std::string file;        // the item's file name in that collection's folder
  std::string identifier;  // the contact's identifier
};

class CardIndex {
public:
  CardIndex();

  // Makes the index match the files of these collections now, folded in locale.
  void refresh(const std::vector<vdir::Collection>& collections, const std::string& locale);
  // The card answering to that contact identifier.
  std::optional<IndexedCard> find(const std::string& identifier);
  // Every readable card, by collection and file name, until visit answers false.
  void each(const std::function<bool(const IndexedCard&)>& visit);
  // The cards whose folded text may match the hint, in the same order.
  void candidates(const contacts::ContactStore::SearchHint& hint, const std::function<bool(const IndexedCard&)>& visit);

private:
  struct Seen;
  struct Folder;
  // Adds the cards that changed; answers the folder's identity to record, when it should be.
  std::optional<Folder> refreshCollection(const vdir::Collection& collection, bool refoldAll, std::vector<Seen>& changes);
  void apply(const std::vector<Seen>& changes, const std::vector<Folder>& folders,
             const std::vector<std::string>& collections, const std::string& locale);
  void store(const Seen& seen);
  std::optional<std::string> foldedLocale();
  void visitRows(sqlite::Statement& rows, const std::function<bool(const IndexedCard&)>& visit);

  sqlite::Database db_;
  std::string locale_;
};

}  // namespace corvio::platform::vcard
