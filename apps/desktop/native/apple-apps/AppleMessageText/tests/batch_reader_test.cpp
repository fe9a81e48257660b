// The batch reader as its input arrives: what it accepts as JSON (exactly what json::read accepts,
// quirks included), record members written with escapes, chunk boundaries anywhere, the input
// limit and failed reads, and the hexadecimal fast path.
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/hex.h"
#include "apple-apps/AppleMessageText/message_text_batch.h"
#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/tests/archives.h"
#include "platform/native_error.h"
#include "platform/standard_io.h"

namespace corvio::msgtext {
namespace {

using testing::attributedArchive;
using testing::hexOf;

// The body of a plain archive holding "hello": 80 bytes, so 160 hexadecimal digits. Most cases use
// it as the record that must succeed, so a reply without its text shows that the batch was refused
// or misread.
const std::string kHelloHex = hexOf(attributedArchive("hello"));
const std::string kEmptyReply = R"({"output":{"records":[]}})";

// The message is pasted in without escaping, which holds only while the message constants contain
// no quote or backslash. The keys stand in ascending order because replies are compared byte for
// byte.
std::string errorReply(const char* message) {
  return std::string(R"({"error":{"code":"apple_message_text_invalid","effectDisposition":"not_started","message":")") + message + "\"}}";
}

// The guid is passed as it must appear in the reply, with its own quotes and escapes, so a test
// states exactly how a decoded guid is written back.
std::string helloReply(const std::string& writtenGuid) {
  return R"({"output":{"records":[{"available":true,"decoder":"madrid_typedstream_structural_v1","guid":)" + writtenGuid +
         R"(,"text":"hello"}]}})";
}

// Only acceptance matters here, so the value read is dropped. Any exception other than NativeError
// escapes and fails the test instead of counting as a refusal.
bool readsAsJson(std::string_view text) {
  try {
    json::read(text);
    return true;
  } catch (const platform::NativeError&) {
    return false;
  }
}

struct SyntaxCase {
  const char* name;
  std::string input;
  std::string reply;
};

class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

// Each expectation is also checked against the platform's reader, so the table states what
// json::read does and the batch reader is held to it.
TEST_P(Syntax, IsReadAsThePlatformReaderReadsIt) {
  const SyntaxCase& c = GetParam();
  EXPECT_EQ(answerBatch(c.input), c.reply);
  // Any reply but the not-JSON error counts as read. The look_alike_names case relies on this: its
  // text is valid JSON, yet its reply is the records-shape error.
  EXPECT_EQ(readsAsJson(c.input), c.reply != errorReply(kNotJsonMessage));
}

// "records" comes first and is complete, so a fault in the member is met only after the records
// have been read. When the member is acceptable, the reply is the empty one.
std::string withMember(const std::string& member) { return R"({"records":[],"x":)" + member + "}"; }
std::string notJson() { return errorReply(kNotJsonMessage); }
// nested(3) is "[[[]]]". Inside withMember the enclosing object adds one level, so
// nested(kMaxDepth - 1) reaches the bound exactly and nested(kMaxDepth) passes it by one.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The two NUL cases give their lengths, 25 and 15, because a string made from a bare literal would
// stop at the zero byte. The 309-digit integer is 10^308, which a double can hold; one more zero
// makes 10^309, which it cannot. Among the UTF-8 cases, F4 8F BF BF is U+10FFFF, the last code
// point, and F4 90 80 80 is the one after it. Each name becomes part of a test name, so it keeps
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Syntax, ::testing::Values(
  SyntaxCase{"byte_order_mark", "\xEF\xBB\xBF{\"records\":[]}", kEmptyReply},
  SyntaxCase{"broken_byte_order_mark", "\xEF\xBB{\"records\":[]}", notJson()},
  SyntaxCase{"byte_order_mark_after_whitespace", " \xEF\xBB\xBF{\"records\":[]}", notJson()},
  SyntaxCase{"nul_ends_the_text", std::string("{\"records\":[]} \0 anything", 25), kEmptyReply},
  SyntaxCase{"nul_inside_the_value", std::string("{\"records\":[\0]}", 15), notJson()},
  SyntaxCase{"text_after_the_value", R"({"records":[]} x)", notJson()},
  SyntaxCase{"second_value", R"({"records":[]}{})", notJson()},
  SyntaxCase{"whitespace_everywhere", " \t\r\n{ \"records\" :\n[ { \"guid\" : \"a\" ,\t\"hex\" : \"" + kHelloHex + "\" } ] }\r\n",
             helloReply(R"("a")")},
  SyntaxCase{"form_feed_is_not_whitespace", "{\"records\":[]}\f", notJson()},
  SyntaxCase{"trailing_comma", R"({"records":[],})", notJson()},
  SyntaxCase{"single_quotes", R"({'records':[]})", notJson()},
  SyntaxCase{"comment", R"({"records":[]}/**/)", notJson()},
  SyntaxCase{"empty_name", withMember(R"({"":1})"), kEmptyReply},
  SyntaxCase{"long_name_in_pieces", withMember(R"({"\u0072ecords\u0072\u0072\u0072":1,"records_and_more_\u00e9":2})"), kEmptyReply},
  SyntaxCase{"look_alike_names", R"({"record\u0073x":[],"recordz":[],"Records":[]})", errorReply(kRecordsShapeMessage)},
  SyntaxCase{"numbers", withMember("[0,-0,1.5,-2e-3,4E+2,0.5e0,123456789012345678901234567890]"), kEmptyReply},
  SyntaxCase{"leading_zero", withMember("01"), notJson()},
  SyntaxCase{"minus_alone", withMember("-"), notJson()},
  SyntaxCase{"plus_sign", withMember("+1"), notJson()},
  SyntaxCase{"point_without_digits", withMember("1."), notJson()},
  SyntaxCase{"exponent_without_digits", withMember("1e+"), notJson()},
  SyntaxCase{"exponent_overflows", withMember("1e400"), notJson()},
  SyntaxCase{"negative_exponent_overflows", withMember("-1.5e309"), notJson()},
  SyntaxCase{"exponent_underflows_to_zero", withMember("1e-400"), kEmptyReply},
  SyntaxCase{"integer_of_309_digits", withMember("1" + std::string(308, '0')), kEmptyReply},
  SyntaxCase{"integer_of_310_digits_overflows", withMember("1" + std::string(309, '0')), notJson()},
  SyntaxCase{"long_fraction", withMember("0." + std::string(400, '5')), kEmptyReply},
  SyntaxCase{"literals", withMember("[true,false,null]"), kEmptyReply},
  SyntaxCase{"literal_cut_short", withMember("nul"), notJson()},
  SyntaxCase{"literal_capitalised", withMember("True"), notJson()},
  SyntaxCase{"escapes", withMember(R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00")"), kEmptyReply},
  SyntaxCase{"unknown_escape", withMember(R"("\x41")"), notJson()},
  SyntaxCase{"short_unicode_escape", withMember(R"("\u00e")"), notJson()},
  SyntaxCase{"lone_high_surrogate", withMember(R"("\ud800")"), notJson()},
  SyntaxCase{"high_surrogate_then_letter", withMember(R"("\ud800\u0041")"), notJson()},
  SyntaxCase{"lone_low_surrogate", withMember(R"("\udc00")"), notJson()},
  SyntaxCase{"raw_control_character", withMember("\"a\x01\""), notJson()},
  SyntaxCase{"raw_delete_character", withMember("\"a\x7F\""), kEmptyReply},
  SyntaxCase{"utf8_of_every_length", withMember("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""), kEmptyReply},
  SyntaxCase{"utf8_overlong", withMember("\"\xC0\x80\""), notJson()},
  SyntaxCase{"utf8_surrogate", withMember("\"\xED\xA0\x80\""), notJson()},
  SyntaxCase{"utf8_beyond_unicode", withMember("\"\xF4\x90\x80\x80\""), notJson()},
  SyntaxCase{"utf8_cut_short", withMember("\"\xE2\x82\""), notJson()},
  SyntaxCase{"utf8_outside_a_string", withMember("\xC3\xA9"), notJson()},
  SyntaxCase{"unclosed_string", R"({"records":[],"x":"abc)", notJson()},
  SyntaxCase{"depth_at_the_bound", withMember(nested(json::kMaxDepth - 1)), kEmptyReply},
  SyntaxCase{"depth_past_the_bound", withMember(nested(json::kMaxDepth)), notJson()}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(BatchReader, EveryCutOfABatchIsNotJson) {
  const std::string batch = R"({"records":[{"guid":"a\u00e9","hex":")" + kHelloHex + R"("},{"guid":"b","hex":"00","n":-1.5e3}]})";
  // Without this check the loop would prove nothing, since a batch refused even when whole would
  // pass it too. The second record's body, "00", is no archive, but that costs only its own answer
  // and not the batch.
  ASSERT_NE(answerBatch(batch), notJson());
  // The loop stops one short of the full size, so each prefix, the empty one included, lacks at
  // least the closing brace.
  for (std::size_t size = 0; size < batch.size(); ++size) EXPECT_EQ(answerBatch(batch.substr(0, size)), notJson()) << size;
}

struct RecordCase {
  const char* name;
  std::string record;  // one entry of "records"
  std::string reply;
};

class RecordMembers : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordMembers, AreReadAfterTheirEscapes) {
  // The record is pasted in as text, so a case controls each escape and can repeat a member.
  EXPECT_EQ(answerBatch(R"({"records":[)" + GetParam().record + "]}"), GetParam().reply);
}

// Escapes in the hexadecimal digits themselves.
std::string escapedDigits(const std::string& hex, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\\u00" + hexOf({static_cast<std::uint8_t>(hex[i])});
  return out + hex.substr(count);
}

std::string escapedGuid(std::size_t bytes) {
  std::string guid;
  for (std::size_t i = 0; i < bytes; ++i) guid += "\\u0067";
  return guid;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordMembers, ::testing::Values(
  RecordCase{"escaped_names", R"({"gu\u0069d":"a","\u0068ex":")" + kHelloHex + R"("})", helloReply(R"("a")")},
  RecordCase{"escaped_guid_written_back", R"({"guid":"a\"b\\c\/\u00e9\ud83d\ude00\n\u0001","hex":")" + kHelloHex + R"("})",
             helloReply("\"a\\\"b\\\\c/\xC3\xA9\xF0\x9F\x98\x80\\n\\u0001\"")},
  RecordCase{"escaped_digits", R"({"guid":"a","hex":")" + escapedDigits(kHelloHex, 7) + R"("})", helloReply(R"("a")")},
  RecordCase{"escaped_line_feed_in_hex", R"({"guid":"a","hex":"00\n00"})",
             R"({"output":{"records":[{"available":false,"guid":"a","reason":"invalid_or_oversized_body"}]}})"},
  RecordCase{"multi_byte_character_in_hex", "{\"guid\":\"a\",\"hex\":\"00\xC3\xA9\"}",
             R"({"output":{"records":[{"available":false,"guid":"a","reason":"invalid_or_oversized_body"}]}})"},
  RecordCase{"guid_of_512_escaped_bytes", R"({"guid":")" + escapedGuid(512) + R"(","hex":")" + kHelloHex + R"("})",
             helloReply('"' + std::string(512, 'g') + '"')},
  RecordCase{"guid_of_513_escaped_bytes", R"({"guid":")" + escapedGuid(513) + R"(","hex":""})", errorReply(kRecordMessage)},
  RecordCase{"names_nested_deeper_count_for_nothing", R"({"guid":"a","x":{"hex":5},"hex":")" + kHelloHex + R"(","y":[{"guid":1}]})",
             helloReply(R"("a")")},
  RecordCase{"guid_an_object", R"({"guid":{"guid":"a"},"hex":""})", errorReply(kRecordMessage)},
  RecordCase{"hex_an_array", R"({"guid":"a","hex":[""]})", errorReply(kRecordMessage)},
  RecordCase{"hex_a_string_again_after_a_number", R"({"guid":"a","hex":5,"hex":")" + kHelloHex + R"("})", helloReply(R"("a")")}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(BatchReader, GuidsAreComparedAfterTheirEscapes) {
  EXPECT_EQ(answerBatch(R"({"records":[{"guid":"a","hex":""},{"guid":"\u0061","hex":""}]})"), errorReply(kRecordMessage));
}

TEST(BatchReader, RepliesDoNotDependOnWhereReadsEnd) {
  // The text puts a byte order mark, a number, a literal, raw UTF-8, a surrogate pair and escaped
  // digits where a read can end inside them. Escaping three digits, an odd count, leaves one digit
  // waiting for its partner when the plain run begins.
  const std::string batch = "\xEF\xBB\xBF{\"x\":[1.5e3,true,\"\xE2\x82\xAC\\ud83d\\ude00\"],\"records\":[{\"guid\":\"\\u00e9\xC3\xA9\",\"hex\":\"" +
                            escapedDigits(kHelloHex, 3) + "\"},{\"guid\":\"b\",\"hex\":\"" + testing::hexOf(attributedArchive("second")) +
                            "\"},{\"guid\":\"c\",\"hex\":\"0\"}]} ";
  const std::string whole = answerBatch(batch);
  // This shows that the reply used for comparison is a real answer; otherwise the loop could pass
  // by comparing one error with another.
  ASSERT_NE(whole.find(R"("text":"second")"), std::string::npos) << whole;
  // With pieces of one byte a read ends after each byte of the input; the longer pieces move the
  // boundaries and let runs of digits arrive together.
  for (std::size_t piece = 1; piece <= 40; ++piece) EXPECT_EQ(answerBatch(batch, piece), whole) << piece;
}

// Errors found only at the end of the input decide the reply, however many records were answered.
TEST(BatchReader, LateErrorsDecideTheReply) {
  const std::string records = R"({"guid":"a","hex":")" + kHelloHex + R"("},{"guid":"b","hex":")" + kHelloHex + R"("})";
  const std::string valid = R"({"records":[)" + records + "]}";
  EXPECT_EQ(answerBatch(R"({"records":[)" + records + "]} x"), notJson());
  // An entry that is not an object is a fault in the shape of "records", while the repeated guid
  // in the next check is a record error. Both replace the two answers already written.
  EXPECT_EQ(answerBatch(R"({"records":[)" + records + ",7]}"), errorReply(kRecordsShapeMessage));
  EXPECT_EQ(answerBatch(R"({"records":[)" + records + R"(,{"guid":"a","hex":""}]})"), errorReply(kRecordMessage));
  // The second "records" replaces the first, so the two finished answers are dropped and the reply
  // is empty, not an error.
  EXPECT_EQ(answerBatch(R"({"records":[)" + records + R"(],"records":[]})"), kEmptyReply);
  // The padding brings the input to exactly 1100001 bytes, one past the inclusive limit.
  EXPECT_EQ(answerBatch(valid + std::string(maxInputBytes + 1 - valid.size(), ' ')), errorReply(kOverLimitMessage));
  // Past the limit, the size decides even when the text was already unreadable.
  EXPECT_EQ(answerBatch("x" + std::string(maxInputBytes, ' ')), errorReply(kOverLimitMessage));
  // The zero byte ends the JSON text, but the bytes after it still count towards the limit.
  EXPECT_EQ(answerBatch(valid + '\0' + std::string(maxInputBytes, 'x')), errorReply(kOverLimitMessage));
}

TEST(BatchReader, ReadsNoMoreThanOneBytePastTheLimit) {
  std::size_t given = 0;
  // The source fills whatever size it is asked for and never ends, so given is the sum of all the
  // requests made.
  BatchInput endless([&given](char* buffer, std::size_t size) {
    std::memset(buffer, ' ', size);
    given += size;
    return size;
  });
  EXPECT_EQ(answerBatch(endless), errorReply(kOverLimitMessage));
  // The total is exact only if the last request is cut down. Reads of 65536 bytes throughout would
  // pass the limit at the seventeenth, with 1114112 bytes taken instead of 1100001.
  EXPECT_EQ(given, maxInputBytes + 1);
}

TEST(BatchReader, FailedReadIsNotJsonWhateverCameBefore) {
  const std::string valid = R"({"records":[{"guid":"a","hex":")" + kHelloHex + R"("}]})";
  // The failure comes on the first read, after ten bytes, or after the complete batch. In the last
  // case the text was already valid, and the failed read still decides the reply.
  for (std::size_t before : {std::size_t{0}, std::size_t{10}, valid.size()}) {
    bool failed = false;
    BatchInput failing([&](char* buffer, std::size_t) -> std::size_t {
      // A count of zero has to throw on the first call, since returning 0 bytes would be a
      // different case from a failed read.
      if (failed || before == 0) throw platform::NativeError(platform::kPosixErrorDomain, 5);
      failed = true;
      // The requested size is not looked at, so the buffer must hold the whole batch, 195 bytes at
      // most.
      return valid.copy(buffer, before);
    });
    EXPECT_EQ(answerBatch(failing), notJson()) << before;
  }
}

// The pairs the digit table makes of text, one at a time.
testing::Bytes pairByPair(std::string_view text) {
  testing::Bytes bytes;
  // Each nibble is dereferenced without a check, so the text must hold only hexadecimal digits.
  // "a9" gives 10 << 4 | 9, which is 0xA9; an odd digit at the end is left out.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(*nibble(text[i]) << 4 | *nibble(text[i + 1])));
  return bytes;
}

// The vector path against the digit table: every byte value at the positions of the first runs
// of a block, around the end of a block and through the last runs and the scalar tail, with the
// digits before a non-digit taken and decoded up to their last whole pair; and every byte value
// decoded back in either case.
TEST(Hex, VectorPathAgreesWithTheDigitTable) {
  constexpr std::size_t kLength = 1100;  // two blocks of 512 digits, two runs of 32 and a tail
  std::string digits;
  // The cycle of 22 characters mixes decimal digits with letters of both cases, so each is present
  // all along the text.
  for (std::size_t i = 0; i < kLength; ++i) digits += "0123456789abcdefABCDEF"[i % 22];
  std::vector<std::size_t> positions;
  for (std::size_t at = 0; at < 64; ++at) positions.push_back(at);
  for (std::size_t at = 500; at < 530; ++at) positions.push_back(at);
  for (std::size_t at = 1020; at < kLength; ++at) positions.push_back(at);
  for (int value = 0; value < 256; ++value) {
    // The digit table decides what counts as a digit, so the vector path is held to the same set.
    const bool digit = nibble(static_cast<char>(value)).has_value();
    for (const std::size_t at : positions) {
      std::string hex = digits;
      hex[at] = static_cast<char>(value);
      std::vector<std::uint8_t> body;
      HexDecoder decoder;
      decoder.start(body, kLength);
      const std::size_t taken = decoder.takeDigits(hex);
      // Only whole pairs are taken. A non-digit at 5 spoils the pair that starts at 4, so 4 digits
      // are taken; a non-digit at 4 gives 4 as well.
      const std::size_t expected = digit ? kLength : at & ~std::size_t{1};
      ASSERT_EQ(taken, expected) << value << " at " << at;
      ASSERT_EQ(body, pairByPair(std::string_view(hex).substr(0, expected))) << value << " at " << at;
    }
  }
  testing::Bytes every;
  for (int value = 0; value < 256; ++value) every.push_back(static_cast<std::uint8_t>(value));
  // Each shift puts that many zero bytes in front, so over the 16 rounds each byte value is
  // decoded at 16 successive offsets.
  for (std::size_t shift = 0; shift < 16; ++shift) {
    const std::string hex = std::string(2 * shift, '0') + hexOf(every);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {hex, upper}) {
      auto bytes = decodeHex(text);
      ASSERT_TRUE(bytes) << shift;
      // The leading zero bytes are skipped before comparing.
      EXPECT_EQ(testing::Bytes(bytes->begin() + static_cast<std::ptrdiff_t>(shift), bytes->end()), every) << shift;
    }
  }
}

// Two pieces cut anywhere, each offered to the fast path first as the scanner does, or the second
// handed to append whole; a digit left waiting at the cut is paired either way.
TEST(Hex, DecoderTakesPiecesAndItsLimit) {
  const std::string hex = hexOf(attributedArchive("pieces"));
  for (const bool secondFast : {false, true}) {
    // Both ends are included, so either piece may be empty. An odd cut such as 5 leaves one digit
    // waiting between the pieces.
    for (std::size_t cut = 0; cut <= hex.size(); ++cut) {
      std::vector<std::uint8_t> body;
      HexDecoder decoder;
      decoder.start(body, hex.size());
      const std::string_view first = std::string_view(hex).substr(0, cut);
      decoder.append(first.substr(decoder.takeDigits(first)));
      std::string_view second = std::string_view(hex).substr(cut);
      if (secondFast) {
        const std::size_t taken = decoder.takeDigits(second);
        // The archive has 162 digits, so the second piece is odd exactly when a digit is waiting.
        // After a cut at 5, the waiting digit and the other 157 make 79 pairs, and nothing may be
        // left over.
        EXPECT_EQ(taken, second.size()) << cut;
        second.remove_prefix(taken);
      }
      decoder.append(second);
      EXPECT_TRUE(decoder.complete()) << cut;
      EXPECT_EQ(body, attributedArchive("pieces")) << cut;
    }
  }
  std::vector<std::uint8_t> body;
  HexDecoder decoder;
  decoder.start(body, 4);
  decoder.append("0011");
  EXPECT_TRUE(decoder.complete());
  // The limit of 4 counts digits, not bytes. The fifth digit passes it, and complete then turns
  // false although the four before it were good.
  decoder.append("2");
  EXPECT_FALSE(decoder.complete());
  // A waiting digit whose pair would pass the limit, or is not a digit, is refused.
  for (const std::string_view pair : {"1", "x"}) {
    // With "1" the limit of 3 is already used up by "001"; with "x" the limit leaves room and the
    // character itself is refused. Body and decoder are used again, so the last check also needs
    // start to drop the earlier bytes.
    decoder.start(body, pair == "1" ? 3 : 4);
    decoder.append("001");
    // Taking nothing is not yet a refusal: the fast path leaves the character to append, and it is
    // append that settles the outcome.
    EXPECT_EQ(decoder.takeDigits(pair), 0u) << pair;
    decoder.append(pair);
    EXPECT_FALSE(decoder.complete()) << pair;
    // Only the finished pair "00" was written; the waiting "1" never reaches the body.
    EXPECT_EQ(body, std::vector<std::uint8_t>{0x00}) << pair;
  }
}

}  // namespace
}  // namespace corvio::msgtext
