#pragma once
// Why a typedstream archive could not be decoded. The descriptions are diagnostics only; the
// helper's replies never carry them.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/native_error.h"

namespace corvio::msgtext {

class TypedStreamDecoderError : public std::exception {
public:
  enum class Kind : std::uint8_t {
    outOfBounds,          // a read past the end of the stream
    stringParseError,     // a string or class name that is not UTF-8
    invalidPointer,       // a reference byte from 0x80 to 0x91
    invalidHeader,        // not a typedstream of the supported version
    invalidArray,         // an array type without a positive count that fits 64 bits
    valueLimitExceeded,   // more decoded values than one archive may produce
  };

  static TypedStreamDecoderError outOfBounds(std::int64_t index, std::int64_t length);
  static TypedStreamDecoderError stringParseError(platform::NativeError underlying);
  static TypedStreamDecoderError invalidPointer(std::uint8_t byte);
  static TypedStreamDecoderError invalidHeader();
  static TypedStreamDecoderError invalidArray();
  static TypedStreamDecoderError valueLimitExceeded();

  Kind kind() const noexcept { return kind_; }
  std::int64_t index() const noexcept { return index_; }
  std::int64_t length() const noexcept { return length_; }
  std::uint8_t byte() const noexcept { return byte_; }
  const std::optional<platform::NativeError>& underlying() const noexcept { return underlying_; }

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

private:
  TypedStreamDecoderError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

  Kind kind_;
  std::string description_;
  std::int64_t index_ = 0;
  std::int64_t length_ = 0;
  std::uint8_t byte_ = 0;
  std::optional<platform::NativeError> underlying_;
};

// The platform error carried by stringParseError.
platform::NativeError invalidUtf8Error();

}  // namespace corvio::msgtext
