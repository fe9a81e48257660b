#pragma once
// What the plain reader promises, checked against the library itself: a document it takes is one
// the library takes, built into the same tree with the same value types. Shared by the unit test
// and the fuzzer.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_plain_reader.h"

namespace corvio::json::plain {

// Same values and, unlike Value's ==, the same types throughout (5 unsigned is not 5 signed).
inline bool sameTree(const Value& a, const Value& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !sameTree(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameTree(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// The library's own reading of the text; nothing when it refuses it.
inline std::optional<Value> libraryRead(std::string_view text) {
  Value parsed = Value::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The members a MemberCursor hands over, each value read whole, or nothing when it finds the text
// not plain. A second cursor reads every value as text alongside; agree tells whether the two kept
// step, with the text a string's characters and nothing for any other value.
struct CursorReading {
  std::optional<std::vector<Member>> members;
  bool agree = true;
};

inline CursorReading cursorMembers(std::string_view text) {
  CursorReading reading;
  MemberCursor whole(text), asText(text);
  std::vector<Member> members;
  while (true) {
    const auto step = whole.next();
    if (asText.next() != step) return {std::nullopt, false};
    if (step == MemberCursor::Step::end) break;
    if (step == MemberCursor::Step::notPlain) return reading;
    if (whole.name() != asText.name()) return {std::nullopt, false};
    Member& member = members.emplace_back();
    member.name = whole.name();
    std::optional<std::string> characters;
    const bool read = whole.value(member.value);
    if (asText.text(characters) != read) return {std::nullopt, false};
    if (!read) return reading;
    const bool same = member.value.is_string() ? characters == member.value.get<std::string>() : !characters;
    if (!same) return {std::nullopt, false};
  }
  reading.members = std::move(members);
  return reading;
}

// Same names in the same order, with the same trees.
inline bool sameMembers(const std::vector<Member>& a, const std::vector<Member>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !sameTree(a[i].value, b[i].value)) return false;
  }
  return true;
}

}  // namespace corvio::json::plain
