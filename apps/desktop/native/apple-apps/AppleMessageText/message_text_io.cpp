#include "apple-apps/AppleMessageText/message_text_io.h"

#include <algorithm>

#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/native_error.h"
#include "platform/standard_io.h"

namespace corvio::msgtext {

std::optional<std::string> readBatchInput() {
  std::string buffer;
  buffer.reserve(maxInputBytes + 1);  // one allocation: growing a megabyte by doubling was most of a run
  try {
    while (buffer.size() <= maxInputBytes) {
      const std::size_t held = buffer.size();
      const std::size_t ask = std::min(inputChunkBytes, maxInputBytes + 1 - held);
      buffer.resize(held + ask);
      const std::size_t got = platform::readStandardInputSome(buffer.data() + held, ask);
      buffer.resize(held + got);
      if (got == 0) break;
    }
  } catch (const platform::NativeError&) {
    return std::nullopt;
  }
  return buffer;
}

void write(const json::Value& object) {
  std::optional<std::string> text = json::tryWrite(object);
  if (!text) return;
  try {
    platform::writeStandardOutput(*text);
    platform::writeStandardOutput("\n");
  } catch (const platform::NativeError&) {
    // The reader has gone; there is no one left to tell.
  }
}

void writeError(const std::string& message) { write(batchError(message)); }

}  // namespace corvio::msgtext
