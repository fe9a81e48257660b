// One batch through answerBatch: whole-batch errors, per-record reasons, the batch total and the
// shape rule.
#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/message_shape.h"
#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/tests/archives.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {
namespace {

using testing::attributedArchive;
using testing::AttributedShape;
using testing::Bytes;
using testing::hexOf;

std::string errorReply(const char* message) {
  return std::string(R"({"error":{"code":"apple_message_text_invalid","effectDisposition":"not_started","message":")") + message + "\"}}";
}

// Uses the in-memory form with its default piece size of 65536 bytes, so most of these inputs
// arrive in one read.
std::string answer(std::string_view input) { return answerBatch(input); }

json::Value record(const std::string& guid, const std::string& hex) { return {{"guid", guid}, {"hex", hex}}; }

// The records are taken by value and moved into the list. Starting from an explicit array keeps
// "records" an array even when no records are given.
json::Value batchOf(std::vector<json::Value> records) {
  json::Value list = json::Value::array();
  for (auto& r : records) list.push_back(std::move(r));
  return json::Value{{"records", std::move(list)}};
}

// The reply is read back into a tree, so tests that use this compare members and not the exact
// text. A whole-batch error has no "output" and is reported here with the full reply.
json::Value resultsOf(const json::Value& batch) {
  json::Value reply = json::read(answerBatch(json::write(batch)));
  EXPECT_TRUE(reply.contains("output")) << reply.dump();
  return reply["output"]["records"];
}

struct BatchErrorCase {
  const char* name;
  std::string input;
  const char* message;
};

class WholeBatchErrors : public ::testing::TestWithParam<BatchErrorCase> {};

TEST_P(WholeBatchErrors, AnswerWithTheirMessage) { EXPECT_EQ(answer(GetParam().input), errorReply(GetParam().message)); }

// The 80-byte archive of "hello" as 160 hexadecimal digits.
const std::string kHelloHex = hexOf(attributedArchive("hello"));

// The items are pasted in as text, so a case can leave a member out, name it twice or give it the
// wrong type.
std::string records(const std::string& items) { return R"({"records":[)" + items + "]}"; }

// A lone string at the top level gets the not-JSON message, while a top-level array gets the
// records-shape one. Within "records", an entry that is not an object is a shape error; an object
// with a bad guid or hex member is a record error. The over_limit input is one byte past 1100000.
INSTANTIATE_TEST_SUITE_P(Cases, WholeBatchErrors, ::testing::Values(
  BatchErrorCase{"empty", "", kNotJsonMessage},
  BatchErrorCase{"syntax", R"({"records":)", kNotJsonMessage},
  BatchErrorCase{"top_level_string", R"("records")", kNotJsonMessage},
  BatchErrorCase{"invalid_utf8", "{\"records\":[],\"x\":\"\xff\"}", kNotJsonMessage},
  BatchErrorCase{"over_limit", std::string(maxInputBytes + 1, ' '), kOverLimitMessage},
  BatchErrorCase{"top_level_array", "[]", kRecordsShapeMessage},
  BatchErrorCase{"records_missing", "{}", kRecordsShapeMessage},
  BatchErrorCase{"records_object", R"({"records":{}})", kRecordsShapeMessage},
  BatchErrorCase{"record_not_object", records(R"({"guid":"a","hex":""},1)"), kRecordsShapeMessage},
  BatchErrorCase{"guid_missing", records(R"({"hex":""})"), kRecordMessage},
  BatchErrorCase{"guid_number", records(R"({"guid":1,"hex":""})"), kRecordMessage},
  BatchErrorCase{"guid_empty", records(R"({"guid":"","hex":""})"), kRecordMessage},
  BatchErrorCase{"guid_513_bytes", records(R"({"guid":")" + std::string(513, 'g') + R"(","hex":""})"), kRecordMessage},
  BatchErrorCase{"guid_171_three_byte_characters", records(R"({"guid":")" + [] {
      // 171 characters of three bytes each make 513 bytes, one past the limit, which shows that a
      // guid is measured in bytes and not in characters.
      std::string g;
      for (int i = 0; i < 171; ++i) g += "\xE2\x82\xAC";
      return g;
    }() + R"(","hex":""})"), kRecordMessage},
  BatchErrorCase{"hex_missing", records(R"({"guid":"a"})"), kRecordMessage},
  BatchErrorCase{"hex_null", records(R"({"guid":"a","hex":null})"), kRecordMessage},
  BatchErrorCase{"guid_repeated_after_decoding", records(R"({"guid":"a","hex":")" + kHelloHex + R"("},{"guid":"a","hex":""})"),
                 kRecordMessage},
  // A member named twice counts by its last value, as in a parsed document; look-alikes nested
  // deeper count for nothing.
  BatchErrorCase{"hex_repeated_last_a_number", records(R"({"guid":"a","hex":")" + kHelloHex + R"(","hex":5})"), kRecordMessage},
  BatchErrorCase{"records_repeated_last_a_number", R"({"records":[{"guid":"a","hex":""}],"records":5})", kRecordsShapeMessage},
  BatchErrorCase{"records_only_nested", R"({"x":{"records":[{"guid":"a","hex":""}]}})", kRecordsShapeMessage},
  BatchErrorCase{"guid_only_nested", records(R"({"x":{"guid":"a"},"hex":""})"), kRecordMessage},
  BatchErrorCase{"nesting_past_the_bound", R"({"records":[)" + std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']') + "]}",
                 kNotJsonMessage}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(MessageTextBatch, LastOfARepeatedMemberCounts) {
  // The first "records", "guid" and "hex" are each unacceptable alone, and each is followed by a
  // good value. The members inside "x" come last of all, so they would replace the good ones if
  // nesting were ignored.
  std::string input = R"({"records":5,"records":[{"guid":1,"guid":"a","hex":"zz","hex":")" + kHelloHex +
                      R"(","x":{"guid":"b","hex":"00"}}]})";
  EXPECT_EQ(answer(input),
            R"({"output":{"records":[{"available":true,"decoder":"madrid_typedstream_structural_v1","guid":"a","text":"hello"}]}})");
}

TEST(MessageTextBatch, RecordCountLimitIsInclusive) {
  std::vector<json::Value> list;
  // The 200 bodies add up to 16000 bytes, far below the batch total, so only the record count is
  // under test.
  for (int i = 0; i < 200; ++i) list.push_back(record("m" + std::to_string(i), kHelloHex));
  json::Value results = resultsOf(batchOf(list));
  ASSERT_EQ(results.size(), 200u);
  EXPECT_EQ(results[199]["guid"], "m199");
  EXPECT_EQ(results[199]["text"], "hello");
  // One more record does not merely lose its own answer: the reply for all 201 becomes an error.
  list.push_back(record("m200", kHelloHex));
  EXPECT_EQ(answer(json::write(batchOf(list))), errorReply(kRecordsShapeMessage));
}

TEST(MessageTextBatch, EmptyRecordsAndOtherMembers) {
  EXPECT_EQ(answer(R"({"records":[],"other":1})"), R"({"output":{"records":[]}})");
}

TEST(MessageTextBatch, GuidOf512BytesIsAccepted) {
  std::string guid(512, 'g');
  EXPECT_EQ(resultsOf(batchOf({record(guid, kHelloHex)}))[0]["guid"], guid);
}

TEST(MessageTextBatch, ResultsInRequestOrderWithTheirMembers) {
  const std::string kText = R"({"available":true,"decoder":"madrid_typedstream_structural_v1","guid":"b","text":"hello"})";
  // "b" is sent before "a", so a reply sorted by guid would fail. The bad body affects only its
  // own answer, and the unknown member "extra" is ignored.
  std::string reply = answer(records(R"({"guid":"b","hex":")" + kHelloHex + R"("},{"guid":"a","hex":"zz","extra":1})"));
  EXPECT_EQ(reply, R"({"output":{"records":[)" + kText + R"(,{"available":false,"guid":"a","reason":"invalid_or_oversized_body"}]}})");
}

struct HexCase {
  const char* name;
  std::string hex;
  const char* reason;  // nullptr: the text "hello"
};

class HexBodies : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexBodies, DecodeOrGiveTheirReason) {
  json::Value result = resultsOf(batchOf({record("g", GetParam().hex)}))[0];
  if (GetParam().reason) {
    // The whole object is compared, so an answer with a reason must not carry "text" or "decoder"
    // as well.
    EXPECT_EQ(result, (json::Value{{"available", false}, {"guid", "g"}, {"reason", GetParam().reason}}));
  } else {
    EXPECT_EQ(result["text"], "hello");
  }
}

std::string upper(std::string text) {
  // The cast to unsigned char keeps the argument within the range std::toupper accepts.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The space case adds a final "6" to make the length even, 162 characters, so it is the space that
// is refused and not an odd length. too_long_though_valid has 131074 digits against a limit of
// 131072. An empty body is valid hexadecimal for no bytes, so it gets as far as the decoder and is
// malformed, not invalid.
INSTANTIATE_TEST_SUITE_P(Cases, HexBodies, ::testing::Values(
  HexCase{"lower_case", kHelloHex, nullptr},
  HexCase{"upper_case", upper(kHelloHex), nullptr},
  HexCase{"odd_length", kHelloHex + "8", reason::invalidBody},
  HexCase{"space", kHelloHex.substr(0, 10) + " " + kHelloHex.substr(10) + "6", reason::invalidBody},
  HexCase{"prefix_0x", "0x" + kHelloHex, reason::invalidBody},
  HexCase{"letter_g", "0g", reason::invalidBody},
  HexCase{"non_ascii", "\xC3\xA9", reason::invalidBody},
  HexCase{"too_long_though_valid", std::string(maxHexBytes + 2, '0'), reason::invalidBody},
  HexCase{"empty", "", reason::malformed},
  HexCase{"not_an_archive", "deadbeefcafebabe", reason::malformed},
  HexCase{"trailing_end_byte", kHelloHex + "86", nullptr}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(MessageTextBatch, DecodeHexAndNibble) {
  // Both cases may be mixed, even within one pair: "fF" is 0xFF.
  EXPECT_EQ(decodeHex("00fFa9"), (std::vector<std::uint8_t>{0x00, 0xFF, 0xA9}));
  EXPECT_EQ(decodeHex(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(decodeHex("abc"));
  EXPECT_FALSE(decodeHex("0G"));
  EXPECT_EQ(nibble('7'), 7);
  EXPECT_EQ(nibble('F'), 15);
  EXPECT_EQ(nibble('a'), 10);
  // In ASCII "/" comes just before "0" and ":" just after "9", so these two catch a range that is
  // one too wide.
  EXPECT_FALSE(nibble('/'));
  EXPECT_FALSE(nibble(':'));
  EXPECT_FALSE(nibble('\0'));
}

// A valid archive followed by END bytes up to the size asked for: it still yields its text.
std::string paddedHelloHex(std::size_t size) {
  // The archive has 80 bytes, so a smaller size cuts it short instead of padding it: a size of 1
  // leaves only the byte 0x04.
  Bytes archive = attributedArchive("hello");
  archive.resize(size, 0x86);
  return hexOf(archive);
}

TEST(MessageTextBatch, BatchTotalIsInclusiveAndKeepsRefusedBodies) {
  std::vector<json::Value> list;
  // Eight bodies of 65536 bytes make 524288, exactly the batch limit, so all eight must still be
  // answered.
  for (int i = 0; i < 8; ++i) list.push_back(record("full" + std::to_string(i), paddedHelloHex(maxBlobBytes)));
  list.push_back(record("bad", "xyz1"));  // not counted
  // This single byte takes the total to 524289. It is refused but stays in the total, which is why
  // the empty body at the end, adding nothing, is refused for the batch limit too and not as
  // malformed.
  list.push_back(record("one", paddedHelloHex(1)));
  list.push_back(record("two", paddedHelloHex(1)));
  list.push_back(record("empty", ""));  // adds nothing, but the total is already past the limit
  json::Value batch = batchOf(list);
  // The eight full bodies alone take 1048576 digits. This check makes sure that the input limit of
  // 1100000 bytes is not what decides the reply.
  ASSERT_LE(json::write(batch).size(), maxInputBytes);
  json::Value results = resultsOf(batch);
  ASSERT_EQ(results.size(), 12u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i]["text"], "hello") << i;
  EXPECT_EQ(results[8]["reason"], reason::invalidBody);
  EXPECT_EQ(results[9]["reason"], reason::batchByteLimit);
  EXPECT_EQ(results[10]["reason"], reason::batchByteLimit);
  EXPECT_EQ(results[11]["reason"], reason::batchByteLimit);
}

struct ShapeCase {
  const char* name;
  Bytes archive;
  std::optional<std::string> text;
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, DecideWhatCountsAsText) {
  json::Value result = resultsOf(batchOf({record("g", hexOf(GetParam().archive))}))[0];
  if (GetParam().text) {
    EXPECT_EQ(result["text"], *GetParam().text);
  } else {
    // The reason must be the unsupported shape and not a malformed archive: these archives decode,
    // but what they hold is not accepted as message text.
    EXPECT_EQ(result["reason"], reason::unsupportedShape);
  }
}

// A string object at the root, with no attributed string around it. The text is there to be found,
// yet the shape rule refuses it.
Bytes bareString() {
  return testing::ArchiveBuilder().header().newType("@").classDefinition("NSString", 1).classDefinition("NSObject", 0, 2)
      .byte(0x85).newType("+").string("hello").build();
}

// The refused cases built with attributedArchive each change one thing from the plain shape: the
// root's version, its class, the class of the string, or the number of values. The strings with a
// zero byte give their length, 3, because the literal alone would end at the zero.
INSTANTIATE_TEST_SUITE_P(Cases, Shapes, ::testing::Values(
  ShapeCase{"plain", attributedArchive("hello"), "hello"},
  ShapeCase{"mutable", attributedArchive("hi", {"NSMutableAttributedString", 0, "NSMutableString", 1}), "hi"},
  ShapeCase{"empty_text", attributedArchive(""), ""},
  ShapeCase{"zero_byte_kept", attributedArchive(std::string("a\0b", 3)), std::string("a\0b", 3)},
  ShapeCase{"bare_string", bareString(), std::nullopt},
  ShapeCase{"root_version_1", attributedArchive("hello", {"NSAttributedString", 1, "NSString", 1}), std::nullopt},
  ShapeCase{"other_root", attributedArchive("hello", {"NSArray", 0, "NSString", 1}), std::nullopt},
  ShapeCase{"other_string_class", attributedArchive("hello", {"NSAttributedString", 0, "NSData", 1}), std::nullopt},
  ShapeCase{"two_values", attributedArchive("hello", {"NSAttributedString", 0, "NSString", 2}), std::nullopt},
  ShapeCase{"first_type_not_object", testing::ArchiveBuilder().header().newType("+").string("hello").build(), std::nullopt}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(MessageShape, TextOfMaxBlobBytesIsTheLimit) {
  // The decoder is called directly because such a text cannot come through a batch: with 65536
  // bytes of text the archive is 65615 bytes, or 131230 digits, and the body would be refused for
  // its length first.
  for (std::size_t size : {maxBlobBytes, maxBlobBytes + 1}) {
    TypedStreamDecoder decoder(attributedArchive(std::string(size, 'x')));
    auto results = decoder.parse();
    EXPECT_EQ(messageText(decoder, results).has_value(), size == maxBlobBytes) << size;
  }
}

TEST(MessageTextBatch, FullBatchOfArchivesBuiltToExhaustTheValueBoundIsAnswered) {
  // Each body enters a type string of 512 unknown characters and references it 128 times: every
  // reference yields 512 values without consuming input, one list more than the bound allows.
  static_assert(129 * 512 > kMaxValuesPerArchive && 128 * 512 <= kMaxValuesPerArchive);
  // Each archive is only 788 bytes. Two hundred of them decode to 157600 bytes and take 315200
  // digits, so neither the batch total nor the input limit is reached before the bound on values.
  testing::ArchiveBuilder b;
  b.header().newType(std::string(512, 'v'));
  for (int i = 0; i < 128; ++i) b.bytes({0x92, 0x86});
  const std::string hex = hexOf(b.build());
  std::vector<json::Value> list;
  for (int i = 0; i < 200; ++i) list.push_back(record("h" + std::to_string(i), hex));
  json::Value results = resultsOf(batchOf(list));
  ASSERT_EQ(results.size(), 200u);
  for (const auto& result : results) EXPECT_EQ(result["reason"], reason::malformed);
}

TEST(MessageTextBatch, ZeroByteIsWrittenEscaped) {
  std::string reply = answer(json::write(batchOf({record("g", hexOf(attributedArchive(std::string("a\0b", 3))))})));
  // The raw reply is searched because reading it back would turn the escape into a zero byte again
  // and hide how it was written.
  EXPECT_NE(reply.find(R"("text":"a\u0000b")"), std::string::npos) << reply;
}

}  // namespace
}  // namespace corvio::msgtext
