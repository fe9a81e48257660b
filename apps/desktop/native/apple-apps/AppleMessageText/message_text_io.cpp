#include "apple-apps/AppleMessageText/message_text_io.h"

#include "platform/native_error.h"
#include "platform/standard_io.h"

namespace corvio::msgtext {

void writeReply(std::string_view reply) {
  try {
    platform::writeStandardOutput(reply);
    platform::writeStandardOutput("\n");
  } catch (const platform::NativeError&) {
    // The reader has gone; there is no one left to tell.
  }
}

}  // namespace corvio::msgtext
