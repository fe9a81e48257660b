/*
 * Checks the JSON layer's writer, readers and value accessors against fixed texts and against the
 * nlohmann library. Most cases go through read and write, so one test exercises both directions;
 * the writer's string handling is compared with the library's dump(). The member reader must give
 * what read builds, and the plain reader what the library builds, types included. Where several
 * entry points take the same text, they are run side by side and must accept and refuse alike.
 * Parameterized suites hold the number, plain-text and integer cases, so a new edge case is
 * usually one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_plain_reader.h"
#include "platform/json_text_bytes.h"
#include "platform/tests/json_plain_reader_check.h"
#include "platform/native_error.h"

namespace corvio::json {
namespace {

TEST(JsonWriter, SortsKeysAtEveryLevelAndIsCompact) {
  Value v = read(R"({"b":1,"a":{"z":[true,null],"é":"x","B":2},"A":"s"})");
  // Keys sort by their bytes, not by language: "B" (0x42) comes before "z" (0x7A), and "é" comes
  // last because its first UTF-8 byte is 0xC3.
  EXPECT_EQ(write(v), R"({"A":"s","a":{"B":2,"z":[true,null],"é":"x"},"b":1})");
}

struct NumberCase {
  // Wrapped in an array in each case, because read refuses a bare number at the top level.
  const char* input;
  const char* written;
};

class JsonNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, WritesShortestFormAndIntegralDoublesAsIntegers) {
  EXPECT_EQ(write(read(GetParam().input)), GetParam().written);
}

// Negative zero loses its sign as "0", while 1e300 is integral too but keeps its exponent form.
// The last two rows are the largest unsigned and the smallest signed 64-bit integers; the first of
// them would be rounded on a detour through double, which holds 53 bits of precision.
INSTANTIATE_TEST_SUITE_P(Cases, JsonNumbers, ::testing::Values(
  NumberCase{"[5]", "[5]"},
  NumberCase{"[5.0]", "[5]"},
  NumberCase{"[-0.0]", "[0]"},
  NumberCase{"[0.1]", "[0.1]"},
  NumberCase{"[1.5e-7]", "[1.5e-07]"},
  NumberCase{"[1e300]", "[1e+300]"},
  NumberCase{"[18446744073709551615]", "[18446744073709551615]"},
  NumberCase{"[-9223372036854775808]", "[-9223372036854775808]"}));

TEST(JsonWriter, RefusesNonFiniteNumbersAndInvalidUtf8) {
  // NaN and infinity have no JSON spelling, so these trees are built in code rather than read from
  // text.
  EXPECT_THROW(write(Value{{"a", std::nan("")}}), platform::NativeError);
  EXPECT_THROW(write(Value::array({std::numeric_limits<double>::infinity()})), platform::NativeError);
  EXPECT_THROW(write(Value{{"a", std::string("\xff")}}), platform::NativeError);
  // 0xC3 opens a two-byte sequence that never gets its second byte. tryWrite reports the refusal
  // as an empty result where write throws.
  EXPECT_FALSE(tryWrite(Value{{"a", std::string("\xc3")}}).has_value());
}

// The writer copies plain text in runs and checks the rest as UTF-8 itself; what it writes and
// refuses must be what the library's own dump() writes and refuses, for every pair of bytes and
// for the three- and four-byte forms around their limits.
TEST(JsonWriter, WritesAndRefusesStringsAsTheLibrarysDumpDoes) {
  auto agree = [](const std::string& text) {
    // The text stands both in a key and in an array element, so names and values are both
    // compared. The "k" also shifts the text by one byte in the key, which gives it a second
    // alignment.
    const Value value{{"k" + text, Value::array({text, 1, "plain"})}};
    // Stays empty when dump() throws on invalid UTF-8, so the single comparison below covers equal
    // output and equal refusal.
    std::optional<std::string> expected;
    try {
      expected = value.dump();
    } catch (const nlohmann::json::exception&) {
    }
    EXPECT_EQ(tryWrite(value), expected) << testing::PrintToString(text);
  };
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // The letters around the pair show what happens when a sequence is cut short by an ordinary
      // character: with C3 as the second byte, the "z" stands where a continuation byte is due.
      agree(std::string("a") + static_cast<char>(first) + static_cast<char>(second) + "z");
    }
  }
  // Longer strings are scanned eight bytes at a time: every byte at every place of two words, and
  // sequences across a word's end.
  for (int byte = 0; byte < 256; ++byte) {
    // 17 is two eight-byte words and one byte more, so the last place falls in the remainder after
    // the whole words.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(byte);
      agree(text);
    }
  }
  for (std::size_t at = 0; at < 17; ++at) {
    // Three valid sequences of two, three and four bytes, then a four-byte one lacking its end and
    // an encoded surrogate, both of which must be refused. At place 6 a three-byte sequence covers
    // bytes 6 to 8 and so crosses the first word's end.
    for (const char* sequence : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xED\xA0\x80"}) {
      agree(std::string(at, 'y') + sequence + std::string(9, 'z'));
    }
  }
  // The values on either side of each limit UTF-8 sets: continuation bytes run from 80 to BF, but
  // after E0 the second byte starts at A0, after ED it ends at 9F, after F0 it starts at 90 and
  // after F4 it ends at 8F. The list serves for the second, third and fourth bytes.
  const int thirds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0xE0; lead <= 0xF7; ++lead) {
    for (int second : thirds) {
      for (int third : thirds) {
        const std::string start = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        // Here the string ends after three bytes, so a four-byte lead runs into the end of the
        // text.
        agree(start);
        // The quote and backslash in the tail must still be escaped after a sequence has been
        // copied. After a three-byte lead, the fourth byte is a character of its own.
        for (int fourth : thirds) agree(start + static_cast<char>(fourth) + "\"tail\\");
      }
    }
  }
}

TEST(JsonWriter, EscapesNulInsteadOfCuttingTheString) {
  // The explicit length 3 keeps the NUL and the "b"; built from the bare literal, the string would
  // stop after "a".
  Value v = Value::array({std::string("a\0b", 3)});
  EXPECT_EQ(write(v), "[\"a\\u0000b\"]");
  EXPECT_EQ(read(write(v))[0].get<std::string>().size(), 3u);
}

// Writes a tree through the piecewise writer's own calls (objects member by member, arrays
// element by element), as a caller that writes rows as it makes them does.
void writePieces(TextWriter& writer, const Value& v) {
  if (v.is_object()) {
    writer.beginObject();
    // Members are visited in the tree's own order, and each key is written directly before its
    // value.
    for (const auto& [key, member] : v.get_ref<const Value::object_t&>()) {
      writer.key(key);
      writePieces(writer, member);
    }
    writer.endObject();
  } else if (v.is_array()) {
    writer.beginArray();
    for (const auto& element : v) writePieces(writer, element);
    writer.endArray();
  } else if (v.is_string()) {
    writer.value(v.get_ref<const std::string&>());
  } else if (v.is_boolean()) {
    writer.value(v.get<bool>());
  } else {
    // Numbers and null go through the overload for whole trees; strings and booleans were sent to
    // their own overloads above so that those are exercised too.
    writer.value(v);
  }
}

TEST(JsonTextWriter, PiecesMakeWhatWriteMakes) {
  // Empty containers, alone and beside siblings, are included because separators depend on whether
  // something was written before at the same level.
  for (const char* text : {R"([])", R"({})", R"([[],{},[[]],{"a":{}}])", R"({"b":[1,2.5,"x"],"a":{"z":[true,null],"é":"\n"}})",
                           R"([{"a":1},{"b":[false,{"c":"d"}]},"e",7])"}) {
    const Value tree = read(text);
    TextWriter whole;
    whole.value(tree);
    TextWriter pieces;
    writePieces(pieces, tree);
    EXPECT_EQ(pieces.take(), write(tree)) << text;
    EXPECT_EQ(whole.take(), write(tree)) << text;
  }
}

TEST(JsonTextWriter, WrittenTextStandsInATreeAsItIs) {
  TextWriter rows;
  rows.beginArray();
  rows.beginObject();
  rows.key(Name("a"));
  rows.value("x\"y");
  rows.endObject();
  rows.value(true);
  rows.endArray();
  // The pieces must appear as JSON, not as quoted strings: the rows' text keeps its single level
  // of escaping, so x"y is still written as "x\"y" inside the outer document.
  const Value reply{{"output", {{"events", writtenText(rows.take())}, {"more", 1}}}, {"a", Value::array({writtenText("[]")})}};
  EXPECT_EQ(write(reply), R"({"a":[[]],"output":{"events":[{"a":"x\"y"},true],"more":1}})");
}

TEST(JsonTextWriter, RefusesWhatWriteRefuses) {
  TextWriter writer;
  writer.beginArray();
  // The piecewise writer refuses at the call that hands over the bad value, not only when the text
  // is taken.
  EXPECT_THROW(writer.value(std::string("\xc3")), platform::NativeError);
  EXPECT_THROW(writer.value(Value(std::nan(""))), platform::NativeError);
  // Only the text a TextWriter wrote may stand in a tree; other binary values have no JSON text.
  EXPECT_FALSE(tryWrite(Value::array({Value::binary({'[', ']'})})).has_value());
  // Carrying a binary subtype is not enough either: with subtype 7 the same two bytes are still
  // refused.
  EXPECT_FALSE(tryWrite(Value::array({Value::binary({'[', ']'}, 7)})).has_value());
}

TEST(JsonReader, AcceptsOnlyObjectsAndArraysAtTheTop) {
  // The first four are valid JSON and are refused only for not being containers; the others are
  // empty, cut short, followed by extra text or otherwise malformed.
  for (const char* text : {"\"x\"", "1", "true", "null", "", " ", "{", "[1,]", "{\"a\":1}x", "[\"\xff\"]"}) {
    EXPECT_THROW(read(text), platform::NativeError) << text;
  }
  EXPECT_NO_THROW(read(" {} "));
  EXPECT_NO_THROW(read("[]"));
  EXPECT_EQ(readAnyTopLevel("\"x\"").get<std::string>(), "x");
}

TEST(JsonReader, ReadErrorsCarryTheReaderDomain) {
  try {
    read("{");
    // Without this, a read that accepted the text would end the test with nothing checked.
    FAIL();
  } catch (const platform::NativeError& e) {
    EXPECT_EQ(e.domain(), kErrorDomain);
    EXPECT_EQ(e.code(), kReadErrorCode);
  }
}

TEST(JsonReader, BoundsNestingWithoutExhaustingTheStack) {
  // Exactly kMaxDepth levels are still accepted; the limit is inclusive.
  std::string ok(kMaxDepth, '['), okEnd(kMaxDepth, ']');
  EXPECT_NO_THROW(read(ok + okEnd));
  // A million levels must end in an error. A reader that recursed once per level without a bound
  // could overflow the stack and take the whole test program down.
  std::string deep(1000000, '['), deepEnd(1000000, ']');
  EXPECT_THROW(read(deep + deepEnd), platform::NativeError);
}

// readMembers must accept exactly what read accepts, and the members it hands over, kept last one
// wins, must make read's object.
TEST(JsonMemberReader, HandsOverWhatReadWouldBuild) {
  // The outer object counts as a level, so kMaxDepth - 1 arrays inside it reach the limit exactly,
  // and one more in tooDeep passes it.
  const std::string nested = "{\"deep\":" + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "}";
  const std::string tooDeep = "{\"deep\":" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}";
  const std::string tooDeepInArray = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  for (const std::string& text : std::vector<std::string>{
           "{}", " { } ", "[]", "[1,{\"a\":[2]},\"x\"]",
           R"({"s":"text","n":-5,"u":18446744073709551615,"f":1.5e300,"t":true,"z":null})",
           R"({"o":{"a":{"b":[1,{"c":null}]}},"a":[[],{},[{}]],"e":{},"":"empty name"})",
           R"({"k":1,"k":"second","k":{"third":[3]}})", R"({"k":{"x":1},"k":2})",
           nested, tooDeep, tooDeepInArray,
           "", "\"x\"", "1", "null", "{", "{\"a\":}", R"({"a":1,})", "{\"a\":1}x", "[1,]",
           "{\"a\":\"\xff\"}", "{\"\xff\":1}", R"({"a":[1,2})"}) {
    // Stays empty when read refuses the text, which then requires readMembers to throw as well.
    std::optional<Value> whole;
    try {
      whole = read(text);
    } catch (const platform::NativeError&) {
    }
    Value members = Value::object();
    std::size_t handed = 0;
    const auto collect = [&](std::string_view name, Value& value) {
      // Assignment replaces an earlier value of the same name. For the text with "k" three times,
      // the object ends with only {"third":[3]}, as read's does.
      members[std::string(name)] = std::move(value);
      ++handed;
    };
    if (!whole) {
      EXPECT_THROW(readMembers(text, collect), platform::NativeError) << text;
      continue;
    }
    ASSERT_NO_THROW(readMembers(text, collect)) << text;
    if (whole->is_array()) {
      // A top-level array is accepted but has no members of its own; those of objects inside it
      // are not handed over.
      EXPECT_EQ(handed, 0u) << text;
    } else {
      EXPECT_EQ(members, *whole) << text;
    }
  }
}

TEST(JsonMemberReader, HandsOverEveryNameInDocumentOrder) {
  // A list of pairs, since an object would merge the two "b" members and hide both the repeat and
  // the order.
  std::vector<std::pair<std::string, Value>> seen;
  readMembers(R"({"b":1,"a":[true],"b":"again"})",
              [&](std::string_view name, Value& value) { seen.emplace_back(std::string(name), std::move(value)); });
  const std::vector<std::pair<std::string, Value>> expected{{"b", 1}, {"a", Value::array({true})}, {"b", "again"}};
  EXPECT_EQ(seen, expected);
}

// The plain reader takes the forms this system writes and leaves everything else to the library;
// what it takes it must build exactly as the library does, types included.
struct PlainCase {
  // A std::string rather than a C string, so that the case with a NUL inside keeps all of its 7
  // bytes.
  std::string text;
  // False does not mean malformed: "[1.5]" is valid JSON that the plain reader leaves to the
  // library.
  bool plain;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case, with
// unprintable bytes escaped.
void PrintTo(const PlainCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class JsonPlainReader : public ::testing::TestWithParam<PlainCase> {};

TEST_P(JsonPlainReader, TakesOnlyPlainTextAndBuildsWhatTheLibraryBuilds) {
  const auto& [text, plainText] = GetParam();
  const std::optional<Value> taken = plain::read(text);
  ASSERT_EQ(taken.has_value(), plainText) << text;
  if (!taken) return;
  const std::optional<Value> library = plain::libraryRead(text);
  ASSERT_TRUE(library.has_value()) << text;
  // sameTree instead of ==, because == calls 5 and 5.0 equal and would miss a number built with
  // the wrong type.
  EXPECT_TRUE(plain::sameTree(*taken, *library)) << text << "\nplain:   " << taken->dump() << "\nlibrary: " << library->dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonPlainReader, ::testing::Values(
  PlainCase{R"({"alarms":[],"all_day":false,"end":1262307600000,"notes":null,"rules":[{"end":{"count":12,"date":null}}],"title":"Event 0"})", true},
  PlainCase{" [ 0 , -0 , 1 , -1 , 999999999999999999 , -999999999999999999 ] ", true},
  PlainCase{R"({"k":1,"k":"two","o":{"x":1,"x":[2]}})", true},
  PlainCase{"\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"", true},
  PlainCase{"[\"caf\xc3\xa9\",\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\",\"0123456789abcdef\xc3\xa9\"]", true},
  PlainCase{"{\"\":\"\",\"\xc3\xa9\":[[],{}]}", true},
  PlainCase{"true", true},
  PlainCase{std::string(plain::kPlainDepth, '[') + std::string(plain::kPlainDepth, ']'), true},
  // Left to the library: what it converts or checks its own way, and every malformed text.
  PlainCase{std::string(plain::kPlainDepth + 1, '[') + std::string(plain::kPlainDepth + 1, ']'), false},
  PlainCase{"[1000000000000000000]", false},
  PlainCase{"[18446744073709551616]", false},
  PlainCase{"[1.5]", false},
  PlainCase{"[1e3]", false},
  PlainCase{"[\"\\u00e9\"]", false},
  PlainCase{"\xef\xbb\xbf{}", false},
  PlainCase{"[\"\xc3\"]", false},
  PlainCase{"[\"\xed\xa0\x80\"]", false},
  PlainCase{"[\"\xc0\xaf\"]", false},
  PlainCase{std::string("[\"a\0b\"]", 7), false},
  PlainCase{"[\"tab\there\"]", false},
  PlainCase{"[01]", false},
  PlainCase{"[-]", false},
  PlainCase{"[1,]", false},
  PlainCase{"{\"a\":1,}", false},
  PlainCase{"{\"a\" 1}", false},
  PlainCase{"{\"a\":1}x", false},
  PlainCase{"[tru]", false},
  PlainCase{"[nul", false},
  PlainCase{"\"open", false},
  PlainCase{"", false},
  PlainCase{"  ", false}));

TEST(JsonPlainReader, MembersComeInDocumentOrderWithEveryRepeatedName) {
  std::vector<plain::Member> members;
  ASSERT_TRUE(plain::readMembers(R"({"b":1,"a":[true],"b":"again"})", members));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "b");
  // Unsigned on purpose: the library reads a number without a minus sign as unsigned, and sameTree
  // would tell a signed 1 apart.
  EXPECT_TRUE(plain::sameTree(members[0].value, Value(1u)));
  EXPECT_EQ(members[1].name, "a");
  EXPECT_EQ(members[2].name, "b");
  EXPECT_EQ(members[2].value, "again");

  members.clear();
  EXPECT_TRUE(plain::readMembers("[1,{\"a\":2}]", members));
  // The object inside the array has a member "a", but only members of a top-level object are
  // handed over.
  EXPECT_TRUE(members.empty());
  for (const char* notPlain : {"1", "\"x\"", "{\"a\":1.5}", "{\"a\":1", "[\"\\u0041\"]"}) {
    members.clear();
    EXPECT_FALSE(plain::readMembers(notPlain, members)) << notPlain;
  }
}

// The cursor takes a plain object, whole, and hands over the members readMembers finds; anything
// else it declines, even after members it has handed over already, so that the caller falls back.
TEST(JsonPlainReader, CursorTakesPlainObjectsAsReadMembersDoes) {
  for (const std::string& text : std::vector<std::string>{
           "{}", " { } ", R"({"b":1,"a":[true],"b":"again"})", R"({"t":"x","n":null,"o":{"s":"in"},"e":"","f":false})",
           "{\"esc\\\"aped\":\"a\\nb\"}", std::string("{\"t\":\"caf\xc3\xa9\"}"),
           "[1,{\"a\":2}]", "\"x\"", "1", "", "{\"a\":1.5}", R"({"a":"x","b":1.5})", R"({"a":"x",})", "{\"a\":\"\\u0041\"}",
           R"({"a":"x"} {})", R"({"a" "x"})", R"({"a":"x")", "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(text);
    std::vector<plain::Member> expected;
    const std::optional<Value> whole = plain::read(text);
    // A plain array or string is taken by read but not by the cursor, so being plain is not enough
    // here.
    const bool plainObject = whole && whole->is_object();
    if (plainObject) {
      ASSERT_TRUE(plain::readMembers(text, expected));
    }
    const auto cursor = plain::cursorMembers(text);
    // Checked for declined texts too: reading values whole and reading them as text must stop at
    // the same step. In {"a":"x","b":1.5} both hand over "a" and then decline at "b".
    EXPECT_TRUE(cursor.agree);
    ASSERT_EQ(cursor.members.has_value(), plainObject);
    if (plainObject) {
      EXPECT_TRUE(plain::sameMembers(*cursor.members, expected));
    }
  }
}

// A run of plain bytes ends at the first byte that needs more than copying, wherever it stands in
// a word and whichever kind it is; bytes after it (plain or not) do not move the end.
TEST(JsonTextBytes, PlainRunEndsAtTheFirstSpecialByte) {
  for (const char special : {'"', '\\', '\0', '\x01', '\x1f', '\x7f', '\x80', '\xff'}) {
    // The second special byte stands at most at 22, inside the 24 bytes; the places tried reach
    // into the third eight-byte word.
    for (std::size_t at = 0; at <= 20; ++at) {
      std::string text(24, 'a');
      text[at] = special;
      text[at + 2] = '"';  // a second special byte, after the first
      const bool plain = special == '\x7f';  // DEL is printable ASCII as far as JSON goes
      // With DEL at 5 the run goes on through it and ends at the quote at 7; with any other byte
      // of the list it ends at 5.
      const std::size_t expected = plain ? at + 2 : at;
      EXPECT_EQ(bytes::plainRun(text), expected) << "byte " << int(static_cast<unsigned char>(special)) << " at " << at;
    }
  }
  EXPECT_EQ(bytes::plainRun(""), 0u);
  EXPECT_EQ(bytes::plainRun(std::string(19, 'z')), 19u);
}

TEST(JsonValues, BooleansStayApartFromNumbers) {
  Value v = read(R"({"t":true,"one":1,"five":5,"fivef":5.0})");
  EXPECT_FALSE(number(v["t"]).has_value());
  EXPECT_EQ(number(v["one"]), 1.0);
  // Integer 5 and double 5.0 compare equal although their stored types differ; a boolean equals
  // neither kind of number.
  EXPECT_EQ(v["five"], v["fivef"]);
  EXPECT_NE(v["t"], v["one"]);
}

struct IntegerCase {
  const char* json;
  // Empty when the value is not a whole number within the bounds -10 to 10, which the test passes
  // for each row.
  std::optional<std::int64_t> expected;
};

class JsonIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(JsonIntegers, RangeCheckedBeforeConversion) {
  EXPECT_EQ(integer(read(GetParam().json)[0], -10, 10), GetParam().expected) << GetParam().json;
}

// Both bounds are inclusive. The last row shows why the range is checked first:
// 18446744073709551615 converted to a signed 64-bit integer becomes -1, which would pass as within
// -10 to 10. For 1e300 the conversion itself would be undefined behaviour.
INSTANTIATE_TEST_SUITE_P(Cases, JsonIntegers, ::testing::Values(
  IntegerCase{"[5]", 5}, IntegerCase{"[5.0]", 5}, IntegerCase{"[-10]", -10}, IntegerCase{"[10]", 10},
  IntegerCase{"[11]", std::nullopt}, IntegerCase{"[5.5]", std::nullopt}, IntegerCase{"[1e300]", std::nullopt},
  IntegerCase{"[-1e300]", std::nullopt}, IntegerCase{"[true]", std::nullopt}, IntegerCase{"[\"5\"]", std::nullopt},
  IntegerCase{"[null]", std::nullopt}, IntegerCase{"[18446744073709551615]", std::nullopt}));

TEST(JsonIntegers, NaNFailsTheRangeCheck) {
  // Every ordering comparison with NaN is false, so a check that only looks for values below or
  // above the bounds would let it through.
  EXPECT_FALSE(integer(Value(std::nan("")), -10, 10).has_value());
  EXPECT_FALSE(integer(Value(std::numeric_limits<double>::infinity()), INT64_MIN, INT64_MAX).has_value());
  // This is 2^63, one more than INT64_MAX. As a double INT64_MAX rounds up to this same value, so
  // comparing with <= against the converted bound would accept it.
  EXPECT_FALSE(integer(Value(9223372036854775808.0), INT64_MIN, INT64_MAX).has_value());
}

TEST(JsonMembers, EachReaderTakesOnlyItsOwnType) {
  Value v = read(R"({"t":true,"one":1,"s":"true","o":{},"a":[],"n":null})");
  EXPECT_EQ(booleanMember(v, "t"), true);
  for (const char* other : {"one", "s", "o", "a", "n", "missing"}) {
    EXPECT_FALSE(booleanMember(v, other).has_value()) << other;
    // "o" and "a" each skip the one accessor that matches their type; those matches are checked
    // after the loop.
    if (std::string_view(other) != "o") {
      EXPECT_EQ(objectMember(v, other), nullptr) << other;
    }
    if (std::string_view(other) != "a") {
      EXPECT_EQ(arrayMember(v, other), nullptr) << other;
    }
  }
  // The accessors return a pointer to the member inside v itself, not to a copy, so comparing
  // addresses is the right check.
  EXPECT_EQ(objectMember(v, "o"), &v["o"]);
  EXPECT_EQ(arrayMember(v, "a"), &v["a"]);
  // Members of something that is not an object are missing, never an error.
  EXPECT_EQ(arrayMember(v["a"], "a"), nullptr);
  EXPECT_FALSE(booleanMember(Value(true), "t").has_value());
}

}  // namespace
}  // namespace corvio::json
