#include "platform/json.h"

#include <cmath>
#include <vector>

#include "native_error.h"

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

[[noreturn]] void readFailure() { throw platform::NativeError(kErrorDomain, kReadErrorCode, "JSON text is not readable"); }
[[noreturn]] void writeFailure() { throw platform::NativeError(kErrorDomain, kWriteErrorCode, "JSON value is not writable"); }

// Integral doubles are written as integers (5.0 as 5), as the platform's writer does, when they
// fit in 64 bits; other finite doubles in the shortest form that reads back to the same value.
bool integralDouble(double d) {
  return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// Checks every number and reports whether any double must be rewritten as an integer.
// Iterative: replies can be deep when they echo the caller's data.
bool checkNumbers(const Value& root) {
  bool rewrite = false;
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->is_number_float()) {
      double d = v->get<double>();
      if (!std::isfinite(d)) writeFailure();
      rewrite = rewrite || integralDouble(d);
    } else if (v->is_structured()) {
      for (const auto& child : *v) pending.push_back(&child);
    }
  }
  return rewrite;
}

void rewriteIntegralDoubles(Value& root) {
  std::vector<Value*> pending{&root};
  while (!pending.empty()) {
    Value* v = pending.back();
    pending.pop_back();
    if (v->is_number_float()) {
      double d = v->get<double>();
      if (integralDouble(d)) *v = static_cast<std::int64_t>(d);
    } else if (v->is_structured()) {
      for (auto& child : *v) pending.push_back(&child);
    }
  }
}

Value parse(std::string_view text) {
  Value result;
  BoundedSax sax(result);
  if (!Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false)) readFailure();
  return result;
}

}  // namespace

Value read(std::string_view text) {
  Value result = parse(text);
  if (!result.is_object() && !result.is_array()) readFailure();
  return result;
}

Value readAnyTopLevel(std::string_view text) { return parse(text); }

std::string write(const Value& value) {
  try {
    if (!checkNumbers(value)) return value.dump();
    Value copy = value;
    rewriteIntegralDoubles(copy);
    return copy.dump();
  } catch (const nlohmann::json::exception&) {
    writeFailure();  // invalid UTF-8 in a string
  }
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
