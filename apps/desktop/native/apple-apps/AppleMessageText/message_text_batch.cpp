#include "apple-apps/AppleMessageText/message_text_batch.h"

#include <unordered_set>
#include <vector>

#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/native_error.h"

namespace corvio::msgtext {
namespace {

[[noreturn]] void invalidBatch(const char* message) { protocol::reject(kInvalidBatchCode, message); }

json::Value parsedInput(std::string_view input) {
  if (input.size() > maxInputBytes) invalidBatch(kOverLimitMessage);
  try {
    return json::read(input);
  } catch (const platform::NativeError&) {
    invalidBatch(kNotJsonMessage);
  }
}

const json::Value& checkedRecords(const json::Value& document) {
  const json::Value* records = json::member(document, "records");
  if (!records || !records->is_array() || records->size() > maxRecords) invalidBatch(kRecordsShapeMessage);
  for (const auto& record : *records)
    if (!record.is_object()) invalidBatch(kRecordsShapeMessage);
  return *records;
}

struct RecordFields {
  const std::string& guid;
  const std::string& hex;
};

RecordFields checkedFields(const json::Value& record, std::unordered_set<std::string>& seenGuids) {
  const json::Value* guid = json::member(record, "guid");
  const json::Value* hex = json::member(record, "hex");
  if (!guid || !guid->is_string() || !hex || !hex->is_string()) invalidBatch(kRecordMessage);
  const auto& guidText = guid->get_ref<const std::string&>();
  if (guidText.empty() || guidText.size() > maxGuidBytes || !seenGuids.insert(guidText).second) invalidBatch(kRecordMessage);
  return {guidText, hex->get_ref<const std::string&>()};
}

json::Value available(const std::string& guid, std::string text) {
  return json::Value{{"available", true}, {"decoder", kDecoderName}, {"guid", guid}, {"text", std::move(text)}};
}

json::Value decodedBody(const std::string& guid, std::vector<std::uint8_t> body) {
  TypedStreamDecoder decoder(std::move(body));
  std::vector<Archivable> results;
  try {
    results = decoder.parse();
  } catch (const TypedStreamDecoderError&) {
    return unavailable(guid, reason::malformed);
  }
  auto text = messageText(decoder, results);
  if (!text) return unavailable(guid, reason::unsupportedShape);
  return available(guid, std::move(*text));
}

json::Value decodedRecords(const json::Value& records) {
  json::Value results = json::Value::array();
  std::unordered_set<std::string> seenGuids;
  std::size_t batchTotal = 0;
  for (const auto& record : records) {
    auto [guid, hex] = checkedFields(record, seenGuids);
    auto body = hex.size() <= maxHexBytes ? decodeHex(hex) : std::nullopt;
    if (!body) {
      results.push_back(unavailable(guid, reason::invalidBody));
      continue;
    }
    // Refused bodies stay counted: once the limit is passed, every later body is refused too.
    batchTotal += body->size();
    if (batchTotal > maxBatchBytes) {
      results.push_back(unavailable(guid, reason::batchByteLimit));
      continue;
    }
    results.push_back(decodedBody(guid, std::move(*body)));
  }
  return results;
}

}  // namespace

json::Value unavailable(const std::string& guid, const char* reason) {
  return json::Value{{"available", false}, {"guid", guid}, {"reason", reason}};
}

json::Value batchError(const std::string& message) { return protocol::errorEnvelope(kInvalidBatchCode, message); }

json::Value answerBatch(std::string_view input) {
  try {
    json::Value document = parsedInput(input);
    return json::Value{{"output", {{"records", decodedRecords(checkedRecords(document))}}}};
  } catch (const protocol::Failure& failure) {
    return batchError(failure.message);
  }
}

}  // namespace corvio::msgtext
