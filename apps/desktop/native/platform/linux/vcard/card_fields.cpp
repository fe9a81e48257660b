// The mapping follows RFC 2426 (vCard 3.0) and RFC 6350 (vCard 4.0); where the two differ (dates,
// TEL as a URI) both forms are read and the card's own version is written.
#include "platform/linux/vcard/card_fields.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/linux/vcard/card_bday.h"
#include "platform/linux/vcard/card_labels.h"

namespace corvio::platform::vcard {
namespace {

using contacts::ContactFields;
using contacts::Key;
using contacts::Labeled;
using contacts::PostalAddress;

// The mapped properties are text in UTF-8; any other encoding or character set would be misread.
void requirePlainText(const Property& p) {
  if (p.hasParameter("ENCODING")) throw ParseError(p.name + " is encoded, which is not read");
  for (const std::string& charset : p.parameterValues("CHARSET"))
    if (charset != "utf-8") throw ParseError(p.name + " is not in UTF-8");
}

// Splits before unescaping, so a semicolon that unescaping brings out cannot act as a separator.
// The result has at least count entries, so callers may index up to count - 1 even when the value
// is short; extra components are kept.
std::vector<std::string> components(const Property& p, std::size_t count) {
  std::vector<std::string> pieces = splitValue(p.value, ';');
  pieces.resize(std::max(pieces.size(), count));
  for (std::string& piece : pieces) piece = unescapeText(piece);
  return pieces;
}

// TEL, EMAIL and URL values are not TEXT: commas and semicolons are part of them.
std::string escapeUri(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Only what would break the content line or the escaping is changed: "a,b;c" stays as it is, a
    // newline becomes backslash and n, and a carriage return is dropped. unescapeText undoes this
    // on reading.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c != '\r') out += c;
  }
  return out;
}

std::string telValue(const Property& p) {
  std::string value = unescapeText(p.value);
  auto kinds = p.parameterValues("VALUE");
  // Only a value declared as a URI loses its scheme: "tel:+44" with VALUE=uri reads as "+44",
  // while the same text without the parameter is left alone.
  if (std::find(kinds.begin(), kinds.end(), "uri") != kinds.end() && value.rfind("tel:", 0) == 0) value.erase(0, 4);
  return value;
}

// Ties one list of ContactFields to the properties it is stored in. The names serve for reading
// and matching; which property a new value is written to depends on kind, in listProperty.
struct ListProperty {
  ListKind kind;
  std::vector<const char*> names;  // every property name read into the list
};

ListProperty listOf(Key key) {
  switch (key) {
    case Key::PhoneNumbers: return {ListKind::Phone, {"TEL"}};
    case Key::EmailAddresses: return {ListKind::Email, {"EMAIL"}};
    case Key::UrlAddresses: return {ListKind::Url, {"URL"}};
    case Key::PostalAddresses: return {ListKind::Postal, {"ADR"}};
    // Stands for Key::Relations. Any other key would land here too, so callers pass only the five
    // list keys.
    default: return {ListKind::Relation, {"RELATED", "X-ABRELATEDNAMES"}};
  }
}

bool isListProperty(const Property& p, const ListProperty& list) {
  return std::any_of(list.names.begin(), list.names.end(), [&](const char* n) { return p.name == n; });
}

std::string textValue(const Property& p, ListKind kind) {
  return kind == ListKind::Phone ? telValue(p) : unescapeText(p.value);
}

PostalAddress postalValue(const Property& p) {
  auto c = components(p, 7);
  // The first two ADR components, post office box and extended address, are skipped; the rest are
  // street, city, state, postal code and country.
  return {c[2], c[3], c[4], c[5], c[6]};
}

// The returned pointer points into card.properties, so inserting or erasing a property can
// invalidate it. Look the property up again after such a change.
const Property* first(const Card& card, std::string_view name) {
  for (const Property& p : card.properties)
    if (p.name == name) return &p;
  return nullptr;
}

Property* first(Card& card, std::string_view name) {
  return const_cast<Property*>(first(static_cast<const Card&>(card), name));
}

std::string joinedNickname(const Property& p) {
  std::string joined;
  // Splits before unescaping, so an escaped comma stays inside its nickname. "Annie,Nan" reads as
  // "Annie, Nan".
  for (const std::string& piece : splitValue(p.value, ','))
    joined += (joined.empty() ? "" : ", ") + unescapeText(piece);
  return joined;
}

// Empty parts add no space: "Ann", "" and "Lee" give "Ann Lee".
std::string joinedName(std::initializer_list<const std::string*> parts) {
  std::string name;
  for (const std::string* part : parts)
    if (!part->empty()) name += (name.empty() ? "" : " ") + *part;
  return name;
}

// The display name a writer composes: given, middle and family names, else the organisation.
std::string formattedName(const ContactFields& f) {
  std::string name = joinedName({&f.givenName, &f.middleName, &f.familyName});
  return name.empty() ? f.organizationName : name;
}

// The same without the middle name, as many programs compose it.
std::string shortName(const ContactFields& f) {
  std::string name = joinedName({&f.givenName, &f.familyName});
  return name.empty() ? f.organizationName : name;
}

// Inserts before END, or right after the last property of the same list when there is one.
std::size_t insertionPoint(const Card& card, const ListProperty* list) {
  // The last property is taken to be END. The card must not be empty, or this subtraction wraps
  // around.
  std::size_t at = card.properties.size() - 1;
  if (!list) return at;
  for (std::size_t i = 0; i + 1 < card.properties.size(); ++i)
    if (isListProperty(card.properties[i], *list)) at = i + 1;
  // After the X-ABLabel of that last property's group, so the pair stays together.
  while (at < card.properties.size() - 1 && card.properties[at].name == "X-ABLABEL") ++at;
  return at;
}

Property fresh(const std::string& name, std::string value) {
  Property p;
  p.name = name;
  p.value = std::move(value);
  return p;
}

// Sets the value of the first property with that name, adds it, or removes it when value is empty.
void setSingle(Card& card, const std::string& name, const std::string& value) {
  auto& ps = card.properties;
  auto it = std::find_if(ps.begin(), ps.end(), [&](const Property& p) { return p.name == name; });
  if (value.empty()) {
    // Only the first property of that name is removed; further ones stay.
    if (it != ps.end()) ps.erase(it);
    return;
  }
  if (it == ps.end()) {
    ps.insert(ps.begin() + static_cast<std::ptrdiff_t>(insertionPoint(card, nullptr)), fresh(name, value));
    return;
  }
  // An equal value leaves the property untouched, original included.
  if (it->value == value) return;
  it->value = value;
  // Each change of an existing value in this code clears original as well, so the earlier text
  // does not stay paired with a new value.
  it->original.clear();
}

// Rewrites some components of a structured value, keeping the others as they were written.
std::string withComponents(const Property* existing, std::size_t count,
                           const std::vector<std::pair<std::size_t, std::string>>& changes) {
  // The pieces are kept in their escaped form, so the unchanged ones go back exactly as they were.
  // Changing component 0 of "Lee;Ann;;Dr;" to "Ray" gives "Ray;Ann;;Dr;".
  std::vector<std::string> pieces = existing ? splitValue(existing->value, ';') : std::vector<std::string>{};
  pieces.resize(std::max(pieces.size(), count));
  // Each index must be below count, since the resize guarantees no more pieces than that.
  for (const auto& [index, text] : changes) pieces[index] = escapeText(text);
  std::string value;
  for (std::size_t i = 0; i < pieces.size(); ++i) value += (i ? ";" : "") + pieces[i];
  return value;
}

void writeName(Card& card, const ContactFields& before, const ContactFields& after) {
  Property* n = first(card, "N");
  // N is ordered family, given, middle, prefix, suffix. The last two have no field in
  // ContactFields and survive only because withComponents keeps them.
  std::string value = withComponents(n, 5, {{0, after.familyName}, {1, after.givenName}, {2, after.middleName}});
  if (n) {
    n->value = value;
    n->original.clear();
  } else {
    // The insertion may move the properties in memory, so FN is looked up only after it.
    card.properties.insert(card.properties.end() - 1, fresh("N", value));
  }
  // FN is what most programs show. It follows the name when it was composed from it (in either
  // common form); a display name someone chose stays.
  Property* fn = first(card, "FN");
  std::string shown = fn ? unescapeText(fn->value) : std::string();
  std::optional<std::string> name;
  // If the name was Ann Marie Lee, an FN of "Ann Marie Lee" follows in full form and "Ann Lee" in
  // short form, while "Auntie" matches neither and stays. Without a middle name both forms are
  // equal and this branch takes them.
  if (!fn || shown.empty() || shown == formattedName(before)) name = formattedName(after);
  else if (shown == shortName(before)) name = shortName(after);
  if (!name) return;
  if (!fn) {
    card.properties.insert(card.properties.end() - 1, fresh("FN", escapeText(*name)));
  } else if (fn->value != escapeText(*name)) {
    fn->value = escapeText(*name);  // kept even when empty: FN is required
    fn->original.clear();
  }
}

void writeOrganization(Card& card, const ContactFields& after) {
  Property* org = first(card, "ORG");
  // Organisational units after the second component are kept as they were.
  std::string value = withComponents(org, 2, {{0, after.organizationName}, {1, after.departmentName}});
  while (value.size() > 0 && value.back() == ';') value.pop_back();
  // When the names and all further units are empty, only separators were left. The value is then
  // empty by now and setSingle removes ORG.
  setSingle(card, "ORG", value);
}

// This and postalOf share one signature, so that readList and writeList can take either as their
// value function.
std::string stringValue(const Property& p, ListKind kind) { return textValue(p, kind); }
PostalAddress postalOf(const Property& p, ListKind) { return postalValue(p); }

template <typename T>
std::vector<Labeled<T>> readList(const Card& card, const ListProperty& list, T (*value)(const Property&, ListKind)) {
  std::vector<Labeled<T>> values;
  for (const Property& p : card.properties) {
    if (!isListProperty(p, list)) continue;
    // A single encoded or non-UTF-8 entry raises ParseError and so fails the whole readFields
    // call, before applyFields has changed the card.
    requirePlainText(p);
    values.push_back({labelOf(card, p, list.kind), value(p, list.kind)});
  }
  return values;
}

Property listProperty(const ListProperty& list, const std::string& text) {
  switch (list.kind) {
    case ListKind::Phone: return fresh("TEL", escapeUri(text));
    case ListKind::Email: return fresh("EMAIL", escapeUri(text));
    case ListKind::Url: return fresh("URL", escapeUri(text));
    default: {
      // New relations are written as RELATED even though X-ABRELATEDNAMES is read too. RELATED
      // holds a URI by default, so plain text has to be declared with VALUE=text.
      Property p = fresh("RELATED", escapeText(text));
      p.parameters.push_back({"VALUE", {"text"}});
      return p;
    }
  }
}

Property listProperty(const ListProperty&, const PostalAddress& a) {
  // The two empty components in front are the post office box and extended address, which
  // PostalAddress does not carry.
  return fresh("ADR", ";;" + escapeText(a.street) + ";" + escapeText(a.city) + ";" + escapeText(a.state) + ";" +
                          escapeText(a.postalCode) + ";" + escapeText(a.country));
}

// Drops a property and the X-ABLabel of its group when nothing else uses that group.
void eraseWithLabel(Card& card, std::size_t index) {
  // Copied, because the erase below destroys the property that holds the string.
  std::string group = card.properties[index].group;
  card.properties.erase(card.properties.begin() + static_cast<std::ptrdiff_t>(index));
  // Ungrouped properties all have an empty group name but do not belong together, so they must not
  // be matched by it.
  if (group.empty()) return;
  auto& ps = card.properties;
  auto sameGroup = [&](const Property& p) { return p.group == group; };
  bool used = std::any_of(ps.begin(), ps.end(), [&](const Property& p) { return sameGroup(p) && p.name != "X-ABLABEL"; });
  if (!used) ps.erase(std::remove_if(ps.begin(), ps.end(), sameGroup), ps.end());
}

// Keeps, in order, every existing property whose value and label are still wanted (with its own
// parameters and bytes), removes the others and adds the new values after the kept ones.
template <typename T>
void writeList(Card& card, const ListProperty& list, const std::vector<Labeled<T>>& wanted,
               T (*value)(const Property&, ListKind)) {
  std::vector<bool> keep;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < card.properties.size(); ++i)
    if (isListProperty(card.properties[i], list)) positions.push_back(i);
  keep.assign(positions.size(), false);
  std::vector<Labeled<T>> added;
  std::size_t cursor = 0;
  for (const Labeled<T>& item : wanted) {
    bool matched = false;
    // Matching only moves forward and stops at the first new value, which keeps the wanted order.
    // With A, B, C in the card, wanting A, C keeps both and drops B. Wanting A, X, C keeps A and
    // adds X and C anew, because a kept C would end up before X.
    for (std::size_t k = cursor; k < positions.size() && added.empty(); ++k) {
      const Property& p = card.properties[positions[k]];
      if (labelOf(card, p, list.kind) == item.label && value(p, list.kind) == item.value) {
        keep[k] = matched = true;
        cursor = k + 1;
        break;
      }
    }
    if (!matched) added.push_back(item);
  }
  // Goes from last to first, so that erasing a property does not shift the earlier positions still
  // to be visited.
  for (std::size_t k = positions.size(); k-- > 0;)
    if (!keep[k]) eraseWithLabel(card, positions[k]);
  // Computed only now, since the removals above change the indexes.
  std::size_t next = insertionPoint(card, &list);
  for (const Labeled<T>& item : added) {
    Property p = listProperty(list, item.value);
    // setLabel gets p before p is copied into the card. A label property it returns goes in
    // directly behind p, and next moves past both, so the added values keep their order.
    std::optional<Property> label = setLabel(p, item.label, list.kind, card);
    card.properties.insert(card.properties.begin() + static_cast<std::ptrdiff_t>(next++), p);
    if (label) card.properties.insert(card.properties.begin() + static_cast<std::ptrdiff_t>(next++), *label);
  }
}

// Takes from after only the fields named in keys. Every other field keeps its value from before,
// so writeChanges sees no difference there and leaves its property alone.
ContactFields merged(const ContactFields& before, const contacts::KeySet& keys, const ContactFields& after) {
  ContactFields result = before;
  auto take = [&](Key key, auto member) {
    if (keys.count(key)) result.*member = after.*member;
  };
  take(Key::GivenName, &ContactFields::givenName);
  take(Key::FamilyName, &ContactFields::familyName);
  take(Key::MiddleName, &ContactFields::middleName);
  take(Key::Nickname, &ContactFields::nickname);
  take(Key::OrganizationName, &ContactFields::organizationName);
  take(Key::DepartmentName, &ContactFields::departmentName);
  take(Key::JobTitle, &ContactFields::jobTitle);
  take(Key::Note, &ContactFields::note);
  take(Key::PhoneNumbers, &ContactFields::phoneNumbers);
  take(Key::EmailAddresses, &ContactFields::emailAddresses);
  take(Key::UrlAddresses, &ContactFields::urlAddresses);
  take(Key::Relations, &ContactFields::relations);
  take(Key::PostalAddresses, &ContactFields::postalAddresses);
  take(Key::Birthday, &ContactFields::birthday);
  return result;
}

// Compares field by field and touches only the properties behind a changed field, so the rest of
// the card keeps its form.
void writeChanges(Card& card, const ContactFields& before, const ContactFields& after) {
  if (before.givenName != after.givenName || before.familyName != after.familyName || before.middleName != after.middleName)
    writeName(card, before, after);
  if (before.nickname != after.nickname) setSingle(card, "NICKNAME", escapeText(after.nickname));
  if (before.organizationName != after.organizationName || before.departmentName != after.departmentName)
    writeOrganization(card, after);
  if (before.jobTitle != after.jobTitle) setSingle(card, "TITLE", escapeText(after.jobTitle));
  if (before.note != after.note) setSingle(card, "NOTE", escapeText(after.note));
  // An unreadable BDAY counts as no birthday on both sides, so it stays in the card until a
  // birthday is set. Clearing a birthday passes an empty value, which removes the property.
  if (before.birthday != after.birthday) setSingle(card, "BDAY", after.birthday ? formatBirthday(*after.birthday, card.version()) : "");
  if (before.phoneNumbers != after.phoneNumbers) writeList(card, listOf(Key::PhoneNumbers), after.phoneNumbers, &stringValue);
  if (before.emailAddresses != after.emailAddresses) writeList(card, listOf(Key::EmailAddresses), after.emailAddresses, &stringValue);
  if (before.urlAddresses != after.urlAddresses) writeList(card, listOf(Key::UrlAddresses), after.urlAddresses, &stringValue);
  if (before.relations != after.relations) writeList(card, listOf(Key::Relations), after.relations, &stringValue);
  if (before.postalAddresses != after.postalAddresses) writeList(card, listOf(Key::PostalAddresses), after.postalAddresses, &postalOf);
}

}  // namespace

ContactFields readFields(const Card& card) {
  ContactFields f;
  static const char* kScalars[] = {"N", "NICKNAME", "ORG", "TITLE", "NOTE", "BDAY"};
  // Checks the scalars before any is read. Only the first property of each name counts, here and
  // in the reads below.
  for (const char* name : kScalars)
    if (const Property* p = first(card, name)) requirePlainText(*p);
  if (const Property* n = first(card, "N")) {
    auto c = components(*n, 5);
    f.familyName = c[0];
    f.givenName = c[1];
    f.middleName = c[2];
  }
  if (const Property* p = first(card, "NICKNAME")) f.nickname = joinedNickname(*p);
  if (const Property* p = first(card, "ORG")) {
    auto c = components(*p, 2);
    f.organizationName = c[0];
    f.departmentName = c[1];
  }
  if (const Property* p = first(card, "TITLE")) f.jobTitle = unescapeText(p->value);
  if (const Property* p = first(card, "NOTE")) f.note = unescapeText(p->value);
  if (const Property* p = first(card, "BDAY")) f.birthday = readBirthday(*p);
  f.phoneNumbers = readList(card, listOf(Key::PhoneNumbers), &stringValue);
  f.emailAddresses = readList(card, listOf(Key::EmailAddresses), &stringValue);
  f.urlAddresses = readList(card, listOf(Key::UrlAddresses), &stringValue);
  f.relations = readList(card, listOf(Key::Relations), &stringValue);
  f.postalAddresses = readList(card, listOf(Key::PostalAddresses), &postalOf);
  return f;
}

// A missing UID gives nullopt, while a UID that is present but empty gives an empty string.
std::optional<std::string> uidOf(const Card& card) {
  const Property* uid = first(card, "UID");
  if (!uid) return std::nullopt;
  return unescapeText(uid->value);
}

// Reads the card, overlays the fields named in keys, writes the differences and returns whether
// the text of the card changed. REV moves only in that case.
bool applyFields(Card& card, const contacts::KeySet& keys, const ContactFields& after, const std::string& revision) {
  ContactFields before = readFields(card);
  ContactFields wanted = merged(before, keys, after);
  Card original = card;
  writeChanges(card, before, wanted);
  // Compared before REV is set; otherwise a new revision alone would count as a change.
  if (serializeCard(card) == serializeCard(original)) return false;
  setSingle(card, "REV", revision);
  return true;
}

Card newCard(const std::string& uid, const ContactFields& fields, const std::string& revision) {
  Card card;
  // END has to be in place first, because the insertions here and in the writers go in front of
  // the last property.
  for (auto [name, value] : {std::pair{"BEGIN", "VCARD"}, {"VERSION", "3.0"}, {"END", "VCARD"}})
    card.properties.push_back(fresh(name, value));
  card.properties.insert(card.properties.end() - 1, fresh("UID", escapeText(uid)));
  card.properties.insert(card.properties.end() - 1, fresh("FN", ""));
  // Five empty components read back as empty names, so given names count as a change and writeName
  // fills N and FN. A contact without a name keeps this N.
  card.properties.insert(card.properties.end() - 1, fresh("N", ";;;;"));
  // Must list every key that merged handles; a key left out here would silently lose its field in
  // new cards.
  static const contacts::KeySet kEvery = {Key::GivenName, Key::FamilyName, Key::MiddleName, Key::Nickname,
                                          Key::OrganizationName, Key::JobTitle, Key::DepartmentName,
                                          Key::PhoneNumbers, Key::EmailAddresses, Key::PostalAddresses,
                                          Key::Birthday, Key::UrlAddresses, Key::Relations, Key::Note};
  applyFields(card, kEvery, fields, revision);
  // FN is required even when the contact has no name at all.
  if (first(card, "FN") == nullptr) card.properties.insert(card.properties.begin() + 3, fresh("FN", ""));
  // applyFields sets no REV when the fields are all empty, so it is set here as well. Where REV
  // already has this value, nothing changes.
  setSingle(card, "REV", revision);
  return card;
}

std::string revisionNow(const std::string& version) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // Version 4.0 gets the basic form without separators, any other version the extended form. The
  // fixed Z is correct because gmtime_r gives UTC.
  std::strftime(text, sizeof text, version == "4.0" ? "%Y%m%dT%H%M%SZ" : "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace corvio::platform::vcard
