/*
 * Runs the contact tools: it checks access, opens the store, then searches, reads or writes. A
 * create or update edits a mutable contact, builds the row it expects, executes one save request
 * and fetches the contact again to compare. The notes flag is determined once per request and
 * passed down, so fetch keys and rows agree.
 */
#include "apple-apps/PimHelper/contact_tool.h"

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/contact_rows.h"
#include "apple-apps/PimHelper/contact_search.h"
#include "apple-apps/PimHelper/permissions.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/privacy.h"

namespace corvio::pim {
namespace {

using namespace platform::contacts;

constexpr std::int64_t kAuthorized = 3;
constexpr std::int64_t kLimited = 4;

void requireContactsAccess() {
  std::int64_t status = platform::privacy::status(platform::privacy::service::kContacts);
  // Limited access passes as well, so a search or lookup may see only some of the user's contacts.
  if (status != kAuthorized && status != kLimited) {
    protocol::reject("apple_apps_permission_required",
                     "Grant Corvio Contacts access in macOS settings; Tarnwick permissions do not transfer.");
  }
}

// Each element of a present array of objects becomes a labelled value; other types are ignored.
std::optional<std::vector<Labeled<std::string>>> labeledArgument(const json::Value& arguments, const char* key,
                                                                 const char* valueKey) {
  const json::Value* list = json::member(arguments, key);
  // A missing list leaves the stored values alone, and so does an array with even one element that
  // is not an object.
  if (!list || !list->is_array()) return std::nullopt;
  for (const auto& element : *list)
    if (!element.is_object()) return std::nullopt;
  // An empty array reaches this point and replaces the stored values with none. A blank or missing
  // value inside an object rejects the request.
  std::vector<Labeled<std::string>> values;
  for (const auto& element : *list) values.push_back({json::stringMember(element, "label"), required(element, valueKey)});
  return values;
}

// Ties a request key to the field it sets and the store key it is edited under, so applyArguments
// can treat the text arguments in one loop.
struct TextArgument {
  const char* key;
  std::string ContactFields::*field;
  Key storeKey;
};

constexpr TextArgument kTextArguments[] = {
  {"given_name", &ContactFields::givenName, Key::GivenName},
  {"family_name", &ContactFields::familyName, Key::FamilyName},
  {"organization_name", &ContactFields::organizationName, Key::OrganizationName},
  {"job_title", &ContactFields::jobTitle, Key::JobTitle},
  {"note", &ContactFields::note, Key::Note},
};

// Applies every argument before anything is saved, so a bad element fails the whole request.
void applyArguments(MutableContact& contact, const json::Value& arguments) {
  // A missing or non-string argument leaves its field alone, while an empty string is applied and
  // clears it.
  for (const TextArgument& a : kTextArguments)
    if (auto text = json::stringMember(arguments, a.key)) contact.edit(a.storeKey).*a.field = *text;
  // The given list replaces the stored one entirely, so adding a number means sending the existing
  // numbers too.
  if (auto phones = labeledArgument(arguments, "phone_numbers", "number"))
    contact.edit(Key::PhoneNumbers).phoneNumbers = std::move(*phones);
  if (auto emails = labeledArgument(arguments, "email_addresses", "email"))
    contact.edit(Key::EmailAddresses).emailAddresses = std::move(*emails);
}

json::Value readBack(const std::string& identifier, const json::Value& expected, bool notes, std::vector<std::string> ignoring) {
  // A newly opened store is asked, so the comparison rests on a fresh fetch and not on the contact
  // that was just edited.
  Contact fresh = ContactStore::open()->unifiedContact(identifier, contactKeys(notes));
  json::Value actual = contactRow(fresh, notes);
  ignoring.push_back("id");
  assertVerified(expected, actual, ignoring);
  return result(actual, true);
}

json::Value deleteContact(MutableContact& contact) {
  SaveRequest request;
  request.remove(contact);
  protocol::markDispatched();
  ContactStore::open()->execute(request);
  // The lookup returns a list, so a deleted contact shows as an empty result. Asking for the
  // identifier alone is enough to test presence.
  if (!ContactStore::open()->contactsWithIdentifier(contact.identifier(), {Key::Identifier}).empty())
    protocol::reject("apple_apps_verification_failed", "The deleted contact is still present.");
  return result(json::Value{{"deleted", true}, {"contact_id", contact.identifier()}}, true);
}

json::Value write(const json::Value& arguments, const std::string& tool, bool notes, ContactStore& store) {
  bool create = tool == "contacts_create";
  std::optional<MutableContact> existing;
  if (!create) existing.emplace(store.unifiedContact(required(arguments, "contact_id"), contactKeys(notes)));
  // Applies to deletes too, and runs before any edit or save, which is what lets the message say
  // that nothing was modified.
  if (json::member(arguments, "note") && !notes) {
    protocol::reject("apple_apps_entitlement_required",
                     "Contact notes require Corvio's Apple-approved com.apple.developer.contacts.notes entitlement. "
                     "No contact was modified.");
  }
  // The copy must be independent of existing, whose view supplies the before row after contact has
  // been edited.
  MutableContact contact = create ? MutableContact() : *existing;
  if (tool == "contacts_delete") return deleteContact(contact);
  applyArguments(contact, arguments);
  SaveRequest request;
  if (create) request.add(contact);
  else request.update(contact);
  // A create has no earlier row, so a null value stands in for it when the unchanged keys are
  // worked out.
  const json::Value before = create ? json::Value() : contactRow(existing->view(), notes);
  json::Value expected = contactRow(contact.view(), notes);
  protocol::markDispatched();
  store.execute(request);
  return readBack(contact.identifier(), expected, notes, unchangedKeys(before, expected));
}

}  // namespace

json::Value contactTool(const json::Value& arguments, const std::string& tool) {
  requireContactsAccess();
  bool notes = hasContactsNoteEntitlement();
  std::unique_ptr<ContactStore> store = ContactStore::open();
  if (tool == "contacts_search") return result(searchContacts(*store, arguments, notes));
  // Unknown names must stop here, because write treats any name other than contacts_create and
  // contacts_delete as an update.
  if (tool != "contacts_create" && tool != "contacts_get_details" && tool != "contacts_update" && tool != "contacts_delete")
    protocol::reject("apple_apps_unsupported", "Unknown Contacts operation.");
  if (tool == "contacts_get_details")
    return result(contactRow(store->unifiedContact(required(arguments, "contact_id"), contactKeys(notes)), notes));
  return write(arguments, tool, notes, *store);
}

}  // namespace corvio::pim
