// Any standard input through the whole batch: every input gets a reply that can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apple-apps/AppleMessageText/message_text_batch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvio;
  json::Value reply = msgtext::answerBatch(std::string_view(reinterpret_cast<const char*>(data), size));
  // Replies hold only texts the decoder checked as UTF-8, so they can always be written.
  if (!json::tryWrite(reply)) std::abort();
  return 0;
}
