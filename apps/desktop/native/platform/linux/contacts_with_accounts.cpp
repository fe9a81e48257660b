// ContactStore::open(): the local store alone, or, when vdir accounts have address books, one
// store over the local store and those address books. Contacts keep living where they are:
// reads look in both, changes go to the contact's own source, new contacts to the default
// container (the local store unless a platform setting names an address book).
#include "platform/linux/faulty_contact_store.h"
#include "platform/linux/local_contacts_store.h"
#include "platform/linux/vcard/vcard_contact_store.h"
#include "platform/linux/vdir/accounts.h"

namespace corvio::platform::contacts {
namespace {

class UnifiedContactStore final : public ContactStore {
public:
  UnifiedContactStore(std::unique_ptr<ContactStore> local, std::unique_ptr<vcard::VcardContactStore> cards, bool addsToCards)
      : local_(std::move(local)), cards_(std::move(cards)), addsToCards_(addsToCards) {}

  Contact unifiedContact(const std::string& identifier, const KeySet& keys) override {
    return source(identifier).unifiedContact(identifier, keys);
  }

  std::vector<Contact> contactsWithIdentifier(const std::string& identifier, const KeySet& keys) override {
    return source(identifier).contactsWithIdentifier(identifier, keys);
  }

  void enumerate(const KeySet& keys, const std::function<bool(const Contact&)>& visit) override {
    bool going = true;
    auto visitor = [&](const Contact& c) { return going = visit(c); };
    local_->enumerate(keys, visitor);
    if (going) cards_->enumerate(keys, visitor);
  }

  void enumerateCandidates(const KeySet& keys, const SearchHint& hint,
                           const std::function<bool(const Contact&)>& visit) override {
    bool going = true;
    auto visitor = [&](const Contact& c) { return going = visit(c); };
    local_->enumerateCandidates(keys, hint, visitor);
    if (going) cards_->enumerateCandidates(keys, hint, visitor);
  }

  // A request that touches both sources writes the address books first: their checks (the
  // contact exists, the file is the one read) run before any file is written, and the local
  // store's part is one transaction after them.
  void execute(const SaveRequest& request) override {
    SaveRequest local, cards;
    for (const std::string& id : request.removals()) {
      MutableContact removal = removalOf(id);
      (cards_->holds(id) ? cards : local).remove(removal);
    }
    for (const MutableContact& c : request.updates()) (cards_->holds(c.identifier()) ? cards : local).update(c);
    for (const MutableContact& c : request.adds()) (addsToCards_ ? cards : local).add(c);
    if (!empty(cards)) cards_->execute(cards);
    if (!empty(local)) local_->execute(local);
  }

private:
  ContactStore& source(const std::string& identifier) {
    return cards_->holds(identifier) ? static_cast<ContactStore&>(*cards_) : *local_;
  }

  // SaveRequest::remove takes a contact; only its identifier is used.
  static MutableContact removalOf(const std::string& identifier) {
    return MutableContact(Contact(identifier, {}, {}));
  }

  static bool empty(const SaveRequest& r) { return r.adds().empty() && r.updates().empty() && r.removals().empty(); }

  std::unique_ptr<ContactStore> local_;
  std::unique_ptr<vcard::VcardContactStore> cards_;
  bool addsToCards_;
};

bool anyAddressBookRoot() {
  for (const vdir::Account& account : vdir::accounts())
    if (account.contacts) return true;
  return false;
}

std::unique_ptr<ContactStore> openSources() {
  std::unique_ptr<ContactStore> local = openLocalContactStore();
  // Without address books the local store answers alone, at no cost for the accounts.
  if (!anyAddressBookRoot()) return local;
  std::optional<std::string> target = vdir::defaultCollection(vdir::RootKind::contacts);
  auto cards = std::make_unique<vcard::VcardContactStore>(target);
  if (!cards->hasAddressBooks()) return local;
  bool addsToCards = target && cards->hasAddressBook(*target);
  return std::make_unique<UnifiedContactStore>(std::move(local), std::move(cards), addsToCards);
}

}  // namespace

// Injected faults (tests only) wrap the whole store, whichever sources it has.
std::unique_ptr<ContactStore> ContactStore::open() { return withInjectedFaults(openSources()); }

}  // namespace corvio::platform::contacts
