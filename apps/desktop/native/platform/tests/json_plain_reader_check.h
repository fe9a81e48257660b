#pragma once
// What the plain reader promises, checked against the library itself: a document it takes is one
// the library takes, built into the same tree with the same value types. Shared by the unit test
// and the fuzzer.
#include <string_view>

#include "platform/json.h"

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

}  // namespace corvio::json::plain
