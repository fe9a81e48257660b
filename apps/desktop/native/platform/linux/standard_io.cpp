/*
 * Moves raw bytes through the process's standard streams, repeating calls that a signal
 * interrupted and raising NativeError with errno on other failures.
 */
#include "platform/standard_io.h"

#include <cerrno>
#include <unistd.h>

#include "platform/native_error.h"

namespace corvio::platform {

InputBytes readStandardInput(std::size_t cap) {
  InputBytes input;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw NativeError(kPosixErrorDomain, errno, "standard input is not readable");
    }
    // Stores at most cap + 1 bytes. With cap 10, an eleventh byte is kept as proof of the excess;
    // later chunks are still read to the end of input but add nothing.
    std::size_t room = cap + 1 - input.bytes.size();
    input.bytes.append(chunk, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
  }
  input.overCap = input.bytes.size() > cap;
  return input;
}

std::size_t readStandardInputSome(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    // Zero means end of input.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw NativeError(kPosixErrorDomain, errno, "standard input is not readable");
  }
}

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw NativeError(kPosixErrorDomain, errno, "standard output is not writable");
    }
    // write may take only part of the bytes, so the loop continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace corvio::platform
