#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "native_error.h"
#include "platform/json_plain_reader.h"
#include "platform/json_text_bytes.h"

namespace corvio::json {
namespace {

using Dom = nlohmann::detail::json_sax_dom_parser<Value>;

// The library's DOM builder, with a depth bound: the parser itself is iterative, but a bound keeps
// hostile input from building millions of nested containers.
class BoundedSax {
public:
  explicit BoundedSax(Value& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Value::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Value::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(std::string& v) { return dom_.key(v); }
  bool end_object() { --depth_; return dom_.end_object(); }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() { --depth_; return dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  bool enter() { return ++depth_ <= kMaxDepth; }
  Dom dom_;
  std::size_t depth_ = 0;
};

// Hands each member of a top-level object to a reader, building only the members' own values
// with the library's DOM builder; the depth bound is BoundedSax's.
class MemberSax {
public:
  explicit MemberSax(const MemberReader& reader) : reader_(reader) {}

  bool null() { return building() ? dom_->null() : member(Value()); }
  bool boolean(bool v) { return building() ? dom_->boolean(v) : member(Value(v)); }
  bool number_integer(Value::number_integer_t v) { return building() ? dom_->number_integer(v) : member(Value(v)); }
  bool number_unsigned(Value::number_unsigned_t v) { return building() ? dom_->number_unsigned(v) : member(Value(v)); }
  bool number_float(Value::number_float_t v, const std::string& s) {
    return building() ? dom_->number_float(v, s) : member(Value(v));
  }
  bool string(std::string& v) { return building() ? dom_->string(v) : member(Value(std::move(v))); }
  bool binary(Value::binary_t& v) { return building() ? dom_->binary(v) : member(Value(std::move(v))); }
  bool key(std::string& v) {
    if (building()) return dom_->key(v);
    if (depth_ == 1) name_.swap(v);
    return true;
  }
  bool start_object(std::size_t n) { return open(n, true); }
  bool end_object() { return close(true); }
  bool start_array(std::size_t n) { return open(n, false); }
  bool end_array() { return close(false); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  bool building() const { return dom_.has_value(); }

  // A value directly inside the top level: a member when the top level is an object. A scalar at
  // the top level itself is not a readable document.
  bool member(Value&& value) {
    if (depth_ == 0) return false;
    if (depth_ == 1 && topIsObject_) reader_(name_, value);
    return true;
  }

  bool open(std::size_t n, bool object) {
    if (++depth_ > kMaxDepth) return false;
    if (depth_ == 1) {
      topIsObject_ = object;
      return true;
    }
    if (!building()) {
      if (depth_ != 2 || !topIsObject_) return true;  // inside a top-level array: checked only
      value_ = Value();
      dom_.emplace(value_, false);
    }
    return object ? dom_->start_object(n) : dom_->start_array(n);
  }

  bool close(bool object) {
    --depth_;
    if (!building()) return true;
    const bool closed = object ? dom_->end_object() : dom_->end_array();
    if (depth_ == 1) {
      dom_.reset();
      reader_(name_, value_);
    }
    return closed;
  }

  const MemberReader& reader_;
  std::size_t depth_ = 0;
  bool topIsObject_ = false;
  std::string name_;
  Value value_;
  std::optional<Dom> dom_;
};

[[noreturn]] void readFailure() { throw platform::NativeError(kErrorDomain, kReadErrorCode, "JSON text is not readable"); }
[[noreturn]] void writeFailure() { throw platform::NativeError(kErrorDomain, kWriteErrorCode, "JSON value is not writable"); }

// Integral doubles are written as integers (5.0 as 5), as the platform's writer does, when they
// fit in 64 bits; other finite doubles in the shortest form that reads back to the same value.
bool integralDouble(double d) {
  return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

Value parse(std::string_view text) {
  if (auto plain = plain::read(text)) return std::move(*plain);
  Value result;
  BoundedSax sax(result);
  if (!Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false)) readFailure();
  return result;
}

}  // namespace

// Pre-written text travels in a tree as a binary value of this subtype; no reader of this module
// makes binary values, so none can be mistaken for it.
constexpr std::uint64_t kWrittenTextSubtype = 0x436f7276;
constexpr std::size_t kRoomAfterWrittenText = 256;

// The compact text of a value, byte for byte what the library's dump() writes (members in the
// map's key order, control characters as six-character escapes, other characters as they are),
// with integral doubles written as integers. Written here rather than by dump() because dump()
// decodes every byte of every string through a state machine: for a month of events that was a
// seventh of the whole request. Runs of plain ASCII are copied whole; the rest is checked as UTF-8.
void TextWriter::beginObject() { open('{'); }
void TextWriter::endObject() { close('}'); }
void TextWriter::beginArray() { open('['); }
void TextWriter::endArray() { close(']'); }

void TextWriter::key(std::string_view name) {
  separate();
  string(name);
  text_ += ':';
}

// The name with its quotes and colon in one append (after the comma rule's own): piece by piece
// they cost a long listing some hundred thousand instructions.
void TextWriter::key(Name name) {
  const std::string_view text = name.text();
  char piece[64];
  if (text.size() > sizeof piece - 3) return key(text);
  separate();
  piece[0] = '"';
  std::memcpy(piece + 1, text.data(), text.size());
  piece[text.size() + 1] = '"';
  piece[text.size() + 2] = ':';
  text_.append(piece, text.size() + 3);
}

void TextWriter::value(const Value& v) { oneValue([&] { tree(v); }); }
void TextWriter::value(std::string_view s) { oneValue([&] { string(s); }); }
void TextWriter::value(bool b) { oneValue([&] { text_ += b ? "true" : "false"; }); }

void TextWriter::open(char bracket) {
  separate();
  text_ += bracket;
}

void TextWriter::close(char bracket) {
  text_ += bracket;
  needComma_ = true;
}

void TextWriter::separate() {
  if (needComma_) text_ += ',';
  needComma_ = false;
}

template <class Write>
void TextWriter::oneValue(Write write) {
  separate();
  write();
  needComma_ = true;
}

void TextWriter::tree(const Value& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: return object(v);
    case nlohmann::json::value_t::array: return array(v);
    case nlohmann::json::value_t::string: return string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean: text_ += v.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer: return integer(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return integer(v.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return number(v.get<double>());
    case nlohmann::json::value_t::null: text_ += "null"; return;
    case nlohmann::json::value_t::binary: return writtenText(v.get_binary());
    default: writeFailure();  // discarded values have no JSON text
  }
}

// A tree's containers are written with the same pieces a caller uses, so commas have one rule.
void TextWriter::object(const Value& v) {
  open('{');
  for (const auto& [name, member] : v.get_ref<const Value::object_t&>()) {
    key(name);
    value(member);
  }
  close('}');
}

void TextWriter::array(const Value& v) {
  open('[');
  for (const auto& element : v.get_ref<const Value::array_t&>()) value(element);
  close(']');
}

// Binary values have no JSON text, but for the one subtype that carries text already written.
void TextWriter::writtenText(const Value::binary_t& bytes) {
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenTextSubtype) writeFailure();
  // Written text is most of a long reply. Room for it and for what usually follows it (the
  // closing brackets of the reply) keeps the string from growing once more right after, which
  // would copy the whole reply into a block twice its size.
  text_.reserve(text_.size() + bytes.size() + kRoomAfterWrittenText);
  text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

template <class Integer>
void TextWriter::integer(Integer n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  text_.append(digits, end);
}

void TextWriter::number(double d) {
  if (!std::isfinite(d)) writeFailure();
  if (integralDouble(d)) return integer(static_cast<std::int64_t>(d));
  text_ += Value(d).dump();  // the library's shortest form that reads back to the same double
}

void TextWriter::string(std::string_view s) {
  text_ += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t at = 0; at < s.size();) {
    at += bytes::plainRun(s.substr(at));
    if (at == s.size()) break;
    const auto c = static_cast<unsigned char>(s[at]);
    text_.append(s.substr(plain, at - plain));
    if (c >= 0x80) {
      const std::size_t length = bytes::utf8SequenceLength(s, at);
      if (length == 0) writeFailure();  // invalid UTF-8 in a string
      text_.append(s.substr(at, length));
      at += length;
    } else {
      escape(c);
      ++at;
    }
    plain = at;
  }
  text_.append(s.substr(plain));
  text_ += '"';
}

void TextWriter::escape(unsigned char c) {
  switch (c) {
    case '"': text_ += "\\\""; return;
    case '\\': text_ += "\\\\"; return;
    case '\b': text_ += "\\b"; return;
    case '\t': text_ += "\\t"; return;
    case '\n': text_ += "\\n"; return;
    case '\f': text_ += "\\f"; return;
    case '\r': text_ += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      text_.append(code, sizeof code);
    }
  }
}

Value writtenText(std::string text) {
  // Copied as bytes (one memcpy): from char iterators the vector converts a character at a time.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Value::binary(Value::binary_t::container_type(bytes, bytes + text.size()), kWrittenTextSubtype);
}

Value read(std::string_view text) {
  Value result = parse(text);
  if (!result.is_object() && !result.is_array()) readFailure();
  return result;
}

Value readAnyTopLevel(std::string_view text) { return parse(text); }

void readMembers(std::string_view text, const MemberReader& member) {
  std::vector<plain::Member> members;
  members.reserve(16);  // a stored event has 15 members
  if (plain::readMembers(text, members)) {
    for (auto& [name, value] : members) member(name, value);
    return;
  }
  MemberSax sax(member);
  if (!Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false)) readFailure();
}

std::string write(const Value& value) {
  TextWriter writer;
  writer.value(value);
  return writer.take();
}

std::optional<std::string> tryWrite(const Value& value) {
  try {
    return write(value);
  } catch (const platform::NativeError&) {
    return std::nullopt;
  }
}

std::optional<double> number(const Value& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::int64_t> integer(const Value& value, std::int64_t low, std::int64_t high) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    auto i = value.get<std::int64_t>();
    if (i < low || i > high) return std::nullopt;
    return i;
  }
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (high < 0 || u > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(u) < low) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (!value.is_number_float()) return std::nullopt;
  double d = value.get<double>();
  // Written so that NaN fails every comparison and nothing out of range is ever converted.
  if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || std::trunc(d) != d) return std::nullopt;
  if (!integralDouble(d)) return std::nullopt;
  auto i = static_cast<std::int64_t>(d);
  if (i < low || i > high) return std::nullopt;
  return i;
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> booleanMember(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Value* objectMember(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const Value* arrayMember(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

}  // namespace corvio::json
