#pragma once
// The contacts of the vdir accounts' address books: every direct subfolder of an account's
// contacts root that holds .vcf files is one address book, one vCard per file, shared with khard
// and vdirsyncer. Writes go through the vdir item-file rules (temporary file and rename, refused
// when another program changed the file since this connection read it); a changed card keeps
// every line the change does not touch.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/contacts_store.h"
#include "platform/linux/vcard/card_index.h"
#include "platform/linux/vdir/item_files.h"

namespace corvio::platform::vcard {

class VcardContactStore final : public contacts::ContactStore {
public:
  // The address books of every account, with the index brought up to date. newCards names the
  // address book that adds go to (nullopt: this store takes no adds).
  explicit VcardContactStore(std::optional<std::string> newCards);

  bool hasAddressBooks() const { return !collections_.empty(); }
  bool hasAddressBook(const std::string& collection) const { return collections_.count(collection) != 0; }
  bool holds(const std::string& identifier) { return index_.find(identifier).has_value(); }

  contacts::Contact unifiedContact(const std::string& identifier, const contacts::KeySet& keys) override;
  std::vector<contacts::Contact> contactsWithIdentifier(const std::string& identifier, const contacts::KeySet& keys) override;
  void enumerate(const contacts::KeySet& keys, const std::function<bool(const contacts::Contact&)>& visit) override;
  void enumerateCandidates(const contacts::KeySet& keys, const SearchHint& hint,
                           const std::function<bool(const contacts::Contact&)>& visit) override;
  // Removals, updates and adds in that order, each one file. Every change is checked (the
  // contact exists, the file is the one read) before the first file is written; the files are
  // then written one by one.
  void execute(const contacts::SaveRequest& request) override;

private:
  struct Located {
    const vdir::Collection* collection;
    std::string file;
  };
  std::optional<contacts::Contact> read(const IndexedCard& card, const contacts::KeySet& keys);
  void visitCards(const contacts::KeySet& keys, const std::function<bool(const contacts::Contact&)>& visit,
                  const std::function<void(const std::function<bool(const IndexedCard&)>&)>& rows);
  Located locate(const std::string& identifier);
  vdir::FileVersion versionRead(const std::string& identifier, const vdir::ItemFile& now) const;
  void update(const contacts::MutableContact& contact);
  void remove(const std::string& identifier);
  void add(const contacts::MutableContact& contact);

  std::map<std::string, vdir::Collection> collections_;
  std::optional<std::string> newCards_;
  std::string locale_;
  CardIndex index_;
  // The version of each card file this connection handed out: a save refuses to replace a file
  // that changed since.
  std::map<std::string, vdir::FileVersion> read_;
};

}  // namespace corvio::platform::vcard
