#pragma once
// The one JSON module of the system: every JSON text is read and written here.
//
// Values are nlohmann::json. Objects are std::map-backed, so keys are kept in ascending byte
// order, which for UTF-8 is ascending code point order: the writer's sorted-keys rule holds by
// construction. Booleans stay apart from numbers; integers and doubles compare by value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_text_bytes.h"

namespace corvio::json {

using Value = nlohmann::json;

// Domain and codes that reading and writing errors carry (the platform's JSON services use these).
inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t kReadErrorCode = 3840;
inline constexpr std::int64_t kWriteErrorCode = 3851;
// Deeper documents are refused as unreadable rather than risk exhausting memory or stack later.
inline constexpr std::size_t kMaxDepth = 512;

// Parses UTF-8 JSON whose top level is an object or an array. Anything else (another top-level
// value, a syntax error, invalid UTF-8, nesting deeper than kMaxDepth) raises
// platform::NativeError{kErrorDomain, kReadErrorCode}.
Value read(std::string_view text);

// Like read, but any JSON value is accepted at the top level.
Value readAnyTopLevel(std::string_view text);

// Reads a text as read does, and fails alike, without building its top-level object: each member
// of a top-level object is handed over in document order, its value built whole and free to be
// moved from. A name given twice is handed over twice, so the last one handed over is the one read
// would keep. The members of a top-level array are checked and not handed over. For a reader that
// takes the members into fields of its own: the object's tree is never built and then taken apart.
using MemberReader = std::function<void(std::string_view name, Value& value)>;
void readMembers(std::string_view text, const MemberReader& member);

// Compact text, keys sorted at every level. Raises platform::NativeError{kErrorDomain,
// kWriteErrorCode} and produces nothing when the value holds a non-finite number or a string
// that is not valid UTF-8.
std::string write(const Value& value);

// write, or nothing when the value cannot be written.
std::optional<std::string> tryWrite(const Value& value);

using bytes::plainByte;

// A member name fixed in the program's text. Checked while compiling to hold only plain bytes, so
// a writer copies it as it stands instead of testing it byte by byte on every row: a long listing
// writes some two thousand names.
class Name {
public:
  template <std::size_t N>
  consteval Name(const char (&text)[N]) : text_(text, N - 1) {
    for (const char c : text_) {
      if (!plainByte(static_cast<unsigned char>(c))) throw "a fixed name must be plain ASCII";  // fails the build
    }
  }
  constexpr std::string_view text() const { return text_; }

private:
  std::string_view text_;
};

// Writes JSON text a piece at a time, each piece exactly as write writes it, for a long answer
// written as it is made instead of first being built whole as a tree. The caller gives an
// object's members in ascending key order, the order write keeps. Raises as write does; the text
// is then unfinished and is to be dropped.
class TextWriter {
public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // Any name, written as a string is; a fixed name, copied whole. A bare literal fits both, so
  // its caller says which.
  void key(std::string_view name);
  void key(Name name);
  void value(const Value& v);
  void value(std::string_view s);
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const char* s) { value(std::string_view(s)); }
  void value(bool b);
  std::string take() { return std::move(text_); }
  // Room for about this much text, for a caller that knows roughly how long it will be: the text
  // then does not grow by doubling, which copies it each time into memory not yet touched.
  void reserve(std::size_t bytes) { text_.reserve(bytes); }

private:
  void open(char bracket);
  void close(char bracket);
  void separate();
  // Writes one value of an array or object (or the top level) with write, after its comma.
  template <class Write>
  void oneValue(Write write);
  void tree(const Value& v);
  void object(const Value& v);
  void array(const Value& v);
  void writtenText(const Value::binary_t& bytes);
  template <class Integer>
  void integer(Integer n);
  void number(double d);
  void string(std::string_view s);
  void escape(unsigned char c);

  std::string text_;
  bool needComma_ = false;  // a value was just completed: the next value or key comes after a ','
};

// A value that stands in a tree for text a TextWriter wrote: write copies the text where the
// value stands. To everything else it is an opaque binary value, so it belongs only in a tree
// that is about to be written.
Value writtenText(std::string text);

// A JSON number's value as a double; nothing for booleans and every non-number.
std::optional<double> number(const Value& value);

// A JSON number that is finite, integral and within [low, high]; nothing otherwise
// (booleans, strings, NaN, 1e300 and 5.5 included). Range-checked before any conversion.
std::optional<std::int64_t> integer(const Value& value, std::int64_t low, std::int64_t high);

// The member's value, or nullptr when the object has no member of that name (or is no object).
const Value* member(const Value& object, std::string_view key);

// The member as a string, or nothing when missing or not a string.
std::optional<std::string> stringMember(const Value& object, std::string_view key);

// The member as a boolean, or nothing when missing or not a boolean (numbers are not booleans).
std::optional<bool> booleanMember(const Value& object, std::string_view key);

// The member when it is an object, or an array; nullptr when missing or of another type.
const Value* objectMember(const Value& object, std::string_view key);
const Value* arrayMember(const Value& object, std::string_view key);

// Sets object[key] when there is a value; a missing value leaves the member out, not null.
template <class T>
void putIfPresent(Value& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace corvio::json
