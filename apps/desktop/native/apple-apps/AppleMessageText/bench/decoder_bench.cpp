// In-process throughput of the typedstream decoder on real archives, and where the time of the
// largest legal batch goes (the batch reader against the whole batch).
#include <filesystem>
#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include "apple-apps/AppleMessageText/batch_reader.h"
#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"
#include "platform/json.h"

namespace {

namespace fs = std::filesystem;
using namespace corvio;
using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Every real archive that decodes: the shared ones where present, the repository's own always.
const std::vector<Bytes>& realArchives() {
  static const std::vector<Bytes> archives = [] {
    std::vector<Bytes> found;
    for (const fs::path& folder : {fs::path(MSGTEXT_SHARED_FIXTURES_DIR), fs::path(MSGTEXT_TESTDATA_DIR)}) {
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".bin") continue;
        Bytes bytes = readBytes(entry.path());
        try {
          msgtext::TypedStreamDecoder::decode(bytes);
          found.push_back(std::move(bytes));
        } catch (const msgtext::TypedStreamDecoderError&) {
        }
      }
    }
    return found;
  }();
  return archives;
}

// Argument: the largest archive taken (65,536: the archives that are legal message bodies).
void DecodeRealArchives(benchmark::State& state) {
  std::vector<Bytes> archives;
  for (const auto& archive : realArchives())
    if (archive.size() <= static_cast<std::size_t>(state.range(0))) archives.push_back(archive);
  std::size_t bytes = 0;
  for (const auto& archive : archives) bytes += archive.size();
  for (auto _ : state) {
    for (const auto& archive : archives) {
      msgtext::TypedStreamDecoder decoder(archive);
      benchmark::DoNotOptimize(decoder.parse());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * archives.size()));
  state.counters["archives"] = static_cast<double>(archives.size());
}
BENCHMARK(DecodeRealArchives)->Arg(msgtext::maxBlobBytes)->Arg(1 << 20);

// 200 records of real archives padded with END bytes to 524,288 decoded bytes in all.
const std::string& largestBatch() {
  static const std::string text = [] {
    constexpr std::size_t kShare = msgtext::maxBatchBytes / msgtext::maxRecords;
    std::vector<Bytes> fitting;
    for (const auto& archive : realArchives())
      if (archive.size() <= kShare) fitting.push_back(archive);
    json::Value records = json::Value::array();
    for (std::size_t i = 0; i < msgtext::maxRecords; ++i) {
      Bytes body = fitting[i % fitting.size()];
      body.resize(kShare + (i < msgtext::maxBatchBytes % msgtext::maxRecords ? 1 : 0), 0x86);
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string hex;
      for (std::uint8_t b : body) hex += {kDigits[b >> 4], kDigits[b & 15]};
      records.push_back({{"guid", "m" + std::to_string(i)}, {"hex", hex}});
    }
    return json::write(json::Value{{"records", records}});
  }();
  return text;
}

// Takes every record and keeps nothing: the batch reader's own share, hex decoding included.
class IgnoredRecords final : public msgtext::BatchHandler {
public:
  void recordsMember(bool) override {}
  bool entry(bool isObject) override { return isObject; }
  void record(msgtext::RecordFields& fields) override { benchmark::DoNotOptimize(fields.body.data()); }
};

void ReadLargestBatch(benchmark::State& state) {
  for (auto _ : state) {
    std::string_view rest = largestBatch();
    msgtext::BatchInput input([&rest](char* buffer, std::size_t size) {
      const std::size_t count = rest.copy(buffer, size);
      rest.remove_prefix(count);
      return count;
    });
    IgnoredRecords records;
    benchmark::DoNotOptimize(msgtext::readBatch(input, records));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largestBatch().size()));
}
BENCHMARK(ReadLargestBatch)->Unit(benchmark::kMillisecond);

// The same text read by the platform's JSON reader into a parsed document, for comparison.
void ReadLargestBatchJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::read(largestBatch()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largestBatch().size()));
}
BENCHMARK(ReadLargestBatchJson)->Unit(benchmark::kMillisecond);

void AnswerLargestBatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(msgtext::answerBatch(largestBatch()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largestBatch().size()));
}
BENCHMARK(AnswerLargestBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
