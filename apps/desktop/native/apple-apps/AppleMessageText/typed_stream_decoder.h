#pragma once
// Reads one typedstream archive (the binary format in which message bodies are archived as
// attributed strings) into a flat list of decoded values, keeping the type and object tables it
// built. Structure only: no classes are instantiated and no attribute is interpreted.
//
// Hand-written because no maintained library reads this format. Every read is bounds-checked, and
// nothing an archive holds can drive recursion: class chains and nested embedded data are read
// with loops and an explicit stack. Decoded values are budgeted per archive (kMaxValuesPerArchive,
// kMaxValueBytesPerArchive), since a one-byte reference can repeat a long type string or a large
// earlier value without consuming input.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "apple-apps/AppleMessageText/typed_stream_error.h"
#include "apple-apps/AppleMessageText/typed_stream_types.h"

namespace corvio::msgtext {

// Values one archive may produce (in result and value lists, references counted each time they are
// copied), and the bytes of text and data those values may hold. The densest real archive seen
// (67 KB) produces about 8,400 values and 77 KB; message bodies a few hundred. The bounds keep even
// a batch of 200 archives built to hit them within the helper's processor-time limit.
inline constexpr std::size_t kMaxValuesPerArchive = 65536;
inline constexpr std::size_t kMaxValueBytesPerArchive = 1048576;

class TypedStreamDecoder {
public:
  static constexpr std::uint8_t I_16 = 0x81;
  static constexpr std::uint8_t I_32 = 0x82;
  static constexpr std::uint8_t DECIMAL = 0x83;
  static constexpr std::uint8_t START = 0x84;
  static constexpr std::uint8_t EMPTY = 0x85;
  static constexpr std::uint8_t END = 0x86;
  static constexpr std::uint64_t REFERENCE_TAG = 0x92;

  explicit TypedStreamDecoder(std::vector<std::uint8_t> stream = {});

  // Starts over on another archive, as a new decoder would, but keeping the storage of its tables
  // and results: a batch decodes up to 200 archives, and growing the tables afresh for each was a
  // tenth of a batch's work.
  void restart(std::vector<std::uint8_t> stream);

  // Decodes the whole archive; raises TypedStreamDecoderError. Call once per archive. The results
  // stay the decoder's until it starts over.
  const std::vector<Archivable>& parse();
  static std::vector<Archivable> decode(std::span<const std::uint8_t> data);

  // State after (or during) parsing.
  std::int64_t idx() const { return idx_; }
  const std::vector<std::uint8_t>& stream() const { return stream_; }
  // The archive's bytes handed back once the decoder is done, so that their storage can be reused;
  // the decoder holds an empty stream until it starts over.
  std::vector<std::uint8_t> releaseStream() { return std::move(stream_); }
  // A deque, so that a type list handed out stays put while the table grows.
  const std::deque<TypeList>& typesTable() const { return typesTable_; }
  const std::vector<Archivable>& objectTable() const { return objectTable_; }
  const std::unordered_set<std::uint32_t>& seenEmbeddedTypes() const { return seenEmbeddedTypes_; }
  std::optional<std::int64_t> placeholder() const { return placeholder_; }

  // The readers, each at the current position.
  // Inline: every byte of an archive is read through here.
  std::uint8_t getByte(std::int64_t at) const {
    const auto count = static_cast<std::int64_t>(stream_.size());
    if (at < 0 || at >= count) throwOutOfBounds(at);
    return stream_[static_cast<std::size_t>(at)];
  }
  std::uint8_t getCurrentByte() const { return getByte(idx_); }
  std::uint8_t getNextByte() const;
  std::span<const std::uint8_t> readExactBytes(std::uint64_t size);
  std::vector<std::uint8_t> readArray(std::uint64_t size);
  std::uint64_t readUnsignedInt();
  std::int64_t readSignedInt();
  float readFloat();
  double readDouble();
  std::string readString();
  std::string readExactAsString(std::uint64_t length);
  TypeList readType();
  std::uint32_t readPointer();
  // The type list found, or nullptr for nothing; points into typesTable.
  const TypeList* getType(bool embedded);
  ClassResult readClass();
  std::optional<Archivable> readObject();
  std::optional<Archivable> readTypes(const TypeList& foundTypes);
  void validateHeader();

private:
  // The reading state of one type list; embedded data nests one frame per level.
  struct Frame {
    explicit Frame(const TypeList* list) : types(list) {}
    const TypeList* types;
    std::size_t next = 0;
    std::vector<Object> out;
    bool sawObject = false;
  };

  std::uint8_t takeByte();
  [[noreturn]] void throwOutOfBounds(std::int64_t at) const;
  // Moves past the END bytes from the current position (which must be within the stream).
  void skipEndRun();
  // readClass appending the chain's classes to out (left with the classes read so far when it
  // raises); the index when the first step is a reference.
  std::optional<std::int64_t> readClassChain(std::vector<Archivable>& out);
  // readObject without the copy: the table entry found, or nullptr.
  const Archivable* readObjectEntry();
  const TypeList* openEmbeddedData();
  // One "@" of a type list; the instance when it ends the reading of the list at once.
  std::optional<Archivable> readObjectStep(Frame& frame);
  void readValue(const Type& type, std::vector<Object>& out);
  std::optional<Archivable> finishTypes(Frame& frame);
  void append(std::vector<Object>& out, Object value);
  void charge(std::size_t values, std::size_t bytes);
  void chargeValues(const std::vector<Object>& values);

  std::vector<std::uint8_t> stream_;
  std::int64_t idx_ = 0;
  std::deque<TypeList> typesTable_;
  std::vector<Archivable> objectTable_;
  std::unordered_set<std::uint32_t> seenEmbeddedTypes_;
  std::optional<std::int64_t> placeholder_;
  std::vector<Frame> frames_;  // readTypes' stack
  std::size_t valuesCharged_ = 0;
  std::size_t bytesCharged_ = 0;
  std::vector<Archivable> results_;
};

}  // namespace corvio::msgtext
