#pragma once
// The values a typedstream archive decodes into: type codes, classes, decoded values and the
// entries of the decoder's object table.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvio::msgtext {

// One element of a type string.
struct Type {
  enum class Kind : std::uint8_t {
    string,        // a class name entered into the types table
    array,         // "[count...": count raw bytes
    unknown,       // any other type character, carried through as a byte
    utf8String,    // "+"
    embeddedData,  // "*"
    object,        // "@"
    signedInt,     // "c", "i", "l", "q", "s"
    unsignedInt,   // "C", "I", "L", "Q", "S"
    float_,        // "f" (trailing underscore: the plain names are keywords)
    double_,       // "d"
  };
  Kind kind = Kind::unknown;
  std::string text;        // string
  std::int64_t count = 0;  // array
  std::uint8_t byte = 0;   // unknown

  static Type string(std::string name) { return Type{Kind::string, std::move(name), 0, 0}; }
  static Type array(std::int64_t elements) { return Type{Kind::array, {}, elements, 0}; }
  static Type of(Kind kind) { return Type{kind, {}, 0, 0}; }
  // The case a type character stands for; every byte maps to some case.
  static Type fromByte(std::uint8_t byte);

  bool operator==(const Type&) const = default;
};

using TypeList = std::vector<Type>;

struct Class {
  std::string name;
  std::uint64_t version = 0;
  bool operator==(const Class&) const = default;
};

// One decoded value; the alternatives are, in order: string, signedInteger, unsignedInteger,
// float, double, byte, array, class.
using Object = std::variant<std::string, std::int64_t, std::uint64_t, float, double, std::uint8_t,
                            std::vector<std::uint8_t>, Class>;

// One entry of the object table or of a parse result.
struct Archivable {
  enum class Kind : std::uint8_t { object, data, class_, type, placeholder };
  Kind kind = Kind::placeholder;
  Class cls;                   // object, class_
  std::vector<Object> values;  // object, data
  TypeList types;              // type

  static Archivable object(Class c, std::vector<Object> values) { return {Kind::object, std::move(c), std::move(values), {}}; }
  static Archivable data(std::vector<Object> values) { return {Kind::data, {}, std::move(values), {}}; }
  static Archivable classEntry(Class c) { return {Kind::class_, std::move(c), {}, {}}; }
  static Archivable type(TypeList types) { return {Kind::type, {}, {}, std::move(types)}; }
  static Archivable placeholder() { return {}; }

  // The text of a string instance, unless it looks like an attribute key or holds no letter or
  // digit; nothing for anything else.
  std::optional<std::string> stringValue() const;
  // The first value of a number instance when it is a signed integer (or a double).
  std::optional<std::int64_t> integerValue() const;
  std::optional<double> doubleValue() const;

  bool operator==(const Archivable&) const = default;
};

// What readClass found: an index into the object table, or a chain of classes, most derived first.
using ClassResult = std::variant<std::int64_t, std::vector<Archivable>>;

}  // namespace corvio::msgtext
