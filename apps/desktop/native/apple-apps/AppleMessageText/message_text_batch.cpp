#include "apple-apps/AppleMessageText/message_text_batch.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "apple-apps/AppleMessageText/batch_reader.h"
#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::msgtext {
namespace {

json::Value available(const std::string& guid, std::string text) {
  return json::Value{{"available", true}, {"decoder", kDecoderName}, {"guid", guid}, {"text", std::move(text)}};
}

json::Value decodedText(const std::string& guid, TypedStreamDecoder& decoder) {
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

// The batch rules, applied as the reader reaches each part. A record is answered as soon as its
// object ends, so only the answers are kept, already written; whether they make the reply is
// known only at the end of the input, since anything later (a syntax error, another entry, a
// "records" member that replaces this one) can still turn the whole batch into an error.
class BatchAnswer final : public BatchHandler {
public:
  void recordsMember(bool isArray) override {
    recordsArray_ = isArray;
    everyEntryObject_ = true;
    count_ = 0;
    recordRefused_ = false;
    seenGuids_.clear();
    batchTotal_ = 0;
    reply_.assign(kOpening);
  }

  // Once the batch is refused whatever follows, no further record is read or decoded.
  bool entry(bool isObject) override {
    ++count_;
    if (!isObject) everyEntryObject_ = false;
    return isObject && everyEntryObject_ && count_ <= maxRecords && !recordRefused_;
  }

  void record(RecordFields& fields) override {
    if (!fields.guidIsString || !fields.hexIsString || fields.guid.empty() || fields.guid.size() > maxGuidBytes ||
        !seenGuids_.insert(fields.guid).second) {
      recordRefused_ = true;
      return;
    }
    if (reply_.size() > kOpening.size()) reply_ += ',';
    reply_ += json::write(answer(fields));
  }

  // The checks in the order the rules give them: the input's syntax, the shape of "records", then
  // each record's fields.
  std::string reply(bool readable) {
    if (!readable) return error(kNotJsonMessage);
    if (!recordsArray_ || count_ > maxRecords || !everyEntryObject_) return error(kRecordsShapeMessage);
    if (recordRefused_) return error(kRecordMessage);
    reply_ += kClosing;
    return std::move(reply_);
  }

  static std::string error(const char* message) { return json::write(batchError(message)); }

private:
  json::Value answer(RecordFields& fields) {
    if (!fields.bodyValid) return unavailable(fields.guid, reason::invalidBody);
    // Refused bodies stay counted: once the limit is passed, every later body is refused too.
    batchTotal_ += fields.body.size();
    if (batchTotal_ > maxBatchBytes) return unavailable(fields.guid, reason::batchByteLimit);
    TypedStreamDecoder decoder(std::move(fields.body));
    json::Value answer = decodedText(fields.guid, decoder);
    fields.body = std::move(decoder).releaseStream();  // its storage serves the next body
    return answer;
  }

  bool recordsArray_ = false;
  bool everyEntryObject_ = true;
  std::size_t count_ = 0;
  bool recordRefused_ = false;
  std::unordered_set<std::string> seenGuids_;
  std::size_t batchTotal_ = 0;
  // The reply as it will be if nothing later refuses the batch: the one key at each level around
  // the answers, in the writer's form, then the records' answers so far, separated by commas. Room
  // for a typical reply is reserved once: growing it by doubling touched fresh memory each time.
  static constexpr std::string_view kOpening = R"({"output":{"records":[)";
  static constexpr std::string_view kClosing = "]}}";
  std::string reply_ = [] {
    std::string opening;
    opening.reserve(65536);
    return opening.append(kOpening);
  }();
};

}  // namespace

json::Value unavailable(const std::string& guid, const char* reason) {
  return json::Value{{"available", false}, {"guid", guid}, {"reason", reason}};
}

json::Value batchError(const std::string& message) { return protocol::errorEnvelope(kInvalidBatchCode, message); }

std::string answerBatch(BatchInput& input) {
  BatchAnswer answer;
  const bool readable = readBatch(input, answer);
  // The size limit comes first whatever the text, so the rest is read before anything is decided.
  input.drain();
  if (input.failed()) return BatchAnswer::error(kNotJsonMessage);
  if (input.overLimit()) return BatchAnswer::error(kOverLimitMessage);
  return answer.reply(readable);
}

std::string answerBatch(std::string_view input, std::size_t pieceBytes) {
  BatchInput pieces([&input, pieceBytes](char* buffer, std::size_t size) {
    const std::size_t count = std::min({size, pieceBytes, input.size()});
    if (count == 0) return count;
    std::memcpy(buffer, input.data(), count);
    input.remove_prefix(count);
    return count;
  });
  return answerBatch(pieces);
}

}  // namespace corvio::msgtext
