#pragma once
// One batch of archived message bodies in, one reply out: the whole of msgtext-helper apart from
// its process limits and its standard input and output.
#include <cstddef>
#include <string>
#include <string_view>

#include "apple-apps/AppleMessageText/batch_input.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/json.h"

namespace corvio::msgtext {

inline constexpr const char* kInvalidBatchCode = "apple_message_text_invalid";
inline constexpr const char* kOverLimitMessage = "Message text input exceeds the supported byte limit.";
inline constexpr const char* kNotJsonMessage = "Message text input is not valid structured JSON.";
inline constexpr const char* kRecordsShapeMessage = "Expected at most 200 selected message text records.";
inline constexpr const char* kRecordMessage = "Each selected record must have one unique GUID and a hex body.";
inline constexpr const char* kDecoderName = "madrid_typedstream_structural_v1";

namespace reason {
inline constexpr const char* invalidBody = "invalid_or_oversized_body";
inline constexpr const char* batchByteLimit = "batch_byte_limit";
inline constexpr const char* malformed = "malformed_or_unsupported_typedstream";
inline constexpr const char* unsupportedShape = "unsupported_attributed_string_shape";
}  // namespace reason

// The whole-batch error reply with that message.
json::Value batchError(const std::string& message);

// The reply to the batch read from input, as compact JSON with sorted keys:
// {"output":{"records":[..]}} or a whole-batch error. Reads the input to its end, or until more
// than maxInputBytes have arrived. Raises platform::NativeError when a reply cannot be written.
std::string answerBatch(BatchInput& input);

// The same for a batch held in memory, read in pieces of at most pieceBytes.
std::string answerBatch(std::string_view input, std::size_t pieceBytes = inputChunkBytes);

}  // namespace corvio::msgtext
