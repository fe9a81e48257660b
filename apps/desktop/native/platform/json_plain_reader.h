#pragma once
// A quick first reading of JSON text in the forms this system's own writer gives it: stored
// records and requests are read on every call, and the library's reader spent some 60
// instructions a byte on them (a fifth of a month's listing).
//
// It reads only plain documents: strings without \u escapes, integers of at most 18 digits, and
// no more than kPlainDepth levels of nesting. Anything else, including every malformed document,
// it declines, and the caller reads the text with the library instead, which then accepts or
// refuses it as it always has. So the reader never refuses a document by itself, and what it
// accepts it builds exactly as the library does: the same values of the same types (integers
// of no sign unsigned, negative ones signed), the last of two equal names in an object kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace corvio::json::plain {

// Deeper documents are left to the library, whose own bound applies; this one keeps the plain
// reader's recursion shallow.
inline constexpr int kPlainDepth = 64;

// The document's value, whatever its top level; nothing when it is not plain.
std::optional<Value> read(std::string_view text);

struct Member {
  std::string name;
  Value value;
};

// The members of a plain document whose top level is an object, in document order and with
// every repeated name; a plain top-level array gives none. False when the text is not plain:
// members is then to be dropped.
bool readMembers(std::string_view text, std::vector<Member>& members);

// The members of a plain top-level object one at a time, for a reader that takes each value as it
// comes instead of from a tree: a long listing reads a stored body for every row. Every call
// answers false (or notPlain) once the text leaves the plain forms, a top-level array included;
// the caller then drops what it has read and reads the whole text with json::readMembers.
class MemberCursor {
public:
  explicit MemberCursor(std::string_view text) : text_(text) {}

  enum class Step { member, end, notPlain };
  // On to the next member, whose name name() then holds; end after the last one, when the text
  // ends there too.
  Step next();
  const std::string& name() const { return name_; }

  // The current member's value, as the library would build it.
  bool value(Value& out);
  // The current member's value as text: a string's characters, and nothing for any other kind.
  bool text(std::optional<std::string>& out);

private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool inObject_ = false;
  std::string name_;
};

}  // namespace corvio::json::plain
