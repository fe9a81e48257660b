#pragma once
// One batch of archived message bodies in, one reply out: the whole of msgtext-helper apart from
// its process limits and its standard input and output.
#include <string>
#include <string_view>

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

// {"guid","available":false,"reason"}.
json::Value unavailable(const std::string& guid, const char* reason);

// The whole-batch error reply with that message.
json::Value batchError(const std::string& message);

// The reply to the input bytes read (at most maxInputBytes + 1 of them): {"output":{"records":[..]}}
// or a whole-batch error.
json::Value answerBatch(std::string_view input);

}  // namespace corvio::msgtext
