// Content lines as RFC 2425/2426 (vCard 3.0) and RFC 6350 (vCard 4.0) define them.
#include "platform/linux/vcard/content_lines.h"

#include <algorithm>
#include <cctype>

namespace corvio::platform::vcard {
namespace {

// Longest physical line written, in octets and without the line ending.
constexpr std::size_t kFoldOctets = 75;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// Control characters other than tab never belong in a logical line.
bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// One logical line and the bytes it came from.
struct LogicalLine {
  std::string text;
  std::string original;
};

// Joins folded lines and keeps the raw bytes beside the result: "NOTE:ab", then a line " cd",
// gives the text "NOTE:abcd" and an original holding both lines with their endings. lineEnd is
// taken from the first line alone.
std::vector<LogicalLine> unfold(std::string_view text, std::string& lineEnd) {
  std::vector<LogicalLine> lines;
  bool firstLine = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t newline = text.find('\n', at);
    std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view physical = text.substr(at, next - at);
    std::string_view content = physical;
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (firstLine) {
      // A difference of one byte is a lone LF. A first line without any ending falls to CR LF.
      lineEnd = physical.size() - content.size() == 1 ? "\n" : "\r\n";
      firstLine = false;
    }
    at = next;
    if (content.empty()) {
      // Blank lines are not content; they stay with the line before them so writing keeps them.
      if (lines.empty()) throw ParseError("the card starts with a blank line");
      lines.back().original.append(physical);
      continue;
    }
    if (content.front() == ' ' || content.front() == '\t') {
      if (lines.empty()) throw ParseError("the card starts with a continuation line");
      // Only one leading blank marks the fold; further blanks belong to the value.
      lines.back().text.append(content.substr(1));
      lines.back().original.append(physical);
      continue;
    }
    // The two on top of kMaxProperties leave room for the BEGIN and END lines.
    if (lines.size() >= kMaxProperties + 2) throw ParseError("the card has too many lines");
    lines.push_back({std::string(content), std::string(physical)});
  }
  return lines;
}

// Reads one unfolded line from left to right, with at_ as the cursor that the methods share and
// advance. It only views the text, so the line must outlive the parser.
class LineParser {
public:
  explicit LineParser(std::string_view line) : line_(line) {}

  Property parse() {
    Property p;
    std::string first = name();
    // '.' is not a name character, so name stops in front of it. In "item1.TEL:1" the first name
    // read turns out to be the group and a second one follows.
    if (at_ < line_.size() && line_[at_] == '.') {
      ++at_;
      p.group = first;
      first = name();
    }
    p.name = upper(first);
    while (at_ < line_.size() && line_[at_] == ';') {
      ++at_;
      p.parameters.push_back(parameter());
    }
    if (at_ >= line_.size() || line_[at_] != ':') throw ParseError("a content line has no ':' after its name");
    // Kept in its escaped form; callers split it first and unescape the pieces afterwards.
    p.value = std::string(line_.substr(at_ + 1));
    for (unsigned char c : p.value)
      if (isControl(c)) throw ParseError("a value holds a control character");
    return p;
  }

private:
  std::string name() {
    std::size_t start = at_;
    while (at_ < line_.size() && isNameChar(line_[at_])) ++at_;
    if (at_ == start) throw ParseError("a content line has no name");
    return std::string(line_.substr(start, at_ - start));
  }

  Parameter parameter() {
    Parameter p;
    std::string first = name();
    if (at_ >= line_.size() || line_[at_] != '=') {
      // A bare type word ("TEL;CELL:"), as older writers put it; read as TYPE=cell.
      p.name = "TYPE";
      p.values.push_back(first);
      return p;
    }
    p.name = upper(first);
    ++at_;
    p.values.push_back(parameterValue());
    while (at_ < line_.size() && line_[at_] == ',') {
      ++at_;
      p.values.push_back(parameterValue());
    }
    return p;
  }

  // Quotes are dropped, and between them ',', ';' and ':' are plain text. A bare value ends at any
  // of these or at a quote, so a quote in mid-value leaves the cursor where parse finds no ':' and
  // raises ParseError. An empty value is accepted.
  std::string parameterValue() {
    if (at_ < line_.size() && line_[at_] == '"') {
      std::size_t close = line_.find('"', at_ + 1);
      if (close == std::string_view::npos) throw ParseError("a quoted parameter value is not closed");
      std::string value(line_.substr(at_ + 1, close - at_ - 1));
      at_ = close + 1;
      for (unsigned char c : value)
        if (isControl(c)) throw ParseError("a parameter value holds a control character");
      return value;
    }
    std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] != ';' && line_[at_] != ':' && line_[at_] != ',' && line_[at_] != '"') {
      if (isControl(static_cast<unsigned char>(line_[at_]))) throw ParseError("a parameter value holds a control character");
      ++at_;
    }
    return std::string(line_.substr(start, at_ - start));
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

// Compares only the value without case, as parse has already put the name in upper case. A grouped
// property does not count.
bool is(const Property& p, std::string_view name, std::string_view value) {
  return p.name == name && p.group.empty() && upper(p.value) == value;
}

void checkStructure(const Card& card) {
  const auto& ps = card.properties;
  // The size test comes first: front and back need a property to look at, and one line cannot be
  // both BEGIN and END.
  if (ps.size() < 2 || !is(ps.front(), "BEGIN", "VCARD")) throw ParseError("the file does not start with BEGIN:VCARD");
  if (!is(ps.back(), "END", "VCARD")) throw ParseError("the card does not end with END:VCARD");
  for (std::size_t i = 1; i + 1 < ps.size(); ++i)
    if (ps[i].name == "BEGIN" || ps[i].name == "END") throw ParseError("the file holds more than one card");
  std::size_t versions = std::count_if(ps.begin(), ps.end(), [](const Property& p) { return p.name == "VERSION"; });
  if (versions != 1) throw ParseError("the card must have exactly one VERSION");
  std::string version = card.version();
  if (version != "3.0" && version != "4.0") throw ParseError("only vCard 3.0 and 4.0 are read");
}

bool needsQuotes(std::string_view value) {
  return value.find_first_of(",;:") != std::string_view::npos;
}

// Cuts a line into chunks of at most limit octets, never inside a UTF-8 sequence.
std::size_t cutBefore(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] would start the next chunk, so it must not be a continuation byte. With a two-byte
  // character at octets 74 and 75 and a limit of 75, the cut moves back to 74. Valid UTF-8 needs
  // at most three steps back, so the cut stays above zero and formatProperty makes progress.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::vector<std::string> Property::parameterValues(std::string_view wanted) const {
  std::vector<std::string> values;
  for (const Parameter& p : parameters) {
    if (p.name != wanted) continue;
    // Split once more because a quoted TYPE="home,work" was parsed as a single value; it yields
    // "home" and "work". wanted must be in upper case, as parsed names are.
    for (const std::string& v : p.values)
      for (const std::string& piece : splitValue(v, ','))
        if (!piece.empty()) values.push_back(lower(piece));
  }
  return values;
}

bool Property::hasParameter(std::string_view wanted) const {
  return std::any_of(parameters.begin(), parameters.end(), [&](const Parameter& p) { return p.name == wanted; });
}

std::string Card::version() const {
  for (const Property& p : properties)
    if (p.name == "VERSION") return p.value;
  return {};
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The shift leaves the payload bits of the lead byte: a mask of 0x1F for two bytes, 0x0F for
    // three and 0x07 for four.
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. It refuses overlong forms: C0
    // 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

Card parseCard(std::string_view text) {
  if (text.size() > kMaxCardBytes) throw ParseError("the card is too large");
  if (!isValidUtf8(text)) throw ParseError("the card is not UTF-8");
  Card card;
  for (LogicalLine& line : unfold(text, card.lineEnd)) {
    Property p = LineParser(line.text).parse();
    // With original set, serializeCard writes this property back byte for byte.
    p.original = std::move(line.original);
    card.properties.push_back(std::move(p));
  }
  checkStructure(card);
  return card;
}

// The value goes out as it stands, so it must be escaped already. A 200-octet ASCII line is folded
// into pieces of 75, 74 and 51 octets; one of exactly 75 stays whole.
std::string formatProperty(const Property& p, std::string_view lineEnd) {
  std::string line = p.group.empty() ? p.name : p.group + "." + p.name;
  for (const Parameter& parameter : p.parameters) {
    line += ";" + parameter.name + "=";
    for (std::size_t i = 0; i < parameter.values.size(); ++i) {
      if (i) line += ",";
      const std::string& v = parameter.values[i];
      line += needsQuotes(v) ? "\"" + v + "\"" : v;
    }
  }
  line += ":" + p.value;
  std::string folded;
  std::string_view rest = line;
  std::size_t limit = kFoldOctets;
  while (true) {
    std::size_t cut = cutBefore(rest, limit);
    folded.append(rest.substr(0, cut));
    folded.append(lineEnd);
    rest.remove_prefix(cut);
    if (rest.empty()) break;
    folded.push_back(' ');
    limit = kFoldOctets - 1;  // the leading space counts
  }
  return folded;
}

std::string serializeCard(const Card& card) {
  std::string text;
  // original wins over the parsed members, so a property edited in place must have its original
  // emptied, or the edit is not written.
  for (const Property& p : card.properties) text += p.original.empty() ? formatProperty(p, card.lineEnd) : p.original;
  return text;
}

// Turns text into a property value; a colon needs no escape there. The comma in "a,b" gets a
// backslash, and a line break becomes a backslash and an n.
std::string escapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': break;  // a CR LF pair in the text becomes one escaped newline
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescapeText(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A lone backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    char next = value[++i];
    out += (next == 'n' || next == 'N') ? '\n' : next;
  }
  return out;
}

// Escaped separators do not split, and escapes stay in the pieces: a\;b;c cut at ';' gives a\;b
// and c. Unescaping before the split would lose that difference. An empty value gives one empty
// piece, not none.
std::vector<std::string> splitValue(std::string_view value, char separator) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      pieces.back() += c;
      pieces.back() += value[++i];
    } else if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

}  // namespace corvio::platform::vcard
