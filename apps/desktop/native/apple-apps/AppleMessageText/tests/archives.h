#pragma once
// Archives for the tests: real ones read from disk, and small ones built byte by byte.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvio::msgtext::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline std::string hexOf(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// The MIT archives kept in the repository, and the shared real-archive folder (may be absent).
inline std::filesystem::path testDataDir() { return MSGTEXT_TESTDATA_DIR; }
inline std::filesystem::path sharedFixturesDir() { return MSGTEXT_SHARED_FIXTURES_DIR; }

inline const std::vector<std::string>& mitTextArchives() {
  static const std::vector<std::string> names{"mit_short", "mit_medium", "mit_long", "mit_emoji"};
  return names;
}

// Builds archives in the encodings the decoder reads.
class ArchiveBuilder {
public:
  ArchiveBuilder& header() {
    byte(0x04).string("streamtyped");
    return bytes({0x81, 0xE8, 0x03});
  }
  ArchiveBuilder& byte(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  ArchiveBuilder& bytes(std::initializer_list<std::uint8_t> list) {
    out_.insert(out_.end(), list);
    return *this;
  }
  ArchiveBuilder& raw(std::string_view text) {
    out_.insert(out_.end(), text.begin(), text.end());
    return *this;
  }
  // Values below 0x81 in one byte, then the two- and four-byte forms.
  ArchiveBuilder& unsignedInt(std::uint64_t value) {
    if (value < 0x81) return byte(static_cast<std::uint8_t>(value));
    if (value <= 0xFFFF) return byte(0x81).byte(value & 0xFF).byte(static_cast<std::uint8_t>(value >> 8));
    byte(0x82);
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  ArchiveBuilder& string(std::string_view text) { return unsignedInt(text.size()).raw(text); }
  ArchiveBuilder& newType(std::string_view typeString) { return byte(0x84).string(typeString); }
  // START bytes, the name and version; the superclass follows.
  ArchiveBuilder& classDefinition(std::string_view name, std::uint64_t version, int starts = 3) {
    for (int i = 0; i < starts; ++i) byte(0x84);
    return string(name).unsignedInt(version);
  }
  Bytes build() const { return out_; }

private:
  Bytes out_;
};

struct AttributedShape {
  std::string root = "NSAttributedString";
  std::uint64_t rootVersion = 0;
  std::string stringClass = "NSString";
  int strings = 1;  // how many "+" values the string object holds
};

// The shape of a plain attributed string: an attributed-string class chain, then the string
// object with its text.
inline Bytes attributedArchive(std::string_view text, const AttributedShape& shape = {}) {
  ArchiveBuilder b;
  b.header().newType("@");
  b.classDefinition(shape.root, shape.rootVersion).classDefinition("NSObject", 0, 2).byte(0x85);
  b.byte(0x92).classDefinition(shape.stringClass, 1).byte(0x94);
  b.newType(std::string(static_cast<std::size_t>(shape.strings), '+'));
  for (int i = 0; i < shape.strings; ++i) b.string(text);
  return b.byte(0x86).build();
}

}  // namespace corvio::msgtext::testing
