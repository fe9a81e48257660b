#pragma once
// Which decoded archives count as message text: a plain attributed string whose string object
// holds exactly one string.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {

// The message text of a parsed body, or nothing when the archive has another shape or its text
// exceeds maxBlobBytes. decoder is the one that produced results from the whole body. The text is
// the one results hold, so it lasts as long as they do.
std::optional<std::string_view> messageText(const TypedStreamDecoder& decoder, const std::vector<Archivable>& results);

}  // namespace corvio::msgtext
