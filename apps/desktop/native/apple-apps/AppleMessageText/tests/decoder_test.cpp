// The typedstream decoder on hand-built archives: the readers, the tables it builds and its errors.
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_set>

#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/tests/archives.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using Kind = TypedStreamDecoderError::Kind;

Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The archive of a plain attributed string "hello", byte for byte.
const Bytes kHello = fromHex(
    "040b73747265616d747970656481e803" "840140"
    "848484124e5341747472696275746564537472696e6700" "8484084e534f626a6563740085"
    "92848484084e53537472696e670194" "84012b0568656c6c6f" "86");

TypedStreamDecoderError errorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const TypedStreamDecoderError& error) {
    return error;
  }
  // Recorded as a failure without leaving the function, which still has to return something; the
  // error below just fills that place.
  ADD_FAILURE() << "no error raised";
  return TypedStreamDecoderError::invalidHeader();
}

TEST(TypedStreamDecoder, DecodesAPlainAttributedStringAndKeepsItsTables) {
  // The builder is checked against the bytes written out above, because other tests take its
  // archives as given. ASSERT stops here, as the tables below would make no sense for other bytes.
  ASSERT_EQ(testing::attributedArchive("hello"), kHello);
  TypedStreamDecoder decoder(kHello);
  auto results = decoder.parse();

  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Archivable::object(Class{"NSString", 1}, {std::string("hello")}));
  EXPECT_EQ(decoder.idx(), static_cast<std::int64_t>(kHello.size()));
  std::vector<TypeList> types(decoder.typesTable().begin(), decoder.typesTable().end());
  // Class names are entered in the type table as well, in order of appearance, and so take up
  // numbers that later references count with.
  EXPECT_EQ(types, (std::vector<TypeList>{{Type::of(Type::Kind::object)},
                                          {Type::string("NSAttributedString")},
                                          {Type::string("NSObject")},
                                          {Type::string("NSString")},
                                          {Type::of(Type::Kind::utf8String)}}));
  // An object's slot is taken before its class is read: the string instance is entry 3 and its
  // class entry 4. References count from 0x92, so 0x95 means entry 3, which the instance test
  // below relies on.
  EXPECT_EQ(decoder.objectTable(), (std::vector<Archivable>{Archivable::placeholder(),
                                                             Archivable::classEntry({"NSAttributedString", 0}),
                                                             Archivable::classEntry({"NSObject", 0}),
                                                             Archivable::object({"NSString", 1}, {std::string("hello")}),
                                                             Archivable::classEntry({"NSString", 1})}));
  EXPECT_FALSE(decoder.placeholder());
  EXPECT_EQ(TypedStreamDecoder::decode(kHello), results);
}

// One reader applied at the start of a stream: its value as text and the bytes it consumed.
struct ReaderCase {
  const char* name;
  Bytes stream;
  std::function<std::string(TypedStreamDecoder&)> read;
  std::string value;
  std::int64_t consumed;
};

std::string unsignedInt(TypedStreamDecoder& d) { return std::to_string(d.readUnsignedInt()); }
std::string signedInt(TypedStreamDecoder& d) { return std::to_string(d.readSignedInt()); }
std::string floatValue(TypedStreamDecoder& d) { return std::to_string(d.readFloat()); }
std::string doubleValue(TypedStreamDecoder& d) { return std::to_string(d.readDouble()); }
std::string pointer(TypedStreamDecoder& d) { return std::to_string(d.readPointer()); }
std::string typeCount(TypedStreamDecoder& d) { return std::to_string(d.readType().size()); }

class Readers : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Readers, ReadTheirEncoding) {
  // The stream has no header: the readers work from the current index, which starts at 0. Checking
  // idx as well catches a reader that gets the value right but leaves the next one at the wrong
  // byte.
  TypedStreamDecoder decoder(GetParam().stream);
  EXPECT_EQ(GetParam().read(decoder), GetParam().value);
  EXPECT_EQ(decoder.idx(), GetParam().consumed);
}

// 0x81 and 0x82 announce two and four little-endian bytes: 0x81 0x34 0x12 is 0x1234, or 4660. A
// pointer is the byte less 0x92, wrapped at 256: 0xFF gives 109 and 0x00 gives 110. The signed
// reader skips bytes such as 0x93 and 0xA0 yet takes 0xFF as -1 when 0x86 follows, while 0x92 is
// read as -110. The float readers skip a plain byte first: 0x05 0x07 gives 7.
INSTANTIATE_TEST_SUITE_P(Cases, Readers, ::testing::Values(
  ReaderCase{"unsigned_i16", {0x81, 0x34, 0x12}, unsignedInt, "4660", 3},
  ReaderCase{"unsigned_i32", {0x82, 0x78, 0x56, 0x34, 0x12}, unsignedInt, "305419896", 5},
  ReaderCase{"unsigned_tag_byte_is_a_value", {0x85}, unsignedInt, "133", 1},
  ReaderCase{"unsigned_ff", {0xFF}, unsignedInt, "255", 1},
  ReaderCase{"signed_ff_before_end", {0xFF, 0x86}, signedInt, "-1", 1},
  ReaderCase{"signed_skips_high_byte", {0x93, 0x05}, signedInt, "5", 2},
  ReaderCase{"signed_skips_a_run", {0x93, 0xA0, 0xFF, 0x86}, signedInt, "-1", 3},
  ReaderCase{"signed_reference_tag_is_a_value", {0x92, 0x05}, signedInt, "-110", 1},
  ReaderCase{"signed_i16", {0x81, 0xFF, 0xFF}, signedInt, "-1", 3},
  ReaderCase{"signed_i32", {0x82, 0xFE, 0xFF, 0xFF, 0xFF}, signedInt, "-2", 5},
  ReaderCase{"float_decimal", {0x83, 0x00, 0x00, 0x80, 0x3F}, floatValue, "1.000000", 5},
  ReaderCase{"float_i16", {0x81, 0x02, 0x00}, floatValue, "2.000000", 3},
  ReaderCase{"float_plain_byte_is_skipped", {0x05, 0x07}, floatValue, "7.000000", 2},
  ReaderCase{"double_decimal", {0x83, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, doubleValue, "1.500000", 9},
  ReaderCase{"double_plain_byte_is_skipped", {0x05, 0xFE, 0x86}, doubleValue, "-2.000000", 2},
  ReaderCase{"pointer_92", {0x92}, pointer, "0", 1},
  ReaderCase{"pointer_ff", {0xFF}, pointer, "109", 1},
  ReaderCase{"pointer_00", {0x00}, pointer, "110", 1},
  ReaderCase{"pointer_7f", {0x7F}, pointer, "237", 1},
  ReaderCase{"type_unknown_characters", {0x03, '{', 'v', '@'}, typeCount, "3", 4},
  ReaderCase{"type_empty", {0x00}, typeCount, "0", 1},
  ReaderCase{"type_array_ignores_the_rest", {0x05, '[', '1', '2', 'c', ']'}, typeCount, "1", 6}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(TypedStreamDecoder, MapsTypeCharacters) {
  // Five characters share signedInt and five unsignedInt: the width comes from the tag in the
  // stream, not from the character. '[' is unknown here because an array is recognised from the
  // whole type string, as in "[12c]".
  const std::pair<char, Type::Kind> cases[] = {
      {'+', Type::Kind::utf8String}, {'*', Type::Kind::embeddedData}, {'@', Type::Kind::object},
      {'c', Type::Kind::signedInt},  {'i', Type::Kind::signedInt},    {'l', Type::Kind::signedInt},
      {'q', Type::Kind::signedInt},  {'s', Type::Kind::signedInt},    {'C', Type::Kind::unsignedInt},
      {'I', Type::Kind::unsignedInt}, {'L', Type::Kind::unsignedInt}, {'Q', Type::Kind::unsignedInt},
      {'S', Type::Kind::unsignedInt}, {'f', Type::Kind::float_},      {'d', Type::Kind::double_},
      {'v', Type::Kind::unknown},    {'{', Type::Kind::unknown},      {'[', Type::Kind::unknown}};
  for (auto [character, kind] : cases) EXPECT_EQ(Type::fromByte(static_cast<std::uint8_t>(character)).kind, kind) << character;
  EXPECT_EQ(Type::fromByte('v').byte, 'v');
}

TEST(TypedStreamDecoder, ArrayTypeReadsExactlyItsCountOfRawBytes) {
  // The twelve letters have no length byte or tags of their own; the count in the type string says
  // how much to take. The 0x86 behind them must stay out of the value.
  Bytes stream = ArchiveBuilder().header().newType("[12c]").raw("abcdefghijkl").byte(0x86).build();
  TypedStreamDecoder decoder(stream);
  auto results = decoder.parse();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Archivable::data({Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}}));
  EXPECT_EQ(decoder.typesTable()[0], TypeList{Type::array(12)});
}

TEST(TypedStreamDecoder, UnknownTypeCharactersBecomeBytesWithoutReading) {
  Bytes stream = ArchiveBuilder().header().newType("{v").build();
  // The stream stops right after the type string, so a decoder that tried to read a value for '{'
  // or 'v' would end in outOfBounds.
  auto results = TypedStreamDecoder::decode(stream);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Archivable::data({std::uint8_t{'{'}, std::uint8_t{'v'}}));
}

struct ErrorCase {
  const char* name;
  Bytes stream;
  Kind kind;
  std::string description;
};

class DecoderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecoderErrors, EndTheParseWithTheirDescription) {
  auto error = errorOf([&] { TypedStreamDecoder(GetParam().stream).parse(); });
  EXPECT_EQ(error.kind(), GetParam().kind);
  EXPECT_EQ(error.description(), GetParam().description);
}

// string() writes the length byte to match the signature, so a case can change one header field
// and leave the rest readable.
Bytes headerWith(std::uint8_t version, std::string_view signature, std::initializer_list<std::uint8_t> system) {
  return ArchiveBuilder().byte(version).string(signature).bytes(system).build();
}

// The header takes 16 bytes, so the tail starts at index 10 in hexadecimal, the notation of the
// messages: a tail of one byte gives a range of 11.
Bytes withPrefix(std::initializer_list<std::uint8_t> tail) { return ArchiveBuilder().header().bytes(tail).build(); }

// Where a length is too large, the index in the message is the end of the read. A cut header needs
// 2 + 11 bytes, hence d. The long string ends at 0x18 + 0xFFFFFFFF, or 100000017, so the sum must
// be formed in 64 bits. For the largest array count, 0x28 plus the count would overflow, and the
// message shows 7fffffffffffffff. A count too large for 64 bits is refused earlier, as
// invalidArray, like zero or no count.
INSTANTIATE_TEST_SUITE_P(Cases, DecoderErrors, ::testing::Values(
  ErrorCase{"empty", {}, Kind::outOfBounds, "Index 0 is outside of range 0!"},
  ErrorCase{"header_prefix", {0x04, 0x0B, 's', 't'}, Kind::outOfBounds, "Index d is outside of range 4!"},
  ErrorCase{"archiver_version", headerWith(5, "streamtyped", {0x81, 0xE8, 0x03}), Kind::invalidHeader, "Invalid typedstream header!"},
  ErrorCase{"signature", headerWith(4, "streamtypex", {0x81, 0xE8, 0x03}), Kind::invalidHeader, "Invalid typedstream header!"},
  ErrorCase{"system_version", headerWith(4, "streamtyped", {0x81, 0xE9, 0x03}), Kind::invalidHeader, "Invalid typedstream header!"},
  ErrorCase{"reference_byte_80", withPrefix({0x80}), Kind::outOfBounds, "Index 11 is outside of range 11!"},
  ErrorCase{"pointer_80", withPrefix({0x80, 0x81}), Kind::invalidPointer, "Failed to parse pointer: 80"},
  ErrorCase{"pointer_91", withPrefix({0x91, 0x86}), Kind::invalidPointer, "Failed to parse pointer: 91"},
  ErrorCase{"ends_after_type_reference", withPrefix({0x92}), Kind::outOfBounds, "Index 11 is outside of range 11!"},
  ErrorCase{"array_without_count", withPrefix({0x84, 0x03, '[', 'c', ']'}), Kind::invalidArray, "Failed to parse array data"},
  ErrorCase{"array_of_zero", withPrefix({0x84, 0x04, '[', '0', 'c', ']'}), Kind::invalidArray, "Failed to parse array data"},
  ErrorCase{"array_beyond_64_bits", ArchiveBuilder().header().newType("[99999999999999999999c]").build(), Kind::invalidArray,
            "Failed to parse array data"},
  ErrorCase{"array_largest_count", ArchiveBuilder().header().newType("[9223372036854775807c]").build(), Kind::outOfBounds,
            "Index 7fffffffffffffff is outside of range 28!"},
  ErrorCase{"string_longer_than_stream", withPrefix({0x84, 0x01, '+', 0x82, 0xFF, 0xFF, 0xFF, 0xFF}), Kind::outOfBounds,
            "Index 100000017 is outside of range 18!"},
  ErrorCase{"string_not_utf8", withPrefix({0x84, 0x01, '+', 0x02, 0xC3, 0x28}), Kind::stringParseError,
            "Failed to parse string: The operation couldn\u2019t be completed. (Invalid UTF-8 error 0.)"},
  ErrorCase{"class_name_not_utf8", withPrefix({0x84, 0x01, '@', 0x84, 0x01, 0xFF, 0x00, 0x85}), Kind::stringParseError,
            "Failed to parse string: The operation couldn\u2019t be completed. (Invalid UTF-8 error 0.)"},
  ErrorCase{"signed_run_to_the_end", withPrefix({0x84, 0x01, 'i', 0x93, 0x94}), Kind::outOfBounds, "Index 15 is outside of range 15!"}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(TypedStreamDecoder, StringParseErrorCarriesThePlatformError) {
  auto error = errorOf([] { TypedStreamDecoder(withPrefix({0x84, 0x01, '+', 0x01, 0xFF})).parse(); });
  ASSERT_TRUE(error.underlying());
  EXPECT_EQ(error.underlying()->domain(), "Invalid UTF-8");
  EXPECT_EQ(error.underlying()->code(), 0);
}

TEST(TypedStreamDecoder, AcceptsUtf8IncludingZeroBytes) {
  // The length of 6 covers one letter, a zero byte and a four-byte character; without it the text
  // would end after "a".
  std::string text("a\0\xF0\x9F\x98\x92", 6);
  auto results = TypedStreamDecoder::decode(testing::attributedArchive(text));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].values, std::vector<Object>{text});
}

// ASCII is checked eight bytes at a time: a character beyond it at any place of a long text,
// well formed or not.
TEST(TypedStreamDecoder, CharactersBeyondAsciiAnywhereInALongText) {
  for (std::size_t at = 0; at <= 20; ++at) {
    std::string text(20, 'a');
    text.insert(at, "\xC3\xA9");
    auto results = TypedStreamDecoder::decode(testing::attributedArchive(text));
    ASSERT_EQ(results.size(), 1u) << at;
    EXPECT_EQ(results[0].values, std::vector<Object>{text}) << at;
    text.erase(at + 1, 1);  // the lead byte alone
    auto error = errorOf([&] { TypedStreamDecoder::decode(testing::attributedArchive(text)); });
    EXPECT_EQ(error.kind(), Kind::stringParseError) << at;
  }
}

TEST(TypedStreamDecoder, MissingTypeReferenceIsSkipped) {
  // 0x95 stands for entry 3 of a type table that is still empty. The decoder passes over it and
  // the two 0x86 bytes to the end, 16 + 3 = 19, with no error.
  TypedStreamDecoder decoder(withPrefix({0x95, 0x86, 0x86}));
  EXPECT_TRUE(decoder.parse().empty());
  EXPECT_EQ(decoder.idx(), 19);
}

TEST(TypedStreamDecoder, LongClassLengthIsAReferenceAndDefinesNothing) {
  // "@" then a class definition whose length byte 0x93 stands for object entry 1.
  Bytes stream = ArchiveBuilder().header().newType("@").classDefinition("NSObject", 0).byte(0x85)
                     .byte(0x92).bytes({0x84, 0x93}).build();
  TypedStreamDecoder decoder(stream);
  // 0x93 is not taken as a length of 147, which would run past the end of the stream. The object
  // whose class this was to be is not returned either.
  EXPECT_TRUE(decoder.parse().empty());
  EXPECT_EQ(decoder.typesTable().size(), 2u);  // "@" and NSObject only
  EXPECT_EQ(decoder.objectTable().size(), 3u);  // two slots and the class
}

TEST(TypedStreamDecoder, EmbeddedTypeIsEnteredOnce) {
  // "*" opens embedded data: an opening byte, then its type ("i" new, later a reference), then the value.
  Bytes stream = ArchiveBuilder().header().newType("*").byte(0x01).newType("i").byte(0x05)
                     .byte(0x92).byte(0x01).byte(0x93).byte(0x06).build();
  TypedStreamDecoder decoder(stream);
  auto results = decoder.parse();
  // "*" is type 0 and "i" type 1, so 0x92 asks for embedded data again and 0x93 for the type
  // inside it.
  EXPECT_EQ(results, (std::vector<Archivable>{Archivable::data({std::int64_t{5}}), Archivable::data({std::int64_t{6}})}));
  // One entry after two uses. A second one would shift the numbers of later objects, which
  // references count with.
  EXPECT_EQ(decoder.objectTable(), std::vector<Archivable>{Archivable::type({Type::of(Type::Kind::signedInt)})});
  EXPECT_EQ(decoder.seenEmbeddedTypes(), std::unordered_set<std::uint32_t>{1});
}

TEST(TypedStreamDecoder, ReferenceToAnInstanceEndsTheTypeList) {
  // After the "hello" archive, "@+" whose object is a reference to entry 3 (the string instance):
  // the instance is returned at once and its slot is given back.
  Bytes stream = kHello;
  stream.pop_back();
  // 0x95 less 0x92 is 3. Nothing follows for the '+', so a decoder that went on with the type list
  // would run out of bytes.
  stream.insert(stream.end(), {0x84, 0x02, '@', '+', 0x95});
  TypedStreamDecoder decoder(stream);
  auto results = decoder.parse();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], results[0]);
  // Five entries, as after "hello" alone: a slot left behind would be a sixth and would shift
  // later references.
  EXPECT_EQ(decoder.objectTable().size(), 5u);
  EXPECT_FALSE(decoder.placeholder());
}

// Runs across the widths they are skipped in (64 bytes, then 8, then one), to the end of the
// archive or up to a type list that follows.
TEST(TypedStreamDecoder, EndRunsOfAnyLengthAreWalkedToTheEnd) {
  const auto plain = TypedStreamDecoder::decode(kHello);
  auto followed = plain;
  followed.push_back(Archivable::data({std::int64_t{5}}));
  for (std::size_t run = 0; run <= 140; ++run) {
    Bytes padded = kHello;
    padded.resize(kHello.size() + run, TypedStreamDecoder::END);
    TypedStreamDecoder decoder(padded);
    EXPECT_EQ(decoder.parse(), plain) << run;
    EXPECT_EQ(decoder.idx(), static_cast<std::int64_t>(padded.size())) << run;
    padded.insert(padded.end(), {0x84, 0x01, 'i', 0x05});
    EXPECT_EQ(TypedStreamDecoder::decode(padded), followed) << run;
  }
}

// All that a decoder holds once it has read an archive, or the error it raised on the way.
struct Reading {
  std::vector<Archivable> results;
  std::optional<Kind> error;
  std::int64_t idx = 0;
  std::vector<TypeList> types;
  std::vector<Archivable> objects;
  std::unordered_set<std::uint32_t> embeddedTypes;
  std::optional<std::int64_t> placeholder;
  bool operator==(const Reading&) const = default;
};

Reading readingOf(TypedStreamDecoder& decoder) {
  Reading reading;
  try {
    reading.results = decoder.parse();
  } catch (const TypedStreamDecoderError& error) {
    reading.error = error.kind();
  }
  reading.idx = decoder.idx();
  reading.types.assign(decoder.typesTable().begin(), decoder.typesTable().end());
  reading.objects = decoder.objectTable();
  reading.embeddedTypes = decoder.seenEmbeddedTypes();
  reading.placeholder = decoder.placeholder();
  return reading;
}

TEST(TypedStreamDecoder, RestartedDecoderReadsAsANewOne) {
  Bytes cutInsideTheText = kHello;
  cutInsideTheText.resize(kHello.size() - 2);  // fails with a type list open and its slot reserved
  const Bytes embedded = ArchiveBuilder().header().newType("*").byte(0x01).newType("i").byte(0x05)
                             .byte(0x92).byte(0x01).byte(0x93).byte(0x06).build();
  // More than half of an archive's values, or of its bytes: a second one read on the same budget
  // would be refused.
  const Bytes overHalfTheValues = ArchiveBuilder().header().newType(std::string(kMaxValuesPerArchive / 2 + 1, 'v')).build();
  const Bytes overHalfTheBytes =
      ArchiveBuilder().header().newType("+").string(std::string(kMaxValueBytesPerArchive / 2 + 1, 'x')).build();
  const Bytes headerOnly = ArchiveBuilder().header().build();  // nothing read that could hide what was left
  const std::vector<Bytes> archives{kHello, cutInsideTheText, embedded, overHalfTheValues, overHalfTheBytes, headerOnly};
  for (std::size_t before = 0; before < archives.size(); ++before) {
    for (std::size_t after = 0; after < archives.size(); ++after) {
      TypedStreamDecoder reused(archives[before]);
      readingOf(reused);
      reused.restart(archives[after]);
      TypedStreamDecoder fresh(archives[after]);
      EXPECT_TRUE(readingOf(reused) == readingOf(fresh)) << before << " then " << after;
    }
  }
}

TEST(Archivable, Readers) {
  auto string = [](std::string text) { return Archivable::object({"NSString", 1}, {std::move(text)}); };
  EXPECT_EQ(string("hello").stringValue(), "hello");
  // A non-ASCII digit without a letter around it counts as text, while "!?" in the list below does
  // not.
  EXPECT_EQ(Archivable::object({"NSMutableString", 1}, {std::string("٣")}).stringValue(), "٣");
  for (const char* keyLike : {"__kIMMessagePartAttributeName", "NSColor", "AttributeRun", "!?", ""})
    EXPECT_FALSE(string(keyLike).stringValue()) << keyLike;
  // The same text as plain data gives nothing, and neither does an integer inside an NSString:
  // class and value both have to fit.
  EXPECT_FALSE(Archivable::data({std::string("hello")}).stringValue());
  EXPECT_FALSE(Archivable::object({"NSString", 1}, {std::int64_t{5}}).stringValue());

  // The value's stored type has to match: 2.5 is not rounded for integerValue, and an integer
  // under another class name gives nothing.
  EXPECT_EQ(Archivable::object({"NSNumber", 0}, {std::int64_t{-7}}).integerValue(), -7);
  EXPECT_EQ(Archivable::object({"NSNumber", 0}, {2.5}).doubleValue(), 2.5);
  EXPECT_FALSE(Archivable::object({"NSNumber", 0}, {2.5}).integerValue());
  EXPECT_FALSE(Archivable::object({"NSValue", 0}, {std::int64_t{1}}).integerValue());
}

}  // namespace
}  // namespace corvio::msgtext
