/*
 * Translates between the label of a contact value and its form on a vCard property. Reading
 * (labelOf) tries the group's X-ABLABEL first and the TYPE words second; writing (setLabel) tries
 * the TYPE words first and falls back to a group. Both directions share labelTable, so an entry
 * changed there changes what is read and what is written alike.
 */
#include "platform/linux/vcard/card_labels.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace corvio::platform::vcard {
namespace {

// One pairing of a label with its TYPE words. kind is part of the key, as the same words occur for
// several kinds of value.
struct LabelWords {
  ListKind kind;
  const char* label;
  std::set<std::string> words;  // TYPE words in lower case, in any order
};

// Entries match on the whole word set, so their order does not matter: {"home", "fax"} matches
// neither {"home"} nor {"fax"} but only the home fax entry.
const std::vector<LabelWords>& labelTable() {
  static const std::vector<LabelWords> table = {
    {ListKind::Phone, "_$!<Mobile>!$_", {"cell"}},
    {ListKind::Phone, "_$!<Main>!$_", {"main"}},
    {ListKind::Phone, "_$!<HomeFAX>!$_", {"home", "fax"}},
    {ListKind::Phone, "_$!<WorkFAX>!$_", {"work", "fax"}},
    {ListKind::Phone, "_$!<OtherFAX>!$_", {"fax"}},
    {ListKind::Phone, "_$!<Pager>!$_", {"pager"}},
    {ListKind::Phone, "_$!<Home>!$_", {"home"}},
    {ListKind::Phone, "_$!<Work>!$_", {"work"}},
    {ListKind::Phone, "_$!<Other>!$_", {"other"}},
    {ListKind::Email, "_$!<Home>!$_", {"home"}},
    {ListKind::Email, "_$!<Work>!$_", {"work"}},
    {ListKind::Email, "_$!<Other>!$_", {"other"}},
    {ListKind::Url, "_$!<Home>!$_", {"home"}},
    {ListKind::Url, "_$!<Work>!$_", {"work"}},
    {ListKind::Url, "_$!<Other>!$_", {"other"}},
    {ListKind::Postal, "_$!<Home>!$_", {"home"}},
    {ListKind::Postal, "_$!<Work>!$_", {"work"}},
    {ListKind::Postal, "_$!<Other>!$_", {"other"}},
    {ListKind::Relation, "_$!<Spouse>!$_", {"spouse"}},
    {ListKind::Relation, "_$!<Child>!$_", {"child"}},
    {ListKind::Relation, "_$!<Parent>!$_", {"parent"}},
    {ListKind::Relation, "_$!<Sibling>!$_", {"sibling"}},
    {ListKind::Relation, "_$!<Friend>!$_", {"friend"}},
  };
  return table;
}

// TYPE words that say nothing about the label: preference, the kind of line, the mail system.
bool isNeutral(const std::string& word) {
  static const std::set<std::string> neutral = {"pref", "voice", "internet", "x400", "text", "uri", "msg"};
  return neutral.count(word) != 0;
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Takes the lowest free number, ignoring case: with item1 and ITEM2 in the card the answer is
// "item3".
std::string freeGroup(const Card& card) {
  for (int n = 1;; ++n) {
    std::string group = "item" + std::to_string(n);
    bool used = std::any_of(card.properties.begin(), card.properties.end(),
                            [&](const Property& p) { return sameName(p.group, group); });
    if (!used) return group;
  }
}

}  // namespace

std::optional<std::string> labelOf(const Card& card, const Property& property, ListKind kind) {
  if (!property.group.empty()) {
    for (const Property& p : card.properties)
      if (sameName(p.name, "X-ABLABEL") && sameName(p.group, property.group)) return unescapeText(p.value);
  }
  // The set sorts the words and drops repeats. TYPE=HOME,VOICE on a phone becomes {"home"} once
  // the neutral word is gone, which finds the home label.
  std::set<std::string> words;
  for (const std::string& w : property.parameterValues("TYPE"))
    if (!isNeutral(w)) words.insert(w);
  if (words.empty()) return std::nullopt;
  for (const LabelWords& entry : labelTable())
    if (entry.kind == kind && entry.words == words) return std::string(entry.label);
  // No entry fits, so the words themselves serve, in sorted order: TYPE=work,cell on a phone gives
  // "cell,work".
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : ",") + w;
  return joined;
}

std::optional<Property> setLabel(Property& property, const std::optional<std::string>& label, ListKind kind,
                                 const Card& card) {
  if (!label) return std::nullopt;
  for (const LabelWords& entry : labelTable()) {
    if (entry.kind != kind || *label != entry.label) continue;
    property.parameters.push_back({"TYPE", std::vector<std::string>(entry.words.begin(), entry.words.end())});
    return std::nullopt;
  }
  // Only groups already in card count as used, so a property labelled earlier must be in the card
  // before the next one is labelled, or both get the same group.
  property.group = freeGroup(card);
  Property name;
  name.group = property.group;
  name.name = "X-ABLABEL";
  // Escaped here because labelOf unescapes the value when it reads the label back.
  name.value = escapeText(*label);
  return name;
}

}  // namespace corvio::platform::vcard
