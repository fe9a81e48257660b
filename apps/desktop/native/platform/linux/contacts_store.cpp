// Contacts store substitute: SQLite in the platform root, its own database as on the platform.
#include "platform/contacts_store.h"

#include <map>
#include <random>
#include <sqlite3.h>

#include "platform/linux/contact_search_text.h"
#include "platform/linux/local_contacts_store.h"
#include "platform/linux/sqlite_database.h"
#include "platform/native_error.h"
#include "platform/platform_root.h"
#include "platform/privacy.h"
#include "platform/text_folding.h"

namespace corvio::platform::contacts {
namespace {

using sqlite::Database;
using sqlite::ReadSnapshot;
using sqlite::Statement;

// Labelled lists share one table; the kind says which list a row belongs to.
enum Kind { kPhone = 0, kEmail = 1, kUrl = 2, kRelation = 3, kPostal = 4 };

// Runs at each opening of the database, hence IF NOT EXISTS throughout. seq is SQLite's row id
// under another name, and contact_search uses the same number as its rowid. The kind numbers are
// stored in contact_value, so changing the enum would give existing rows another meaning. The
// CHECK keeps contact_search_locale to a single row.
const std::string kSchema = R"sql(
CREATE TABLE IF NOT EXISTS contact(
  seq INTEGER PRIMARY KEY,
  identifier TEXT NOT NULL UNIQUE,
  given_name TEXT NOT NULL DEFAULT '',
  family_name TEXT NOT NULL DEFAULT '',
  middle_name TEXT NOT NULL DEFAULT '',
  nickname TEXT NOT NULL DEFAULT '',
  organization_name TEXT NOT NULL DEFAULT '',
  job_title TEXT NOT NULL DEFAULT '',
  department_name TEXT NOT NULL DEFAULT '',
  has_birthday INTEGER NOT NULL DEFAULT 0,
  birthday_year INTEGER,
  birthday_month INTEGER,
  birthday_day INTEGER,
  note TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS contact_value(
  contact_seq INTEGER NOT NULL REFERENCES contact(seq) ON DELETE CASCADE,
  kind INTEGER NOT NULL,
  position INTEGER NOT NULL,
  label TEXT,
  value TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  postal_code TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(contact_seq, kind, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS contact_search_locale(
  only INTEGER PRIMARY KEY CHECK (only = 1),
  locale TEXT NOT NULL);
)sql" + searchTableSchema("contact_search");

// Ties a key to its column and its field, so reading, writing, comparing and clearing can run over
// one table. The name is pasted into SQL text, so it has to be a fixed column name and never
// outside input.
struct Column {
  Key key;
  const char* name;
  std::string ContactFields::*field;
};

// contactColumns and readContactRow both walk this table in order, and that shared order is what
// matches result columns to fields.
constexpr Column kTextColumns[] = {
  {Key::GivenName, "given_name", &ContactFields::givenName},
  {Key::FamilyName, "family_name", &ContactFields::familyName},
  {Key::MiddleName, "middle_name", &ContactFields::middleName},
  {Key::Nickname, "nickname", &ContactFields::nickname},
  {Key::OrganizationName, "organization_name", &ContactFields::organizationName},
  {Key::JobTitle, "job_title", &ContactFields::jobTitle},
  {Key::DepartmentName, "department_name", &ContactFields::departmentName},
  {Key::Note, "note", &ContactFields::note},
};

// The lists whose values are plain strings. Postal addresses have several parts and are handled
// separately wherever these are looped over.
struct ListKind {
  Key key;
  Kind kind;
  std::vector<Labeled<std::string>> ContactFields::*list;
};

constexpr ListKind kTextLists[] = {
  {Key::PhoneNumbers, kPhone, &ContactFields::phoneNumbers},
  {Key::EmailAddresses, kEmail, &ContactFields::emailAddresses},
  {Key::UrlAddresses, kUrl, &ContactFields::urlAddresses},
  {Key::Relations, kRelation, &ContactFields::relations},
};

std::string newIdentifier() {
  std::random_device random;
  std::uniform_int_distribution<int> nibble(0, 15);
  static const char hex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    // Hyphens go in before digits 8, 12, 16 and 20, which gives groups of 8, 4, 4, 4 and 12
    // digits.
    if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
    id.push_back(hex[nibble(random)]);
  }
  return id + ":ABPerson";
}

// Column list of the contact query: only fetched keys are ever read from the database.
std::string contactColumns(const KeySet& keys) {
  // Columns 0 and 1 are fixed and the requested ones follow from 2. For FamilyName and Birthday
  // the list is seq, identifier, family_name and the four birthday columns, so readContactRow
  // takes the family name from 2, the birthday flag from 3 and the year from 4.
  std::string columns = "seq, identifier";
  for (const Column& c : kTextColumns)
    if (keys.count(c.key)) columns += std::string(", ") + c.name;
  if (keys.count(Key::Birthday)) columns += ", has_birthday, birthday_year, birthday_month, birthday_day";
  return columns;
}

std::string valueKinds(const KeySet& keys) {
  // Phone numbers and postal addresses give "0,4". With no list key the text is empty, and fetch
  // then skips the second query altogether.
  std::string kinds;
  for (const ListKind& l : kTextLists)
    if (keys.count(l.key)) kinds += (kinds.empty() ? "" : ",") + std::to_string(l.kind);
  if (keys.count(Key::PostalAddresses)) kinds += (kinds.empty() ? "" : ",") + std::to_string(kPostal);
  return kinds;
}

// Widens a birthday part to the integer type that is bound; a missing part stays missing and is
// stored as NULL.
std::optional<std::int64_t> component(std::optional<int> value) {
  return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

struct Row {
  std::int64_t seq;
  std::string identifier;
  ContactFields fields;
};

Row readContactRow(Statement& s, const KeySet& keys) {
  Row row{s.integer(0), s.text(1), {}};
  // Advances only for keys that were fetched, in step with contactColumns. Fields that were not
  // fetched keep their empty defaults.
  int column = 2;
  for (const Column& c : kTextColumns)
    if (keys.count(c.key)) row.fields.*c.field = s.text(column++);
  if (keys.count(Key::Birthday)) {
    // The flag tells a contact without a birthday from one whose birthday has missing parts, which
    // NULL columns alone could not. A birthday without a year comes back with just month and day
    // set.
    if (s.integer(column) != 0) {
      Birthday b;
      if (!s.isNull(column + 1)) b.year = static_cast<int>(s.integer(column + 1));
      if (!s.isNull(column + 2)) b.month = static_cast<int>(s.integer(column + 2));
      if (!s.isNull(column + 3)) b.day = static_cast<int>(s.integer(column + 3));
      row.fields.birthday = b;
    }
  }
  return row;
}

// Appends one contact_value row (columns: kind, label, value, city, state, postal_code, country).
void appendValue(ContactFields& fields, Statement& s) {
  std::optional<std::string> label;
  // NULL means no label, which is kept apart from a label that is an empty string.
  if (!s.isNull(1)) label = s.text(1);
  auto kind = static_cast<Kind>(s.integer(0));
  if (kind == kPostal) {
    // The street of a postal address is held in the general value column, as writePostal puts it
    // there.
    fields.postalAddresses.push_back({label, {s.text(2), s.text(3), s.text(4), s.text(5), s.text(6)}});
    return;
  }
  for (const ListKind& l : kTextLists)
    if (l.kind == kind) (fields.*l.list).push_back({label, s.text(2)});
}

class SqliteContactStore final : public ContactStore {
public:
  SqliteContactStore() : db_(platformRoot() / "contacts.sqlite", kSchema) {}

  Contact unifiedContact(const std::string& identifier, const KeySet& keys) override {
    // Goes through contactsWithIdentifier so that the contact is also noted in read_ for a later
    // save.
    auto found = contactsWithIdentifier(identifier, keys);
    if (found.empty()) throw NativeError(kErrorDomain, kRecordDoesNotExist, "contact not found");
    return std::move(found.front());
  }

  std::vector<Contact> contactsWithIdentifier(const std::string& identifier, const KeySet& keys) override {
    std::vector<Contact> result;
    fetch("WHERE identifier = ?1", [&](Statement& s) { s.bind(1, identifier); }, keys, [&](const Contact& c) {
      result.push_back(c);
      return true;
    });
    // A newer read replaces the older note, so changes are measured from the latest copy handed
    // out. Contacts from enumerate are not noted; saving one of those without such a read writes
    // all the keys it carries.
    for (const Contact& c : result) read_.insert_or_assign(c.identifier(), MutableContact(c));
    return result;
  }

  void enumerate(const KeySet& keys, const std::function<bool(const Contact&)>& visit) override {
    fetch("", nullptr, keys, visit);
  }

  void enumerateCandidates(const KeySet& keys, const SearchHint& hint,
                           const std::function<bool(const Contact&)>& visit) override {
    // Stored text and search text compare only when folded in the same locale. This comes before
    // fetch because it may have to write, and fetch opens a read snapshot.
    refoldFor(hint.locale);
    // The condition goes into both queries of fetch. Its numbered parameters let the same binder
    // serve each of them.
    std::string where = "WHERE seq IN (" + candidateRowids("contact_search", hint) + ")";
    auto bind = [&](Statement& s) { bindCandidateQuery(s, hint); };
    fetch(where, bind, keys, visit);
  }

  void execute(const SaveRequest& request) override {
    // The whole request is one transaction, and a contact that is missing makes it fail as a
    // whole. Removals go first, so an update of a contact removed in the same request ends as not
    // found.
    db_.transaction([&] {
      for (const std::string& id : request.removals()) removeContact(id);
      std::string locale = text::currentLocale();
      // writeContact folds just the contact it writes. Without bringing the others to this locale
      // first, the table would hold copies folded in two locales under one recorded name.
      if (foldedLocale() != locale) refoldAll(locale);
      for (const MutableContact& c : request.updates()) writeContact(requireSeq(c.identifier()), c, locale, readAs(c));
      // A new contact has nothing to be compared with, so the null pointer makes writeContact
      // store every key it carries.
      for (const MutableContact& c : request.adds()) writeContact(insertContact(c.identifier()), c, locale, nullptr);
    });
    // The notes are dropped once the transaction has succeeded. After a failure they remain, and a
    // repeated request is compared with the same values.
    for (const MutableContact& c : request.updates()) read_.erase(c.identifier());
    for (const std::string& id : request.removals()) read_.erase(id);
  }

private:
  using Binder = std::function<void(Statement&)>;

  // where may use parameters ?1 to ?3, which bind sets on each statement that uses them.
  void fetch(const std::string& where, const Binder& bind, const KeySet& keys,
             const std::function<bool(const Contact&)>& visit) {
    ReadSnapshot snapshot(db_);
    Statement contacts = db_.prepare("SELECT " + contactColumns(keys) + " FROM contact " + where + " ORDER BY seq");
    if (bind) bind(contacts);
    // The labelled values are asked for at the first contact found: a search that finds nobody,
    // the commonest kind, then prepares and runs its candidate query once instead of twice.
    std::optional<Statement> values;
    bool valuesAsked = false;
    bool valuePending = false;
    while (contacts.step()) {
      if (!valuesAsked) {
        valuesAsked = true;
        prepareValues(values, where, bind, keys);
        valuePending = values && values->step();
      }
      Row row = readContactRow(contacts, keys);
      while (valuePending && values->integer(7) < row.seq) valuePending = values->step();
      while (valuePending && values->integer(7) == row.seq) {
        appendValue(row.fields, *values);
        valuePending = values->step();
      }
      if (!visit(Contact(row.identifier, keys, std::move(row.fields)))) return;
    }
  }

  // The query for the labelled values of the contacts that where selects, in the contacts'
  // order; none when keys asks for no labelled value.
  void prepareValues(std::optional<Statement>& values, const std::string& where, const Binder& bind, const KeySet& keys) {
    std::string kinds = valueKinds(keys);
    if (kinds.empty()) return;
    std::string join = where.empty() ? "" : " WHERE contact_seq IN (SELECT seq FROM contact " + where + ")";
    std::string filter = (join.empty() ? " WHERE " : " AND ") + std::string("kind IN (") + kinds + ")";
    values.emplace(db_.prepare("SELECT kind, label, value, city, state, postal_code, country, contact_seq FROM contact_value" +
                               join + filter + " ORDER BY contact_seq, kind, position"));
    if (bind) bind(*values);
  }

  // The folded copy of one contact, from what is stored now.
  void refold(std::int64_t seq, const std::string& locale) {
    // Has to contain each field that searchText folds, since a key left out would come back empty
    // and drop out of the search.
    static const KeySet searched = {Key::GivenName, Key::FamilyName, Key::Nickname, Key::OrganizationName,
                                    Key::PhoneNumbers, Key::EmailAddresses};
    std::optional<Contact> contact;
    // Returns false after the first contact, as seq matches one row at most. Inside a write
    // transaction this read sees what has just been written.
    fetch("WHERE seq = ?1", [&](Statement& s) { s.bind(1, seq); }, searched,
          [&](const Contact& c) { return contact.emplace(c), false; });
    // The old copy goes before the new one is inserted under the same rowid. It goes even when the
    // contact no longer exists, which leaves no stale search row.
    forgetFolded(seq);
    if (!contact) return;
    // The mutable copy gives access to the fields as a whole, without the fetched check of the
    // getters on Contact.
    SearchText text = searchText(MutableContact(*contact).fields(), locale);
    Statement s = db_.prepare("INSERT INTO contact_search(rowid, folded, digits) VALUES (?1, ?2, ?3)");
    s.bind(1, seq);
    s.bind(2, text.folded);
    s.bind(3, text.digits);
    s.run();
  }

  void forgetFolded(std::int64_t seq) {
    Statement s = db_.prepare("DELETE FROM contact_search WHERE rowid = ?1");
    s.bind(1, seq);
    s.run();
  }

  std::optional<std::string> foldedLocale() {
    Statement s = db_.prepare("SELECT locale FROM contact_search_locale");
    // A new database has no locale recorded, and an empty optional equals no locale, so the first
    // search or write records one.
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }

  // Every folded copy is made in one locale, recorded beside them. A write or a search in another
  // locale folds them all again first, inside a write transaction (the caller's, when it has one).
  void refoldAll(const std::string& locale) {
    // The numbers are collected first, so the query over contact has finished before refold starts
    // writing.
    std::vector<std::int64_t> seqs;
    Statement all = db_.prepare("SELECT seq FROM contact");
    while (all.step()) seqs.push_back(all.integer(0));
    for (std::int64_t seq : seqs) refold(seq, locale);
    // The fixed key 1 makes this replace the single row. It shares the transaction with the new
    // copies, so the recorded locale and the folded texts change together.
    Statement s = db_.prepare("INSERT OR REPLACE INTO contact_search_locale(only, locale) VALUES (1, ?1)");
    s.bind(1, locale);
    s.run();
  }

  void refoldFor(const std::string& locale) {
    // The usual case ends here without a write transaction. The test is repeated inside one
    // because another connection may have folded everything in the meantime.
    if (foldedLocale() == locale) return;
    db_.transaction([&] {
      if (foldedLocale() != locale) refoldAll(locale);
    });
  }

  std::optional<std::int64_t> seqOf(const std::string& identifier) {
    Statement s = db_.prepare("SELECT seq FROM contact WHERE identifier = ?1");
    s.bind(1, identifier);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }

  std::int64_t requireSeq(const std::string& identifier) {
    auto seq = seqOf(identifier);
    if (!seq) throw NativeError(kErrorDomain, kRecordDoesNotExist, "contact not found");
    return *seq;
  }

  std::int64_t insertContact(const std::string& identifier) {
    // Stores just the identifier; the other columns take their defaults until writeContact fills
    // them in.
    Statement s = db_.prepare("INSERT INTO contact(identifier) VALUES (?1)");
    s.bind(1, identifier);
    s.run();
    return db_.lastInsertRowId();
  }

  void removeContact(const std::string& identifier) {
    std::int64_t seq = requireSeq(identifier);
    // Foreign keys do not reach the search table, so its row is removed by hand. The values are
    // deleted explicitly too, which does not depend on SQLite's cascade being switched on for the
    // connection.
    forgetFolded(seq);
    Statement values = db_.prepare("DELETE FROM contact_value WHERE contact_seq = ?1");
    values.bind(1, seq);
    values.run();
    Statement s = db_.prepare("DELETE FROM contact WHERE seq = ?1");
    s.bind(1, seq);
    s.run();
  }

  // The contact as this connection handed it out, when it did.
  const MutableContact* readAs(const MutableContact& c) const {
    // The pointer stays valid for the whole request, since execute changes read_ only after its
    // transaction.
    const auto found = read_.find(c.identifier());
    return found == read_.end() ? nullptr : &found->second;
  }

  // Writes the keys the contact carries and, of a contact this connection read, only those whose
  // values the caller changed since; other stored fields stay as they are, so a concurrent change
  // of another field is kept.
  void writeContact(std::int64_t seq, const MutableContact& c, const std::string& locale, const MutableContact* read) {
    const ContactFields& f = c.fields();
    // A key is written when there is no note, when the note did not include it, or when its value
    // differs. If phone numbers and note were read and the caller edited the note, just the note
    // column is updated.
    KeySet keys;
    for (Key key : c.keys())
      if (read == nullptr || !read->keys().count(key) || changed(key, read->fields(), f)) keys.insert(key);
    for (const Column& column : kTextColumns) {
      if (!keys.count(column.key)) continue;
      Statement s = db_.prepare(std::string("UPDATE contact SET ") + column.name + " = ?1 WHERE seq = ?2");
      s.bind(1, f.*column.field);
      s.bind(2, seq);
      s.run();
    }
    if (keys.count(Key::Birthday)) writeBirthday(seq, f.birthday);
    // A list counts as one value: a changed label or entry rewrites the full list of that kind.
    for (const ListKind& l : kTextLists)
      if (keys.count(l.key)) writeList(seq, l.kind, f.*l.list);
    if (keys.count(Key::PostalAddresses)) writePostal(seq, f.postalAddresses);
    // Comes last because refold reads the contact back from the tables and not from c.
    refold(seq, locale);
  }

  void writeBirthday(std::int64_t seq, const std::optional<Birthday>& b) {
    Statement s = db_.prepare("UPDATE contact SET has_birthday = ?1, birthday_year = ?2, birthday_month = ?3, birthday_day = ?4 WHERE seq = ?5");
    // Without a birthday the flag becomes 0 and the three parts NULL, which clears a date stored
    // earlier.
    s.bind(1, b ? 1 : 0);
    s.bind(2, component(b ? b->year : std::nullopt));
    s.bind(3, component(b ? b->month : std::nullopt));
    s.bind(4, component(b ? b->day : std::nullopt));
    s.bind(5, seq);
    s.run();
  }

  void clearList(std::int64_t seq, Kind kind) {
    Statement s = db_.prepare("DELETE FROM contact_value WHERE contact_seq = ?1 AND kind = ?2");
    s.bind(1, seq);
    s.bind(2, static_cast<std::int64_t>(kind));
    s.run();
  }

  Statement valueInsert(std::int64_t seq, Kind kind, std::size_t position, const std::optional<std::string>& label) {
    Statement s = db_.prepare("INSERT INTO contact_value(contact_seq, kind, position, label, value, city, state, postal_code, country) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bind(1, seq);
    s.bind(2, static_cast<std::int64_t>(kind));
    s.bind(3, static_cast<std::int64_t>(position));
    s.bind(4, label);
    // The value columns do not allow NULL, which is what an unbound parameter would give. The
    // caller then binds over the ones it has, so a plain list sets 5 and leaves the address parts
    // empty.
    for (int i = 5; i <= 9; ++i) s.bind(i, std::string());
    return s;
  }

  void writeList(std::int64_t seq, Kind kind, const std::vector<Labeled<std::string>>& list) {
    // The old rows go first: they would collide with the new ones on the position key, and a
    // shorter list would leave its old tail behind.
    clearList(seq, kind);
    for (std::size_t i = 0; i < list.size(); ++i) {
      Statement s = valueInsert(seq, kind, i, list[i].label);
      s.bind(5, list[i].value);
      s.run();
    }
  }

  void writePostal(std::int64_t seq, const std::vector<Labeled<PostalAddress>>& list) {
    clearList(seq, kPostal);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const PostalAddress& a = list[i].value;
      Statement s = valueInsert(seq, kPostal, i, list[i].label);
      s.bind(5, a.street);
      s.bind(6, a.city);
      s.bind(7, a.state);
      s.bind(8, a.postalCode);
      s.bind(9, a.country);
      s.run();
    }
  }

  static bool changed(Key key, const ContactFields& before, const ContactFields& after) {
    // Uses the same tables as the writing code, so a text field or plain list added there is
    // compared without a change here.
    for (const Column& column : kTextColumns)
      if (column.key == key) return before.*column.field != after.*column.field;
    for (const ListKind& list : kTextLists)
      if (list.key == key) return before.*list.list != after.*list.list;
    if (key == Key::PostalAddresses) return before.postalAddresses != after.postalAddresses;
    if (key == Key::Birthday) return before.birthday != after.birthday;
    // A key that none of the tests above knows is treated as changed, so it is not held back from
    // being written.
    return true;
  }

  Database db_;
  // Contacts read by identifier (how a contact is read to be changed), as they were read.
  std::map<std::string, MutableContact> read_;
};

// A new contact carries these keys. Identifier is absent because it is held apart from the fields.
const KeySet kAllKeys = {Key::GivenName, Key::FamilyName, Key::MiddleName, Key::Nickname, Key::OrganizationName,
                         Key::JobTitle, Key::DepartmentName, Key::PhoneNumbers, Key::EmailAddresses,
                         Key::PostalAddresses, Key::Birthday, Key::UrlAddresses, Key::Relations, Key::Note};

}  // namespace

Contact::Contact(std::string identifier, KeySet fetched, ContactFields fields)
    : identifier_(std::move(identifier)), fetched_(std::move(fetched)), fields_(std::move(fields)) {
  // Whatever the caller passed in, a key that was not fetched holds nothing.
  for (const Column& c : kTextColumns)
    if (!fetched_.count(c.key)) (fields_.*c.field).clear();
  for (const ListKind& l : kTextLists)
    if (!fetched_.count(l.key)) (fields_.*l.list).clear();
  if (!fetched_.count(Key::PostalAddresses)) fields_.postalAddresses.clear();
  if (!fetched_.count(Key::Birthday)) fields_.birthday.reset();
}

// Separates a field that was not asked for from one that is empty: the first throws, the second is
// returned as it is.
void Contact::require(Key key) const {
  if (!isFetched(key)) throw NativeError(kErrorDomain, kPropertyNotFetched, "property was not fetched");
}

// The getter returns a reference into the contact, valid as long as the contact is. A type with a
// comma outside parentheses would be split into two macro arguments.
#define CORVIO_CONTACT_GETTER(type, name, key) \
  const type& Contact::name() const {           \
    require(Key::key);                          \
    return fields_.name;                        \
  }
CORVIO_CONTACT_GETTER(std::string, givenName, GivenName)
CORVIO_CONTACT_GETTER(std::string, familyName, FamilyName)
CORVIO_CONTACT_GETTER(std::string, middleName, MiddleName)
CORVIO_CONTACT_GETTER(std::string, nickname, Nickname)
CORVIO_CONTACT_GETTER(std::string, organizationName, OrganizationName)
CORVIO_CONTACT_GETTER(std::string, jobTitle, JobTitle)
CORVIO_CONTACT_GETTER(std::string, departmentName, DepartmentName)
CORVIO_CONTACT_GETTER(std::vector<Labeled<std::string>>, phoneNumbers, PhoneNumbers)
CORVIO_CONTACT_GETTER(std::vector<Labeled<std::string>>, emailAddresses, EmailAddresses)
CORVIO_CONTACT_GETTER(std::vector<Labeled<std::string>>, urlAddresses, UrlAddresses)
CORVIO_CONTACT_GETTER(std::vector<Labeled<std::string>>, relations, Relations)
CORVIO_CONTACT_GETTER(std::vector<Labeled<PostalAddress>>, postalAddresses, PostalAddresses)
CORVIO_CONTACT_GETTER(std::optional<Birthday>, birthday, Birthday)
CORVIO_CONTACT_GETTER(std::string, note, Note)
#undef CORVIO_CONTACT_GETTER

MutableContact::MutableContact() : identifier_(newIdentifier()), keys_(kAllKeys) {}

// Copies the fields directly, since the getters would throw for a key that was not fetched. Those
// fields are already empty from the Contact constructor.
MutableContact::MutableContact(const Contact& c)
    : identifier_(c.identifier()), keys_(c.fetchedKeys()), fields_(c.fields_) {
  // The identifier is not a field that can be edited or written, so it must not be among the keys
  // writeContact goes through.
  keys_.erase(Key::Identifier);
}

// The key is checked, but the reference covers all fields. A change to a field whose key the
// contact does not carry is not stored, because writeContact goes by the keys.
ContactFields& MutableContact::edit(Key key) {
  if (!keys_.count(key)) throw NativeError(kErrorDomain, kPropertyNotFetched, "property was not fetched");
  return fields_;
}

// Builds an independent copy, so later edits do not show in a view taken before.
Contact MutableContact::view() const { return Contact(identifier_, keys_, fields_); }

AuthorizationStatus authorizationStatus() {
  // As with calendars, the privacy service's number is taken directly as this enum's value.
  return static_cast<AuthorizationStatus>(privacy::status(privacy::service::kContacts));
}

void requestAccess(const std::function<void(bool, std::optional<NativeError>)>& completion) {
  privacy::requestAccess(privacy::service::kContacts, static_cast<std::int64_t>(AuthorizationStatus::authorized), completion);
}

std::unique_ptr<ContactStore> openLocalContactStore() { return std::make_unique<SqliteContactStore>(); }

}  // namespace corvio::platform::contacts
