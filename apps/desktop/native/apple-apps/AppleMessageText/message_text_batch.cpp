#include "apple-apps/AppleMessageText/message_text_batch.h"

#include <unordered_set>
#include <vector>

#include "apple-apps/AppleMessageText/batch_records.h"
#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/native_error.h"

namespace corvio::msgtext {
namespace {

[[noreturn]] void invalidBatch(const char* message) { protocol::reject(kInvalidBatchCode, message); }

void checkFields(const BatchRecord& record, std::unordered_set<std::string_view>& seenGuids) {
  if (!record.guid || !record.hexIsString) invalidBatch(kRecordMessage);
  const std::string& guid = *record.guid;
  if (guid.empty() || guid.size() > maxGuidBytes || !seenGuids.insert(guid).second) invalidBatch(kRecordMessage);
}

// The checks in the order the rules give them: the input's size, its syntax, the shape of
// "records", then each record's fields, all before any body is decoded since one bad record
// refuses the whole batch.
BatchRecords checkedBatch(std::string_view input) {
  if (input.size() > maxInputBytes) invalidBatch(kOverLimitMessage);
  BatchRecords batch = readBatchRecords(input);
  if (!batch.readable) invalidBatch(kNotJsonMessage);
  if (!batch.recordsArray || batch.count > maxRecords || !batch.everyEntryObject) invalidBatch(kRecordsShapeMessage);
  std::unordered_set<std::string_view> seenGuids;
  for (const BatchRecord& record : batch.records) checkFields(record, seenGuids);
  return batch;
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

json::Value decodedRecords(std::vector<BatchRecord>& records) {
  json::Value results = json::Value::array();
  std::size_t batchTotal = 0;
  for (BatchRecord& record : records) {
    const std::string& guid = *record.guid;
    if (!record.body) {
      results.push_back(unavailable(guid, reason::invalidBody));
      continue;
    }
    // Refused bodies stay counted: once the limit is passed, every later body is refused too.
    batchTotal += record.body->size();
    if (batchTotal > maxBatchBytes) {
      results.push_back(unavailable(guid, reason::batchByteLimit));
      continue;
    }
    results.push_back(decodedBody(guid, std::move(*record.body)));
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
    BatchRecords batch = checkedBatch(input);
    return json::Value{{"output", {{"records", decodedRecords(batch.records)}}}};
  } catch (const protocol::Failure& failure) {
    return batchError(failure.message);
  }
}

}  // namespace corvio::msgtext
