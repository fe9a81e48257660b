// Real message-body archives written by the platform, with the texts their publishers expect.
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/tests/archives.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// The single result of a one-record batch.
json::Value decodeOne(const Bytes& archive) {
  // Sends the archive through the JSON entry point of a batch, so hex decoding and the shape rule
  // are tested along with the decoder. The braces nest to a list holding one object.
  std::string request = json::write(json::Value{{"records", {{{"guid", "g"}, {"hex", testing::hexOf(archive)}}}}});
  json::Value reply = json::read(answerBatch(request));
  return reply["output"]["records"][0];
}

TEST(RealArchive, RepositoryArchivesYieldTheirTexts) {
  for (const auto& name : testing::mitTextArchives()) {
    SCOPED_TRACE(name);
    json::Value result = decodeOne(testing::readBytes(testing::testDataDir() / (name + ".bin")));
    EXPECT_EQ(result["available"], true);
    EXPECT_EQ(result["text"], testing::readText(testing::testDataDir() / (name + ".txt")));
  }
  for (const char* name : {"mit_neg_not_typedstream", "mit_neg_tiny"}) {
    json::Value result = decodeOne(testing::readBytes(testing::testDataDir() / (std::string(name) + ".bin")));
    EXPECT_EQ(result["reason"], reason::malformed) << name;
  }
}

struct ManifestRow {
  std::string name;
  std::string expect;  // text, reject, no-text or parse-only
  std::string rootClass;
};

// Reads the first three tab-separated columns and ignores later ones; lines with an empty name are
// dropped. A short row leaves its missing fields empty, and an empty expect then fails the
// parse-only check in the test.
std::vector<ManifestRow> readManifest(const fs::path& folder) {
  std::istringstream lines(testing::readText(folder / "MANIFEST.tsv"));
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(lines, line);  // column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ManifestRow row;
    std::getline(fields, row.name, '\t');
    std::getline(fields, row.expect, '\t');
    std::getline(fields, row.rootClass, '\t');
    if (!row.name.empty()) rows.push_back(row);
  }
  return rows;
}

// Archives that should parse by their publishers but use encodings this decoder does not read.
const std::map<std::string, std::string> kBeyondTheDecoder = {
    {"crabstep_foundation_NumberInt64", "64-bit integer tag 0x87 is no tag here: its bytes are misread"},
    {"pytypedstream_Emacs_clr", "a float stored as a plain integer byte is read as a skipped byte and an integer"},
    {"pytypedstream_Empty2D_macOS_10_14_gcx", "references wider than one byte (0x81 + two bytes)"},
    {"pytypedstream_Empty2D_macOS_13_gcx", "references wider than one byte (0x81 + two bytes)"},
};

// Only decoder errors count as a refusal. Another exception passes through and fails the calling
// test.
bool decoderRefuses(const Bytes& archive) {
  try {
    TypedStreamDecoder(archive).parse();
    return false;
  } catch (const TypedStreamDecoderError&) {
    return true;
  }
}

TEST(RealArchive, SharedArchivesMatchTheirExpectations) {
  const fs::path folder = testing::sharedFixturesDir();
  if (!fs::exists(folder / "MANIFEST.tsv")) GTEST_SKIP() << "shared typedstream fixtures not found at " << folder;
  const auto rows = readManifest(folder);
  // A cut-down manifest would let the loop below pass with little checked, so the row count has a
  // floor, as has the number of texts at the end.
  ASSERT_GT(rows.size(), 90u);
  int texts = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " (" + row.expect + ", " + row.rootClass + ")");
    const Bytes archive = testing::readBytes(folder / (row.name + ".bin"));
    json::Value result = decodeOne(archive);
    if (row.expect == "text" && (row.rootClass == "NSString" || row.rootClass == "NSMutableString")) {
      // A bare string is no attributed string: the shape rule refuses it although it decodes.
      EXPECT_FALSE(decoderRefuses(archive));
      EXPECT_EQ(result["reason"], reason::unsupportedShape);
    } else if (row.expect == "text") {
      EXPECT_EQ(result["text"], testing::readText(folder / (row.name + ".txt")));
      ++texts;
    } else if (row.expect == "reject") {
      // The decoder's own refusal and the batch's reason are checked apart, since the batch must
      // turn the thrown error into a malformed record.
      EXPECT_TRUE(decoderRefuses(archive));
      EXPECT_EQ(result["reason"], reason::malformed);
    } else if (row.expect == "no-text") {
      EXPECT_EQ(result["available"], false);
    } else {
      // What reaches this branch is parse-only or a word the test does not know; the latter stops
      // the test here.
      ASSERT_EQ(row.expect, "parse-only");
      // Compared both ways: an archive listed in kBeyondTheDecoder that starts to parse fails as
      // well, so its entry has to go once the decoder reads its encoding.
      EXPECT_EQ(decoderRefuses(archive), kBeyondTheDecoder.contains(row.name));
      EXPECT_EQ(result["available"], false);
    }
  }
  EXPECT_GE(texts, 57);
}

TEST(RealArchive, ShapeRuleOverARealArchive) {
  Bytes archive = testing::readBytes(testing::testDataDir() / "mit_long.bin");
  // Kept as a variable because messageText takes the decoder besides the results, and the object
  // table is checked afterwards.
  TypedStreamDecoder decoder(archive);
  auto results = decoder.parse();
  EXPECT_EQ(messageText(decoder, results), testing::readText(testing::testDataDir() / "mit_long.txt"));
  // Entry 0 is the slot the decoder reserves for the object before reading its class, so the class
  // itself lands at 1.
  EXPECT_EQ(decoder.objectTable()[1], Archivable::classEntry({"NSMutableAttributedString", 0}));
  // Only the first result counts: without it there is no text, whatever follows.
  results.erase(results.begin());
  EXPECT_FALSE(messageText(decoder, results));
}

}  // namespace
}  // namespace corvio::msgtext
