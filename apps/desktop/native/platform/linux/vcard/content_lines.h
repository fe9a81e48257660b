#pragma once
// vCard 3.0 and 4.0 content lines: a strict reader and writer that keeps every line it does not
// change byte for byte. Another program's card is only ever edited line by line: a property we
// rewrite is formatted anew, every other one is written back exactly as it was read.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvio::platform::vcard {

// Cards larger than this are refused before parsing (photos included; an address book card of
// this size is already unusual).
inline constexpr std::size_t kMaxCardBytes = 4u << 20;
inline constexpr std::size_t kMaxProperties = 10000;

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Parameter {
  std::string name;                 // upper case
  std::vector<std::string> values;  // without quotes
};

struct Property {
  std::string group;  // as written; empty when the line has none
  std::string name;   // upper case
  std::vector<Parameter> parameters;
  std::string value;  // the unfolded value, escapes still in place
  // The exact bytes this property was read from (folded lines, line ends, blank lines after it).
  // Empty for a new or changed property, which is then formatted on writing.
  std::string original;

  // Values of every parameter with that (upper-case) name, split at commas, in lower case.
  std::vector<std::string> parameterValues(std::string_view name) const;
  bool hasParameter(std::string_view name) const;
};

struct Card {
  std::vector<Property> properties;  // every content line, BEGIN and END included
  std::string lineEnd = "\r\n";      // the line end the file uses, kept for the lines we write
  std::string version() const;       // "3.0" or "4.0"
};

// Exactly one VCARD of version 3.0 or 4.0, in UTF-8. Raises ParseError with a short reason.
Card parseCard(std::string_view text);
// The card as text: original bytes for every untouched property, formatted lines for the rest.
std::string serializeCard(const Card& card);
// One property as folded content lines (at most 75 octets each, never inside a UTF-8 sequence).
std::string formatProperty(const Property& property, std::string_view lineEnd);

// TEXT values: backslash, newline, comma and semicolon escaped as both versions require.
std::string escapeText(std::string_view text);
std::string unescapeText(std::string_view value);
// The value split at separators that are not escaped; the pieces keep their escapes.
std::vector<std::string> splitValue(std::string_view value, char separator);

bool isValidUtf8(std::string_view text);

}  // namespace corvio::platform::vcard
