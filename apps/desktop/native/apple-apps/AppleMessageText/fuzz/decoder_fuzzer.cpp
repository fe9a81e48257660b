// Any bytes through the typedstream decoder and the shape rule: a result or a decoder error only.
#include <cstddef>
#include <cstdint>

#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvio::msgtext;
  TypedStreamDecoder decoder(std::vector<std::uint8_t>(data, data + size));
  try {
    auto results = decoder.parse();
    (void)messageText(decoder, results);
    for (const auto& result : results) (void)result.stringValue();
  } catch (const TypedStreamDecoderError&) {
  }
  return 0;
}
