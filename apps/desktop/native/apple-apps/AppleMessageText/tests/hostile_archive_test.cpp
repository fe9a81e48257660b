// Archives built to exhaust the decoder: each must end in a result or a decoder error, quickly and
// without deep recursion or unbounded memory.
#include <filesystem>

#include <gtest/gtest.h>

#include "apple-apps/AppleMessageText/message_text_limits.h"
#include "apple-apps/AppleMessageText/tests/archives.h"
#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

namespace corvio::msgtext {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;

TEST(HostileArchive, ClassChainOfTwentyThousandLevels) {
  constexpr int kLevels = 21000;  // three bytes a level: the whole of a maximal body
  ArchiveBuilder b;
  b.header().newType("@");
  for (int i = 0; i < kLevels; ++i) b.bytes({0x84, 0x00, 0x00});
  Bytes stream = b.byte(0x85).build();
  ASSERT_LE(stream.size(), maxBlobBytes);
  TypedStreamDecoder decoder(stream);
  EXPECT_TRUE(decoder.parse().empty());
  EXPECT_EQ(decoder.objectTable().size(), kLevels + 1u);
  EXPECT_EQ(decoder.typesTable().size(), kLevels + 1u);
}

TEST(HostileArchive, EmbeddedDataNestedThirtyThousandLevels) {
  constexpr int kLevels = 32000;  // two bytes a level: an opening byte and a reference to "*"
  ArchiveBuilder b;
  b.header().newType("*");
  for (int i = 0; i < kLevels; ++i) b.bytes({0x01, 0x92});
  Bytes stream = b.byte(0x01).newType("i").byte(0x05).build();
  ASSERT_LE(stream.size(), maxBlobBytes);
  auto results = TypedStreamDecoder::decode(stream);
  EXPECT_EQ(results, std::vector<Archivable>{Archivable::data({std::int64_t{5}})});
}

TEST(HostileArchive, EmbeddedDataNestedToTheEndIsOutOfBounds) {
  ArchiveBuilder b;
  b.header().newType("*");
  for (int i = 0; i < 30000; ++i) b.bytes({0x01, 0x92});
  Bytes stream = b.build();
  try {
    TypedStreamDecoder(stream).parse();
    FAIL() << "parsed";
  } catch (const TypedStreamDecoderError& error) {
    EXPECT_EQ(error.kind(), TypedStreamDecoderError::Kind::outOfBounds);
  }
}

// A type string of n unknown characters, entered once and then referenced `references` times:
// every reference yields n values without consuming input.
Bytes repeatedUnknownTypes(std::size_t n, int references) {
  ArchiveBuilder b;
  b.header().newType(std::string(n, 'v'));
  for (int i = 0; i < references; ++i) b.bytes({0x92, 0x86});
  return b.build();
}

TEST(HostileArchive, ValuesPerArchiveAreBoundedInclusively) {
  constexpr std::size_t kPerList = kMaxValuesPerArchive / 4;
  static_assert(kMaxValuesPerArchive % kPerList == 0);
  constexpr int kLists = static_cast<int>(kMaxValuesPerArchive / kPerList);
  EXPECT_EQ(TypedStreamDecoder::decode(repeatedUnknownTypes(kPerList, kLists - 1)).size(), static_cast<std::size_t>(kLists));
  try {
    TypedStreamDecoder::decode(repeatedUnknownTypes(kPerList, kLists));
    FAIL() << "parsed";
  } catch (const TypedStreamDecoderError& error) {
    EXPECT_EQ(error.kind(), TypedStreamDecoderError::Kind::valueLimitExceeded);
    EXPECT_EQ(error.description(), "Archive holds more values than supported!");
  }
}

TEST(HostileArchive, RepeatedReferencesToLargeDataAreBoundedByBytes) {
  // Entry 1 becomes data holding one 60,000-byte string; each "@" reference to it copies the string.
  ArchiveBuilder b;
  b.header().newType("@").byte(0x85).bytes({0x92, 0x85}).newType("+").string(std::string(60000, 'x'));
  for (int i = 0; i < 2000; ++i) b.bytes({0x92, 0x93});
  Bytes stream = b.build();
  ASSERT_LE(stream.size(), maxBlobBytes);
  try {
    TypedStreamDecoder::decode(stream);
    FAIL() << "parsed";
  } catch (const TypedStreamDecoderError& error) {
    EXPECT_EQ(error.kind(), TypedStreamDecoderError::Kind::valueLimitExceeded);
  }
}

TEST(HostileArchive, LongRunsAreWalkedNotRecursed) {
  // 60,000 equal bytes before a type reference, and a signed integer behind 60,000 skipped bytes.
  ArchiveBuilder b;
  b.header().newType("i");
  for (int i = 0; i < 60000; ++i) b.byte(0x93);
  Bytes stream = b.bytes({0x05}).build();  // the run ends in 93 05: skipped, then 5
  auto results = TypedStreamDecoder::decode(stream);
  EXPECT_EQ(results, std::vector<Archivable>{Archivable::data({std::int64_t{5}})});

  ArchiveBuilder refs;
  refs.header().newType("i").byte(0x01);
  for (int i = 0; i < 60000; ++i) refs.byte(0x92);
  EXPECT_EQ(TypedStreamDecoder::decode(refs.byte(0x07).build()).size(), 2u);
}

// Every proper prefix of a real archive is decoded or refused with a decoder error.
void expectEveryPrefixEnds(const Bytes& archive) {
  for (std::size_t length = 0; length < archive.size(); ++length) {
    try {
      TypedStreamDecoder(Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length))).parse();
    } catch (const TypedStreamDecoderError&) {
    } catch (const std::exception& other) {
      ADD_FAILURE() << "prefix of " << length << " bytes: " << other.what();
    }
  }
}

TEST(HostileArchive, TruncationAtEveryByteOfTheRepositoryArchives) {
  for (const auto& name : testing::mitTextArchives()) {
    SCOPED_TRACE(name);
    Bytes archive = testing::readBytes(testing::testDataDir() / (name + ".bin"));
    ASSERT_FALSE(archive.empty());
    expectEveryPrefixEnds(archive);
  }
}

TEST(HostileArchive, TruncationAtEveryByteOfTheSharedArchives) {
  const auto folder = testing::sharedFixturesDir();
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "shared typedstream fixtures not found at " << folder;
  int archives = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The largest ones (tens of kilobytes) would make this quadratic walk slow; the message bodies are small.
    if (entry.path().extension() != ".bin" || entry.file_size() > 4096) continue;
    SCOPED_TRACE(entry.path().filename().string());
    expectEveryPrefixEnds(testing::readBytes(entry.path()));
    ++archives;
  }
  EXPECT_GT(archives, 50);
}

}  // namespace
}  // namespace corvio::msgtext
