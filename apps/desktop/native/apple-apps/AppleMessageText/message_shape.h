#pragma once
// Which decoded archives count as message text: a plain attributed string whose string object
// holds exactly one string.
#include <optional>
#include <string>
#include <vector>

#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {

// The message text of a parsed body, or nothing when the archive has another shape or its text
// exceeds maxBlobBytes. decoder is the one that produced results from the whole body.
std::optional<std::string> messageText(const TypedStreamDecoder& decoder, const std::vector<Archivable>& results);

}  // namespace corvio::msgtext
