#include "apple-apps/AppleMessageText/message_text_batch.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "apple-apps/AppleMessageText/batch_reader.h"
#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/record_answers.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::msgtext {
namespace {

// The answer for a body that is within the limits, written to answers.
void answerDecoded(const std::string& guid, TypedStreamDecoder& decoder, RecordAnswers& answers) {
  const std::vector<Archivable>* results = nullptr;
  try {
    results = &decoder.parse();
  } catch (const TypedStreamDecoderError&) {
    return answers.unavailable(guid, reason::malformed);
  }
  const auto text = messageText(decoder, *results);
  if (!text) return answers.unavailable(guid, reason::unsupportedShape);
  answers.available(guid, *text);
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
    answers_.restart();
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
    answer(fields);
  }

  // The checks in the order the rules give them: the input's syntax, the shape of "records", then
  // each record's fields.
  std::string reply(bool readable) {
    if (!readable) return error(kNotJsonMessage);
    if (!recordsArray_ || count_ > maxRecords || !everyEntryObject_) return error(kRecordsShapeMessage);
    if (recordRefused_) return error(kRecordMessage);
    return answers_.finish();
  }

  static std::string error(const char* message) { return json::write(batchError(message)); }

private:
  void answer(RecordFields& fields) {
    if (!fields.bodyValid) return answers_.unavailable(fields.guid, reason::invalidBody);
    // Refused bodies stay counted: once the limit is passed, every later body is refused too.
    batchTotal_ += fields.body.size();
    if (batchTotal_ > maxBatchBytes) return answers_.unavailable(fields.guid, reason::batchByteLimit);
    decoder_.restart(std::move(fields.body));
    answerDecoded(fields.guid, decoder_, answers_);
    fields.body = decoder_.releaseStream();  // its storage serves the next body
  }

  bool recordsArray_ = false;
  bool everyEntryObject_ = true;
  std::size_t count_ = 0;
  bool recordRefused_ = false;
  std::unordered_set<std::string> seenGuids_;
  std::size_t batchTotal_ = 0;
  TypedStreamDecoder decoder_;  // one for every body, so that its tables keep their storage
  // The answers as the reply will hold them if nothing later refuses the batch.
  RecordAnswers answers_;
};

}  // namespace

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
