#pragma once
// Standard input and output of the helper programs.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvio::platform {

inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

struct InputBytes {
  std::string bytes;     // at most cap + 1 bytes of what was read
  bool overCap = false;  // more than cap bytes arrived
};

// Reads standard input to its end, keeping at most cap + 1 bytes (the rest is drained so the
// writer never sees a broken pipe). Raises NativeError{kPosixErrorDomain, errno} on a read error.
InputBytes readStandardInput(std::size_t cap);

// One read of standard input into buffer: the number of bytes read (at most size), 0 at the end.
// Raises NativeError{kPosixErrorDomain, errno} on a read error. For helpers that bound each read.
std::size_t readStandardInputSome(char* buffer, std::size_t size);

// Writes all of bytes to standard output in one write call where the system allows (retrying only
// the unwritten rest after a short write). Raises NativeError{kPosixErrorDomain, errno} on error.
void writeStandardOutput(std::string_view bytes);

}  // namespace corvio::platform
