/*
 * Serves contacts from vCard files by combining an index, which says which file holds an
 * identifier, with a fresh read of that file for the content. The constructor lists the address
 * books and refreshes the index; lookups and searches then go from index row to file, and a card
 * that has vanished or become unreadable in between is left out. Each successful read records the
 * file's version, and updates and removals hand that version to the file layer so that a file
 * changed since is not overwritten.
 */
#include "platform/linux/vcard/vcard_contact_store.h"

#include <cctype>

#include "platform/linux/vcard/card_fields.h"
#include "platform/native_error.h"
#include "platform/text_folding.h"

namespace corvio::platform::vcard {
namespace {

using namespace contacts;

[[noreturn]] void notFound() { throw NativeError(contacts::kErrorDomain, kRecordDoesNotExist, "contact not found"); }

// File names of new cards come from the generated identifier's letters, digits and hyphens only,
// so no name can leave the folder or trouble a server that gets it as a path.
std::string fileNameFor(const std::string& identifier) {
  // An identifier such as "1F-2:X" gives "1F-2"; without a colon, find returns npos and the whole
  // identifier is used.
  std::string name;
  for (char c : identifier.substr(0, identifier.find(':')))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') name += c;
  return vdir::generatedFileName(name, ".vcf");
}

// Reading skips a card that cannot be parsed, but a save has to report it, so the parse error
// becomes a NativeError here.
Card parseForWriting(const vdir::ItemFile& file) {
  try {
    return parseCard(file.content);
  } catch (const ParseError& error) {
    throw NativeError(vdir::kErrorDomain, vdir::kUnusableFile, std::string("not a readable card: ") + error.what());
  }
}

}  // namespace

VcardContactStore::VcardContactStore(std::optional<std::string> newCards)
    : newCards_(std::move(newCards)), locale_(text::currentLocale()) {
  std::vector<vdir::Collection> listed;
  for (const vdir::Account& account : vdir::accounts())
    for (vdir::Collection& c : vdir::collections(account, vdir::RootKind::contacts)) listed.push_back(c);
  for (const vdir::Collection& c : listed) collections_.emplace(c.identifier, c);
  index_.refresh(listed, locale_);
}

// Returns nothing when the file no longer matches what the index promised. The version is recorded
// only after the card has parsed and its UID has matched, and a later read replaces it, so a save
// is checked against the latest content handed out.
std::optional<Contact> VcardContactStore::read(const IndexedCard& indexed, const KeySet& keys) {
  auto collection = collections_.find(indexed.collection);
  if (collection == collections_.end()) return std::nullopt;
  try {
    auto file = vdir::readItemFile(collection->second.path, indexed.file);
    if (!file) return std::nullopt;  // removed since the index looked
    Card card = parseCard(file->content);
    // A card that now names another UID is no longer the contact asked for.
    bool knownByFile = indexed.identifier == indexed.collection + "/" + indexed.file;
    // A card whose UID is taken is identified as collection/file, for example "work/copy.vcf" if
    // the collection's identifier is "work". Its UID differs from that by design, so the
    // comparison is skipped.
    if (!knownByFile && uidOf(card) != indexed.identifier) return std::nullopt;
    read_[indexed.identifier] = file->version;
    return Contact(indexed.identifier, keys, readFields(card));
  } catch (const ParseError&) {
    return std::nullopt;  // changed into something unreadable since the index looked
  }
}

Contact VcardContactStore::unifiedContact(const std::string& identifier, const KeySet& keys) {
  auto found = contactsWithIdentifier(identifier, keys);
  if (found.empty()) notFound();
  return std::move(found.front());
}

std::vector<Contact> VcardContactStore::contactsWithIdentifier(const std::string& identifier, const KeySet& keys) {
  std::vector<Contact> result;
  if (auto card = index_.find(identifier))
    if (auto contact = read(*card, keys)) result.push_back(std::move(*contact));
  return result;
}

// rows is a function that feeds index rows to the callback it is given, which lets the full
// listing and the search share this loop. A card that can't be read is passed over, while visit
// returning false ends the whole run.
void VcardContactStore::visitCards(const KeySet& keys, const std::function<bool(const Contact&)>& visit,
                                   const std::function<void(const std::function<bool(const IndexedCard&)>&)>& rows) {
  // The rows are collected first: reading a card may not run while the index query is open.
  std::vector<IndexedCard> cards;
  rows([&](const IndexedCard& card) {
    cards.push_back(card);
    return true;
  });
  for (const IndexedCard& card : cards)
    if (auto contact = read(card, keys); contact && !visit(*contact)) return;
}

void VcardContactStore::enumerate(const KeySet& keys, const std::function<bool(const Contact&)>& visit) {
  visitCards(keys, visit, [&](const auto& row) { index_.each(row); });
}

void VcardContactStore::enumerateCandidates(const KeySet& keys, const SearchHint& hint,
                                            const std::function<bool(const Contact&)>& visit) {
  // The index is refreshed for one locale at a time. A search in another locale refreshes it and
  // remembers the new one, so further searches with the same hint skip this step.
  if (hint.locale != locale_) {
    locale_ = hint.locale;
    std::vector<vdir::Collection> listed;
    for (const auto& [id, c] : collections_) listed.push_back(c);
    index_.refresh(listed, locale_);
  }
  visitCards(keys, visit, [&](const auto& row) { index_.candidates(hint, row); });
}

// Asks the index only, so the file itself may already be gone and callers check for that. The
// returned pointer stays valid because collections_ is filled in the constructor and not changed
// afterwards.
VcardContactStore::Located VcardContactStore::locate(const std::string& identifier) {
  auto card = index_.find(identifier);
  if (!card) notFound();
  auto collection = collections_.find(card->collection);
  if (collection == collections_.end()) notFound();
  return {&collection->second, card->file};
}

// Without an earlier read through this store, the present version counts as the expected one, so
// the change check passes.
vdir::FileVersion VcardContactStore::versionRead(const std::string& identifier, const vdir::ItemFile& now) const {
  auto it = read_.find(identifier);
  return it == read_.end() ? now.version : it->second;
}

void VcardContactStore::execute(const SaveRequest& request) {
  // The results are dropped on purpose: this pass exists to throw for an unknown contact before
  // any file is touched.
  for (const std::string& id : request.removals()) locate(id);
  for (const MutableContact& c : request.updates()) locate(c.identifier());
  // add relies on this check when it dereferences newCards_ and looks the collection up.
  if (!request.adds().empty() && (!newCards_ || !collections_.count(*newCards_)))
    throw NativeError(vdir::kErrorDomain, vdir::kNoSuchAccount, "no address book takes new contacts");
  for (const std::string& id : request.removals()) remove(id);
  for (const MutableContact& c : request.updates()) update(c);
  for (const MutableContact& c : request.adds()) add(c);
}

void VcardContactStore::update(const MutableContact& contact) {
  Located at = locate(contact.identifier());
  auto file = vdir::readItemFile(at.collection->path, at.file);
  if (!file) notFound();
  // Compared before parsing, so a file changed by another program is reported as changed even if
  // it is now unreadable.
  vdir::FileVersion expected = versionRead(contact.identifier(), *file);
  if (!(expected == file->version))
    throw NativeError(vdir::kErrorDomain, vdir::kChangedByAnotherProgram, "the card changed since it was read");
  Card card = parseForWriting(*file);
  // Only the fields that differ from the card as it is now are written; the rest stays as read.
  if (!applyFields(card, contact.keys(), contact.fields(), revisionNow(card.version()))) return;
  // The expected version goes along to the replacing call as well, and the version it returns is
  // stored so that a second save through this store is not refused because of the first.
  read_[contact.identifier()] = vdir::replaceItemFile(at.collection->path, at.file, expected, serializeCard(card));
}

void VcardContactStore::remove(const std::string& identifier) {
  Located at = locate(identifier);
  auto file = vdir::readItemFile(at.collection->path, at.file);
  if (!file) notFound();
  // The card is not parsed here, so one with broken content can still be removed.
  vdir::removeItemFile(at.collection->path, at.file, versionRead(identifier, *file));
  // Forgetting the version keeps a later card with the same identifier from being compared with
  // the deleted file.
  read_.erase(identifier);
}

void VcardContactStore::add(const MutableContact& contact) {
  const vdir::Collection& collection = collections_.at(*newCards_);
  // New cards are written as version 3.0, with the revision time in that version's form.
  Card card = newCard(contact.identifier(), contact.fields(), revisionNow("3.0"));
  // Recording the version at creation lets the new contact be updated or removed through this
  // store without reading it first.
  read_[contact.identifier()] = vdir::createItemFile(collection.path, fileNameFor(contact.identifier()), serializeCard(card));
}

}  // namespace corvio::platform::vcard
