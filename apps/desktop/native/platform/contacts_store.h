#pragma once
// The platform's contacts store: contacts fetched with an explicit key list, enumeration in the
// store's order, and save requests executed atomically.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/native_error.h"

namespace corvio::platform::contacts {

// Domain and codes of the store's errors (the platform's contacts error domain).
inline constexpr const char* kErrorDomain = "CNErrorDomain";
inline constexpr long kRecordDoesNotExist = 200;
inline constexpr long kPropertyNotFetched = 300;  // reading a key the contact was not fetched with

enum class Key {
  Identifier,
  GivenName,
  FamilyName,
  MiddleName,
  Nickname,
  OrganizationName,
  JobTitle,
  DepartmentName,
  PhoneNumbers,
  EmailAddresses,
  PostalAddresses,
  Birthday,
  UrlAddresses,
  Relations,
  Note,
};
using KeySet = std::set<Key>;

// A value with the store's raw label identifier (no label at all is distinct from "").
template <typename T>
struct Labeled {
  std::optional<std::string> label;
  T value;
  bool operator==(const Labeled&) const = default;
};

struct PostalAddress {
  std::string street, city, state, postalCode, country;
  bool operator==(const PostalAddress&) const = default;
};

// Partial date components: a birthday may lack its year.
struct Birthday {
  std::optional<int> year, month, day;
  bool operator==(const Birthday&) const = default;
};

// Every field of a contact. Used whole for new contacts and by the admin program.
struct ContactFields {
  std::string givenName, familyName, middleName, nickname, organizationName, jobTitle, departmentName;
  std::vector<Labeled<std::string>> phoneNumbers, emailAddresses, urlAddresses, relations;
  std::vector<Labeled<PostalAddress>> postalAddresses;
  std::optional<Birthday> birthday;
  std::string note;
};

// A contact as fetched: only the fetched keys are readable. Reading another key raises
// NativeError{kErrorDomain, kPropertyNotFetched}; the store never even loads an unfetched note.
class Contact {
public:
  Contact(std::string identifier, KeySet fetched, ContactFields fields);

  const std::string& identifier() const { return identifier_; }
  const KeySet& fetchedKeys() const { return fetched_; }
  bool isFetched(Key key) const { return key == Key::Identifier || fetched_.count(key) != 0; }

  const std::string& givenName() const;
  const std::string& familyName() const;
  const std::string& middleName() const;
  const std::string& nickname() const;
  const std::string& organizationName() const;
  const std::string& jobTitle() const;
  const std::string& departmentName() const;
  const std::vector<Labeled<std::string>>& phoneNumbers() const;
  const std::vector<Labeled<std::string>>& emailAddresses() const;
  const std::vector<Labeled<std::string>>& urlAddresses() const;
  const std::vector<Labeled<std::string>>& relations() const;
  const std::vector<Labeled<PostalAddress>>& postalAddresses() const;
  const std::optional<Birthday>& birthday() const;
  const std::string& note() const;

private:
  friend class MutableContact;
  void require(Key key) const;
  std::string identifier_;
  KeySet fetched_;
  ContactFields fields_;
};

// A contact to add, update or delete. New contacts get their identifier when created here.
class MutableContact {
public:
  MutableContact();                          // a new, empty contact with every key writable
  explicit MutableContact(const Contact& c);  // a copy of a fetched contact: its keys only

  const std::string& identifier() const { return identifier_; }
  const KeySet& keys() const { return keys_; }
  const ContactFields& fields() const { return fields_; }
  // Fields to change; the key must be one this contact carries.
  ContactFields& edit(Key key);
  // The fetched view of this contact, as the store would return it with the same keys.
  Contact view() const;

private:
  std::string identifier_;
  KeySet keys_;
  ContactFields fields_;
};

// Changes applied together or not at all.
class SaveRequest {
public:
  void add(const MutableContact& contact) { adds_.push_back(contact); }
  void update(const MutableContact& contact) { updates_.push_back(contact); }
  void remove(const MutableContact& contact) { removals_.push_back(contact.identifier()); }

  const std::vector<MutableContact>& adds() const { return adds_; }
  const std::vector<MutableContact>& updates() const { return updates_; }
  const std::vector<std::string>& removals() const { return removals_; }

private:
  std::vector<MutableContact> adds_, updates_;
  std::vector<std::string> removals_;
};

// One connection to the store. Each open() is independent: nothing is cached between connections,
// so a fresh connection sees exactly what is stored.
class ContactStore {
public:
  virtual ~ContactStore() = default;
  static std::unique_ptr<ContactStore> open();

  // The contact with that identifier; raises NativeError{kErrorDomain, kRecordDoesNotExist}.
  virtual Contact unifiedContact(const std::string& identifier, const KeySet& keys) = 0;
  // Contacts with that identifier (none or one).
  virtual std::vector<Contact> contactsWithIdentifier(const std::string& identifier, const KeySet& keys) = 0;
  // Every contact in the store's order until visit answers false.
  virtual void enumerate(const KeySet& keys, const std::function<bool(const Contact&)>& visit) = 0;
  // Like enumerate, but may skip contacts that cannot match: it visits, in store order, at least
  // every contact whose given name, family name, both joined by a space, nickname, organisation,
  // phone numbers or e-mail addresses, folded with text::foldForSearch in hint.locale, contain
  // hint.folded, or whose phone numbers' numeric characters contain hint.digits (when not empty).
  // The store keeps a folded copy for this, so the caller still decides each match itself.
  struct SearchHint {
    std::string locale, folded, digits;
  };
  virtual void enumerateCandidates(const KeySet& keys, const SearchHint& hint,
                                   const std::function<bool(const Contact&)>& visit) = 0;
  // Applies every change of the request in one transaction. An update or removal of a contact that
  // does not exist fails the whole request with kRecordDoesNotExist.
  virtual void execute(const SaveRequest& request) = 0;
};

// The contacts permission status, in the platform's numbering; a newer platform may answer a
// number not named here.
enum class AuthorizationStatus : long { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

// Raises NativeError when the permission source cannot be read.
AuthorizationStatus authorizationStatus();

// Asks for access; completion gets granted, or the error of the request. Called once.
void requestAccess(const std::function<void(bool granted, std::optional<NativeError> error)>& completion);

// Faults the substitute can be told to inject, for tests of the error paths (admin program only).
enum class Fault {
  SaveError,        // execute fails with the given domain and code, nothing written
  ReadBackChanged,  // contacts fetched by identifier come back with a changed given name
  ReadBackMissing,  // contacts fetched by identifier are not found
  RemoveIgnored,    // removals in a save request are silently skipped
};
void setFault(Fault fault, bool on, const std::string& domain = {}, long code = 0);
void clearFaults();

}  // namespace corvio::platform::contacts
