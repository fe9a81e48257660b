// corvio-platform commands for the contacts store: seed contacts (including relations, postal
// addresses and birthdays, which the helper itself cannot write) and list what is stored.
#include "platform/contacts_store.h"
#include "platform/linux/admin/admin_command.h"

namespace corvio::platform::admin {
namespace {

using namespace contacts;

// Falls back to an empty string when stringMember finds nothing, so a field left out of the
// document ends up the same as one given as "".
std::string text(const json::Value& document, const char* key) {
  auto value = json::stringMember(document, key);
  return value ? *value : std::string();
}

// Stays optional, unlike text, so that an item without a label can be told from one whose label is
// empty.
std::optional<std::string> label(const json::Value& item) { return json::stringMember(item, "label"); }

// Reads lists such as [{"label": "home", "number": "123"}], with valueKey naming the member that
// holds the value. A missing list is empty, but one that is not an array is an error. An item
// without the value is kept with an empty string.
std::vector<Labeled<std::string>> labeledList(const json::Value& document, const char* key, const char* valueKey) {
  std::vector<Labeled<std::string>> list;
  const json::Value* items = json::member(document, key);
  if (!items) return list;
  if (!items->is_array()) throw UsageError(std::string(key) + " must be an array");
  for (const auto& item : *items) list.push_back({label(item), text(item, valueKey)});
  return list;
}

// Follows the same rules as labeledList, but each item fills the five address parts in the order
// PostalAddress declares them; parts left out become empty strings.
std::vector<Labeled<PostalAddress>> postalList(const json::Value& document) {
  std::vector<Labeled<PostalAddress>> list;
  const json::Value* items = json::member(document, "postal_addresses");
  if (!items) return list;
  if (!items->is_array()) throw UsageError("postal_addresses must be an array");
  for (const auto& item : *items)
    list.push_back({label(item), {text(item, "street"), text(item, "city"), text(item, "state"),
                                  text(item, "postal_code"), text(item, "country")}});
  return list;
}

// An absent part stays unset, so a birthday may lack its year. The same bounds serve year, month
// and day, and with 9999 as the upper limit the cast to int cannot lose anything.
std::optional<int> component(const json::Value& birthday, const char* key) {
  const json::Value* value = json::member(birthday, key);
  if (!value) return std::nullopt;
  auto number = json::integer(*value, 1, 9999);
  if (!number) throw UsageError(std::string("birthday ") + key + " must be a whole number from 1 to 9999");
  return static_cast<int>(*number);
}

// Keys that are not read here, such as "id", are ignored. That lets an entry printed by
// contacts-list be given to contacts-add, which then makes a new contact from its fields.
ContactFields fieldsOf(const json::Value& document) {
  ContactFields f;
  f.givenName = text(document, "given_name");
  f.familyName = text(document, "family_name");
  f.middleName = text(document, "middle_name");
  f.nickname = text(document, "nickname");
  f.organizationName = text(document, "organization_name");
  f.jobTitle = text(document, "job_title");
  f.departmentName = text(document, "department_name");
  f.note = text(document, "note");
  f.phoneNumbers = labeledList(document, "phone_numbers", "number");
  f.emailAddresses = labeledList(document, "email_addresses", "email");
  f.urlAddresses = labeledList(document, "url_addresses", "url");
  f.relations = labeledList(document, "relations", "name");
  f.postalAddresses = postalList(document);
  // {"month": 5, "day": 1} gives a Birthday with no year. Without a birthday object the whole
  // member stays unset.
  if (const json::Value* b = json::objectMember(document, "birthday"))
    f.birthday = Birthday{component(*b, "year"), component(*b, "month"), component(*b, "day")};
  return f;
}

// The reverse of labeledList. The label key is written only when there is a label, and an empty
// list gives [] rather than a missing key.
json::Value labeledDocument(const std::vector<Labeled<std::string>>& list, const char* valueKey) {
  json::Value items = json::Value::array();
  for (const auto& item : list) {
    json::Value entry{{valueKey, item.value}};
    if (item.label) entry["label"] = *item.label;
    items.push_back(entry);
  }
  return items;
}

// Uses the same key names as fieldsOf and adds the identifier, so a field added to one of them
// belongs in the other as well. Text fields appear even when empty, while the birthday and each of
// its parts appear only when set.
json::Value contactDocument(const Contact& c) {
  json::Value d{{"id", c.identifier()}, {"given_name", c.givenName()}, {"family_name", c.familyName()},
                {"middle_name", c.middleName()}, {"nickname", c.nickname()},
                {"organization_name", c.organizationName()}, {"job_title", c.jobTitle()},
                {"department_name", c.departmentName()}, {"note", c.note()},
                {"phone_numbers", labeledDocument(c.phoneNumbers(), "number")},
                {"email_addresses", labeledDocument(c.emailAddresses(), "email")},
                {"url_addresses", labeledDocument(c.urlAddresses(), "url")},
                {"relations", labeledDocument(c.relations(), "name")}};
  json::Value postal = json::Value::array();
  for (const auto& a : c.postalAddresses()) {
    json::Value entry{{"street", a.value.street}, {"city", a.value.city}, {"state", a.value.state},
                      {"postal_code", a.value.postalCode}, {"country", a.value.country}};
    if (a.label) entry["label"] = *a.label;
    postal.push_back(entry);
  }
  d["postal_addresses"] = postal;
  if (const auto& b = c.birthday()) {
    json::Value birthday = json::Value::object();
    if (b->year) birthday["year"] = *b->year;
    if (b->month) birthday["month"] = *b->month;
    if (b->day) birthday["day"] = *b->day;
    d["birthday"] = birthday;
  }
  return d;
}

// Covers the fields contactDocument reads besides the identifier. A field added there needs its
// key here too, since runList fetches contacts with this set.
const KeySet kEveryKey = {Key::GivenName, Key::FamilyName, Key::MiddleName, Key::Nickname, Key::OrganizationName,
                          Key::JobTitle, Key::DepartmentName, Key::PhoneNumbers, Key::EmailAddresses,
                          Key::PostalAddresses, Key::Birthday, Key::UrlAddresses, Key::Relations, Key::Note};

void runAdd(const Words& words) {
  json::Value document;
  try {
    // A missing word also ends in the handler below, because UsageError is a std::exception, so it
    // gives the same message as malformed JSON.
    document = json::read(word(words, 0, "contact JSON object"));
  } catch (const std::exception&) {
    throw UsageError("the contact must be a JSON object");
  }
  // Valid JSON can still be an array or a number, which the parse alone lets through.
  if (!document.is_object()) throw UsageError("the contact must be a JSON object");
  MutableContact contact;
  // edit returns the whole ContactFields, so this single call replaces all the fields, not just
  // the given name. fieldsOf runs outside the try, so its more exact messages reach the user.
  contact.edit(Key::GivenName) = fieldsOf(document);
  SaveRequest request;
  request.add(contact);
  ContactStore::open()->execute(request);
  // Printed from the contact in memory once execute has returned, not from a second read of the
  // store.
  print(contactDocument(contact.view()));
}

// Many generated contacts in one transaction, for benchmarks.
void runAddMany(const Words& words) {
  std::int64_t count = integerWord(word(words, 0, "count"), "count");
  if (count < 1 || count > 1000000) throw UsageError("count must be from 1 to 1000000");
  SaveRequest request;
  for (std::int64_t i = 0; i < count; ++i) {
    MutableContact contact;
    // As in runAdd, one edit call gives access to all the fields.
    ContactFields& f = contact.edit(Key::GivenName);
    f.givenName = "Person" + std::to_string(i);
    // The remainders make values repeat as in a real address book: contact 1000 is Person1000,
    // Family3 (1000 % 997) of Company 83 (1000 % 131).
    f.familyName = "Family" + std::to_string(i % 997);
    f.organizationName = "Company " + std::to_string(i % 131);
    // Adding 10000 keeps the varying part at five digits, from 10000 to 99999. Numbers repeat
    // after 90000 contacts, so contact 90000 shares its number with contact 0.
    f.phoneNumbers = {{"_$!<Mobile>!$_", "+1 555 01" + std::to_string(10000 + i % 90000)}};
    f.emailAddresses = {{"_$!<Work>!$_", "person" + std::to_string(i) + "@example.com"}};
    request.add(contact);
  }
  // The whole batch is held in memory until this one call, which is why the count has an upper
  // limit.
  ContactStore::open()->execute(request);
  print(json::Value{{"added", count}});
}

// Gathers all contacts into one array before printing, so the output is a single JSON document,
// and [] for an empty store.
void runList(const Words&) {
  json::Value list = json::Value::array();
  ContactStore::open()->enumerate(kEveryKey, [&](const Contact& c) {
    list.push_back(contactDocument(c));
    return true;
  });
  print(list);
}

void runFault(const Words& words) {
  const std::string& kind = word(words, 0, "fault (save-error, readback-changed, readback-missing, remove-ignored or clear)");
  if (kind == "clear") {
    clearFaults();
  } else if (kind == "save-error") {
    // The domain and code are read before setFault is called, so a missing or malformed word sets
    // no fault.
    setFault(Fault::SaveError, true, word(words, 1, "error domain"), integerWord(word(words, 2, "error code"), "error code"));
  } else if (kind == "readback-changed") {
    setFault(Fault::ReadBackChanged, true);
  } else if (kind == "readback-missing") {
    setFault(Fault::ReadBackMissing, true);
  } else if (kind == "remove-ignored") {
    setFault(Fault::RemoveIgnored, true);
  } else {
    throw UsageError("unknown fault: " + kind);
  }
  // Echoes the kind that was applied; unlike calendar-fault, it does not list the faults in force.
  print(json::Value{{"fault", kind}});
}

// The calendar commands use the names kFault, kList, runFault and runList as well; the unnamed
// namespace keeps the two sets apart.
const Registration kFault{{"contacts-fault",
                           "contacts-fault save-error <domain> <code> | readback-changed | readback-missing | remove-ignored | clear\n"
                           "      inject a contacts store fault for tests (persists until cleared)",
                           &runFault}};
const Registration kAdd{{"contacts-add", "contacts-add <json>   add a contact (any field, relations, postal addresses, birthday, note)", &runAdd}};
const Registration kAddMany{{"contacts-add-many", "contacts-add-many <count>   add generated contacts in one transaction", &runAddMany}};
const Registration kList{{"contacts-list", "contacts-list   list every stored contact with every field", &runList}};

}  // namespace
}  // namespace corvio::platform::admin
