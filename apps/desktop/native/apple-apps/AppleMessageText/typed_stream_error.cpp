/*
 * Builds the exceptions that report why a typedstream archive could not be decoded. Each factory
 * composes the whole description up front and then fills only the fields of its own kind, so
 * what() just hands back a stored string. The other fields keep their defaults, so check kind()
 * before reading index(), byte() or underlying().
 */
#include "apple-apps/AppleMessageText/typed_stream_error.h"

#include <cstdio>

namespace corvio::msgtext {
namespace {

constexpr const char* kInvalidUtf8Domain = "Invalid UTF-8";

// Lower-case hexadecimal with a leading minus sign for negative values.
std::string hex(std::int64_t value) {
  char buffer[24];
  // Negation comes after the cast to unsigned, because the magnitude of the smallest 64-bit value
  // does not fit the signed type.
  auto magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::snprintf(buffer, sizeof buffer, "%s%llx", value < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
  return buffer;
}

}  // namespace

platform::NativeError invalidUtf8Error() {
  // The platform's own description of an error that carries no user information.
  return platform::NativeError(kInvalidUtf8Domain, 0, "The operation couldn\u2019t be completed. (Invalid UTF-8 error 0.)");
}

TypedStreamDecoderError TypedStreamDecoderError::outOfBounds(std::int64_t index, std::int64_t length) {
  // Both numbers print in hexadecimal without a prefix: index 16 in a 16-byte stream reads "Index
  // 10 is outside of range 10!".
  TypedStreamDecoderError error(Kind::outOfBounds, "Index " + hex(index) + " is outside of range " + hex(length) + "!");
  error.index_ = index;
  error.length_ = length;
  return error;
}

TypedStreamDecoderError TypedStreamDecoderError::stringParseError(platform::NativeError underlying) {
  TypedStreamDecoderError error(Kind::stringParseError, std::string("Failed to parse string: ") + underlying.what());
  // Moved only now, since the description above still reads underlying.what().
  error.underlying_ = std::move(underlying);
  return error;
}

TypedStreamDecoderError TypedStreamDecoderError::invalidPointer(std::uint8_t byte) {
  TypedStreamDecoderError error(Kind::invalidPointer, "Failed to parse pointer: " + hex(byte));
  error.byte_ = byte;
  return error;
}

TypedStreamDecoderError TypedStreamDecoderError::invalidHeader() {
  return TypedStreamDecoderError(Kind::invalidHeader, "Invalid typedstream header!");
}

TypedStreamDecoderError TypedStreamDecoderError::invalidArray() {
  return TypedStreamDecoderError(Kind::invalidArray, "Failed to parse array data");
}

TypedStreamDecoderError TypedStreamDecoderError::valueLimitExceeded() {
  return TypedStreamDecoderError(Kind::valueLimitExceeded, "Archive holds more values than supported!");
}

}  // namespace corvio::msgtext
