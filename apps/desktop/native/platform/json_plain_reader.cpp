#include "platform/json_plain_reader.h"

#include <cstdint>

#include "platform/json_text_bytes.h"

namespace corvio::json::plain {
namespace {

// Integers of up to 18 digits fit both 64-bit types with room to spare, so they need no
// overflow test; longer ones (and every fraction or exponent) are the library's to convert.
constexpr int kPlainDigits = 18;

// Recursive descent over the text. Every method returns false as soon as the text leaves the
// plain forms (or JSON itself); the reading then ends there. A MemberCursor starts a reader at the
// position where its previous step ended.
class Reader {
public:
  explicit Reader(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}
  std::size_t position() const { return at_; }

  bool document(Value& out) { return value(out, 0) && atEnd(); }

  bool members(std::vector<Member>& members) {
    skipSpace();
    if (peek() == '[') {
      Value ignored;
      return array(ignored, 0) && atEnd();
    }
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return atEnd();
    do {
      Member& member = members.emplace_back();
      if (!string(member.name) || !colon() || !value(member.value, 1)) return false;
      skipSpace();
    } while (take(','));
    return take('}') && atEnd();
  }

  // The pieces a MemberCursor walks an object with.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }

  bool atEnd() {
    skipSpace();
    return at_ == text_.size();
  }

  bool colon() {
    skipSpace();
    return take(':');
  }

  // depth counts the containers around the value.
  bool value(Value& out, int depth) {
    skipSpace();
    switch (peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal("true", out, true);
      case 'f': return literal("false", out, false);
      case 'n': return literal("null", out, nullptr);
      default: return number(out);
    }
  }

  bool string(std::string& out) {
    out.clear();
    skipSpace();
    if (!take('"')) return false;
    std::size_t plain = at_;  // start of the run of bytes copied as they stand
    while (true) {
      at_ += bytes::plainRun(text_.substr(at_));
      if (at_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[at_]);
      out.append(text_, plain, at_ - plain);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        const std::size_t length = bytes::utf8SequenceLength(text_, at_);
        if (length == 0) return false;
        out.append(text_, at_, length);
        at_ += length;
      } else {
        return false;  // a control character: JSON wants it escaped
      }
      plain = at_;
    }
  }

private:
  template <class T>
  bool literal(std::string_view word, Value& out, T result) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    out = result;
    return true;
  }

  bool object(Value& out, int depth) {
    if (depth + 1 > kPlainDepth) return false;
    ++at_;  // '{'
    out = Value::object();
    skipSpace();
    if (take('}')) return true;
    std::string name;
    do {
      skipSpace();
      Value element;
      if (!string(name) || !colon() || !value(element, depth + 1)) return false;
      // As the library's builder does, a repeated name keeps the last value.
      out[name] = std::move(element);
      skipSpace();
    } while (take(','));
    return take('}');
  }

  bool array(Value& out, int depth) {
    if (depth + 1 > kPlainDepth) return false;
    ++at_;  // '['
    out = Value::array();
    skipSpace();
    if (take(']')) return true;
    do {
      Value element;
      if (!value(element, depth + 1)) return false;
      out.push_back(std::move(element));
      skipSpace();
    } while (take(','));
    return take(']');
  }

  // The two-character escapes; \u and anything else is left to the library.
  bool escape(std::string& out) {
    if (at_ + 1 >= text_.size()) return false;
    const char c = bytes::escapedByte(text_[at_ + 1]);
    if (c == '\0') return false;
    out += c;
    at_ += 2;
    return true;
  }

  bool number(Value& out) {
    const bool negative = take('-');
    const std::size_t first = at_;
    std::uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - first;
    if (digits == 0 || digits > kPlainDigits || (digits > 1 && text_[first] == '0')) return false;
    const char next = peek();
    if (next == '.' || next == 'e' || next == 'E') return false;
    if (negative) {
      out = -static_cast<std::int64_t>(magnitude);
    } else {
      out = magnitude;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<Value> read(std::string_view text) {
  Value result;
  if (!Reader(text).document(result)) return std::nullopt;
  return result;
}

bool readMembers(std::string_view text, std::vector<Member>& members) { return Reader(text).members(members); }

MemberCursor::Step MemberCursor::next() {
  Reader reader(text_, at_);
  reader.skipSpace();
  if (!inObject_) {
    if (!reader.take('{')) return Step::notPlain;
    inObject_ = true;
    reader.skipSpace();
    if (reader.take('}')) return reader.atEnd() ? Step::end : Step::notPlain;
  } else if (!reader.take(',')) {
    return reader.take('}') && reader.atEnd() ? Step::end : Step::notPlain;
  }
  if (!reader.string(name_) || !reader.colon()) return Step::notPlain;
  at_ = reader.position();
  return Step::member;
}

bool MemberCursor::value(Value& out) {
  Reader reader(text_, at_);
  if (!reader.value(out, 1)) return false;
  at_ = reader.position();
  return true;
}

bool MemberCursor::text(std::optional<std::string>& out) {
  Reader reader(text_, at_);
  reader.skipSpace();
  bool read;
  if (reader.peek() == '"') {
    read = reader.string(out.emplace());
  } else {
    Value other;
    read = reader.value(other, 1);
    out.reset();
  }
  at_ = reader.position();
  return read;
}

}  // namespace corvio::json::plain
