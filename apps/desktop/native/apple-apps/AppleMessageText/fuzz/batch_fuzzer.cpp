// Any standard input through the whole batch. Every input gets a reply that is JSON; the reply does
// not depend on how the input is split into reads; and the batch reader agrees with the platform's
// JSON reader (json::read, a parsed document) on whether the text is readable and on every part of
// it the batch rules look at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apple-apps/AppleMessageText/batch_reader.h"
#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "platform/native_error.h"

namespace {

using namespace corvio;
using namespace corvio::msgtext;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Record {
  bool guidIsString = false;
  std::string guid;
  bool hexIsString = false;
  std::optional<std::vector<std::uint8_t>> body;
  bool operator==(const Record&) const = default;
};

// What the rules look at, from either reader.
struct Seen {
  bool readable = false;
  bool recordsArray = false;
  bool everyEntryObject = true;
  std::size_t count = 0;
  std::vector<Record> records;  // the first maxRecords entries, while every entry is an object
  bool operator==(const Seen&) const = default;
};

class Recorder final : public BatchHandler {
public:
  explicit Recorder(Seen& seen) : seen_(seen) {}
  void recordsMember(bool isArray) override { seen_ = Seen{false, isArray, true, 0, {}}; }
  bool entry(bool isObject) override {
    ++seen_.count;
    seen_.everyEntryObject = seen_.everyEntryObject && isObject;
    return seen_.everyEntryObject && seen_.count <= maxRecords;
  }
  void record(RecordFields& fields) override {
    Record r{fields.guidIsString, fields.guidIsString ? fields.guid : "", fields.hexIsString, std::nullopt};
    if (fields.hexIsString && fields.bodyValid) r.body = fields.body;
    seen_.records.push_back(std::move(r));
  }

private:
  Seen& seen_;
};

Seen byBatchReader(std::string_view text) {
  Seen seen;
  Recorder recorder(seen);
  BatchInput input([&text](char* buffer, std::size_t size) {
    const std::size_t count = std::min(size, text.size());
    if (count > 0) text.copy(buffer, count);
    text.remove_prefix(count);
    return count;
  });
  // What an unreadable text showed before its error counts for nothing, as for a parsed document.
  if (!readBatch(input, recorder)) return Seen{};
  seen.readable = true;
  return seen;
}

Seen byParsedDocument(std::string_view text) {
  Seen seen;
  json::Value document;
  try {
    document = json::read(text);
  } catch (const platform::NativeError&) {
    return seen;
  }
  seen.readable = true;
  const json::Value* records = json::member(document, "records");
  seen.recordsArray = records && records->is_array();
  if (!seen.recordsArray) return seen;
  seen.count = records->size();
  for (const json::Value& entry : *records) {
    seen.everyEntryObject = seen.everyEntryObject && entry.is_object();
    if (!seen.everyEntryObject || seen.records.size() == maxRecords) continue;
    Record r;
    if (auto guid = json::stringMember(entry, "guid")) r = Record{true, guid->substr(0, maxGuidBytes + 1), false, {}};
    if (auto hex = json::stringMember(entry, "hex")) {
      r.hexIsString = true;
      if (hex->size() <= maxHexBytes) r.body = decodeHex(*hex);
    }
    seen.records.push_back(std::move(r));
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string reply = answerBatch(input);
  // Replies hold only texts the decoder checked as UTF-8 and guids the reader checked: always JSON.
  try {
    json::read(reply);
  } catch (const platform::NativeError&) {
    std::abort();
  }
  // Chunk boundaries anywhere, even inside an escape or a character, change nothing.
  require(answerBatch(input, 1 + (size > 0 ? data[size - 1] % 13 : 0)) == reply);
  if (size <= maxInputBytes) require(byBatchReader(input) == byParsedDocument(input));
  return 0;
}
