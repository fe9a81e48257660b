#include "apple-apps/AppleMessageText/typed_stream_decoder.h"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include <unicode/utf8.h>

namespace corvio::msgtext {
namespace {

using Error = TypedStreamDecoderError;

constexpr std::uint8_t kReferenceByte = static_cast<std::uint8_t>(TypedStreamDecoder::REFERENCE_TAG & 0xFF);
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Starts at the last byte: 34 12 gives 0x12, then 0x1234. Eight bytes is the most that fits.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// Whether the eight bytes at text are all ASCII.
bool asciiWord(const std::uint8_t* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return (word & 0x8080808080808080) == 0;
}

bool validUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* text = bytes.data();
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    // ASCII, the common case, without the library call and eight bytes at a time where it can be.
    if (length - i >= 8 && asciiWord(text + i)) {
      i += 8;
      continue;
    }
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(text, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t payloadBytes(const Object& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return s->size();
  if (const auto* a = std::get_if<std::vector<std::uint8_t>>(&value)) return a->size();
  if (const auto* c = std::get_if<Class>(&value)) return c->name.size();
  return 0;
}

// The element count of an array type string "[digits...": digits up to the first non-digit.
std::int64_t getArrayLength(std::span<const std::uint8_t> typeString) {
  std::int64_t count = 0;
  std::size_t digits = 0;
  for (std::size_t i = 1; i < typeString.size() && typeString[i] >= '0' && typeString[i] <= '9'; ++i, ++digits) {
    int digit = typeString[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. "[12c]" runs 1, then 12, and
    // stops at c; "[]" and "[0c]" are refused below.
    if (count > (kMaxInt64 - digit) / 10) throw Error::invalidArray();  // beyond 64 bits
    count = count * 10 + digit;
  }
  if (digits == 0 || count == 0) throw Error::invalidArray();
  return count;
}

}  // namespace

Type Type::fromByte(std::uint8_t byte) {
  switch (byte) {
    case '+': return of(Kind::utf8String);
    case '*': return of(Kind::embeddedData);
    case '@': return of(Kind::object);
    case 'c': case 'i': case 'l': case 'q': case 's': return of(Kind::signedInt);
    case 'C': case 'I': case 'L': case 'Q': case 'S': return of(Kind::unsignedInt);
    case 'f': return of(Kind::float_);
    case 'd': return of(Kind::double_);
    // The byte itself is kept, because readValue returns it as the value without reading any
    // input.
    default: return Type{Kind::unknown, {}, 0, byte};
  }
}

TypedStreamDecoder::TypedStreamDecoder(std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {}

// Every member back to its first value; clear() keeps a container's storage.
void TypedStreamDecoder::restart(std::vector<std::uint8_t> stream) {
  stream_ = std::move(stream);
  idx_ = 0;
  typesTable_.clear();
  objectTable_.clear();
  seenEmbeddedTypes_.clear();
  placeholder_.reset();
  frames_.clear();
  valuesCharged_ = 0;
  bytesCharged_ = 0;
  results_.clear();
}

std::vector<Archivable> TypedStreamDecoder::decode(std::span<const std::uint8_t> data) {
  TypedStreamDecoder decoder(std::vector<std::uint8_t>(data.begin(), data.end()));
  decoder.parse();
  return std::move(decoder.results_);
}

void TypedStreamDecoder::throwOutOfBounds(std::int64_t at) const {
  throw Error::outOfBounds(at, static_cast<std::int64_t>(stream_.size()));
}

std::uint8_t TypedStreamDecoder::getNextByte() const { return getByte(idx_ + 1); }

std::uint8_t TypedStreamDecoder::takeByte() {
  std::uint8_t byte = getCurrentByte();
  ++idx_;
  return byte;
}

// Returns a view into stream_, not a copy, and moves idx_ only when all the bytes are there.
std::span<const std::uint8_t> TypedStreamDecoder::readExactBytes(std::uint64_t size) {
  const auto count = static_cast<std::int64_t>(stream_.size());
  const std::uint64_t left = idx_ <= count ? static_cast<std::uint64_t>(count - idx_) : 0;
  // An array type can ask for a size near the 64-bit limit, so size is held against the bytes
  // left; idx_ + size could overflow.
  if (idx_ > count || size > left) {
    // An end too large to compute is past the end all the same.
    const std::int64_t end = size > static_cast<std::uint64_t>(kMaxInt64 - idx_) ? kMaxInt64 : idx_ + static_cast<std::int64_t>(size);
    throw Error::outOfBounds(end, count);
  }
  std::span<const std::uint8_t> bytes(stream_.data() + idx_, static_cast<std::size_t>(size));
  idx_ += static_cast<std::int64_t>(size);
  return bytes;
}

std::vector<std::uint8_t> TypedStreamDecoder::readArray(std::uint64_t size) {
  auto bytes = readExactBytes(size);
  return {bytes.begin(), bytes.end()};
}

std::uint64_t TypedStreamDecoder::readUnsignedInt() {
  const std::uint8_t byte = takeByte();
  // A plain byte is its own value: 05 is 5. After the I_16 tag, 2C 01 is 300.
  if (byte == I_16) return littleEndian(readExactBytes(2));
  if (byte == I_32) return littleEndian(readExactBytes(4));
  return byte;  // tag values included
}

std::int64_t TypedStreamDecoder::readSignedInt() {
  for (;;) {  // a run of skipped bytes is walked, never recursed into
    const std::uint8_t byte = getCurrentByte();
    if (byte == I_16) {
      ++idx_;
      // The narrowing cast restores the sign: FF FF becomes -1, not 65535.
      return static_cast<std::int16_t>(littleEndian(readExactBytes(2)));
    }
    if (byte == I_32) {
      ++idx_;
      return static_cast<std::int32_t>(littleEndian(readExactBytes(4)));
    }
    // A byte above the reference byte is skipped unless END follows it: 93 05 yields 5, while FF
    // before END yields -1.
    if (byte > kReferenceByte && getNextByte() != END) {
      ++idx_;
      continue;
    }
    ++idx_;
    return static_cast<std::int8_t>(byte);
  }
}

float TypedStreamDecoder::readFloat() {
  const std::uint8_t byte = getCurrentByte();
  if (byte == DECIMAL) {
    ++idx_;
    // The stored bits are taken over as they are; a numeric conversion would give another value.
    return std::bit_cast<float>(static_cast<std::uint32_t>(littleEndian(readExactBytes(4))));
  }
  if (byte != I_16 && byte != I_32) ++idx_;
  return static_cast<float>(readSignedInt());
}

double TypedStreamDecoder::readDouble() {
  const std::uint8_t byte = getCurrentByte();
  if (byte == DECIMAL) {
    ++idx_;
    return std::bit_cast<double>(littleEndian(readExactBytes(8)));
  }
  if (byte != I_16 && byte != I_32) ++idx_;
  return static_cast<double>(readSignedInt());
}

std::string TypedStreamDecoder::readString() { return readExactAsString(readUnsignedInt()); }

std::string TypedStreamDecoder::readExactAsString(std::uint64_t length) {
  auto bytes = readExactBytes(length);
  if (!validUtf8(bytes)) throw Error::stringParseError(invalidUtf8Error());
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TypeList TypedStreamDecoder::readType() {
  auto bytes = readExactBytes(readUnsignedInt());
  // An array is one entry for the whole string; otherwise each character is a type of its own, so
  // "iI" gives two.
  if (!bytes.empty() && bytes[0] == '[') return {Type::array(getArrayLength(bytes))};
  TypeList types;
  types.reserve(bytes.size());
  for (std::uint8_t byte : bytes) types.push_back(Type::fromByte(byte));
  return types;
}

std::uint32_t TypedStreamDecoder::readPointer() {
  const std::uint8_t byte = takeByte();
  if (byte >= 0x80 && byte < kReferenceByte) throw Error::invalidPointer(byte);
  // Entry numbers count from the reference byte: with 0x92 as entry 0, 0x93 is 1. Bytes below 0x80
  // wrap round, so 0x05 becomes 115.
  return static_cast<std::uint8_t>(byte - kReferenceByte);
}

// Finds the next type list: a new one is stored, a reference is looked up. The result points into
// typesTable_, and readTypes holds such pointers while the table grows, so the table must not move
// its elements when one is added. nullptr means END, left unread, or a reference to no entry,
// already consumed.
const TypeList* TypedStreamDecoder::getType(bool embedded) {
  const std::uint8_t byte = getCurrentByte();
  if (byte == START) {
    ++idx_;
    TypeList types = readType();
    if (embedded) {
      objectTable_.push_back(Archivable::type(types));
      // size() is the index the list is about to get, so this has to come before the push_back
      // into typesTable_.
      seenEmbeddedTypes_.insert(static_cast<std::uint32_t>(typesTable_.size()));
    }
    typesTable_.push_back(std::move(types));
    return &typesTable_.back();
  }
  if (byte == END) return nullptr;
  while (getCurrentByte() == getNextByte()) ++idx_;  // a run of equal bytes counts as one
  const std::uint32_t p = readPointer();
  if (p >= typesTable_.size()) return nullptr;
  const TypeList& result = typesTable_[p];
  // insert reports success once per entry, so a type enters objectTable_ on its first embedded use
  // and not again.
  if (embedded && seenEmbeddedTypes_.insert(p).second) objectTable_.push_back(Archivable::type(result));
  return &result;
}

ClassResult TypedStreamDecoder::readClass() {
  std::vector<Archivable> chain;
  if (const auto index = readClassChain(chain)) return *index;
  return chain;
}

std::optional<std::int64_t> TypedStreamDecoder::readClassChain(std::vector<Archivable>& out) {
  // One loop step per class of the chain: a chain can be thousands of levels deep.
  for (bool first = true;; first = false) {
    const std::uint8_t byte = getCurrentByte();
    if (byte == EMPTY) {
      ++idx_;
      break;
    }
    if (byte != START) {
      const std::uint32_t index = readPointer();
      if (first) return static_cast<std::int64_t>(index);
      break;  // a superclass already in the table adds nothing
    }
    while (getCurrentByte() == START) ++idx_;
    const std::uint64_t length = readUnsignedInt();
    if (length >= REFERENCE_TAG) {
      if (first) return static_cast<std::int64_t>(length - REFERENCE_TAG);
      break;
    }
    std::string name = readExactAsString(length);
    const std::uint64_t version = readUnsignedInt();
    typesTable_.push_back({Type::string(name)});
    out.push_back(Archivable::classEntry(Class{std::move(name), version}));
  }
  return std::nullopt;
}

const Archivable* TypedStreamDecoder::readObjectEntry() {
  const std::uint8_t byte = getCurrentByte();
  std::int64_t index;
  if (byte == START) {
    // The chain goes straight into the table, where readClass's caller would move it.
    const auto found = readClassChain(objectTable_);
    if (!found) return nullptr;
    index = *found;
  } else if (byte == EMPTY) {
    ++idx_;
    return nullptr;
  } else {
    index = readPointer();
  }
  if (index < 0 || static_cast<std::uint64_t>(index) >= objectTable_.size()) return nullptr;
  return &objectTable_[static_cast<std::size_t>(index)];
}

std::optional<Archivable> TypedStreamDecoder::readObject() {
  const Archivable* entry = readObjectEntry();
  if (!entry) return std::nullopt;
  return *entry;
}

const TypeList* TypedStreamDecoder::openEmbeddedData() {
  ++idx_;  // past the byte that opens the embedded data
  return getType(true);
}

void TypedStreamDecoder::charge(std::size_t values, std::size_t bytes) {
  // Totals run over the whole archive, and reaching a limit exactly is still allowed.
  valuesCharged_ += values;
  bytesCharged_ += bytes;
  if (valuesCharged_ > kMaxValuesPerArchive || bytesCharged_ > kMaxValueBytesPerArchive) throw Error::valueLimitExceeded();
}

void TypedStreamDecoder::chargeValues(const std::vector<Object>& values) {
  std::size_t bytes = 0;
  for (const auto& value : values) bytes += payloadBytes(value);
  charge(values.size(), bytes);
}

void TypedStreamDecoder::append(std::vector<Object>& out, Object value) {
  charge(1, payloadBytes(value));
  // A type list rarely yields more than a few values: room for four at once instead of growing
  // through one, two and four.
  if (out.capacity() == 0) out.reserve(4);
  out.push_back(std::move(value));
}

void TypedStreamDecoder::readValue(const Type& type, std::vector<Object>& out) {
  switch (type.kind) {
    case Type::Kind::string: append(out, type.text); break;
    case Type::Kind::array: append(out, readArray(static_cast<std::uint64_t>(type.count))); break;
    case Type::Kind::unknown: append(out, type.byte); break;
    case Type::Kind::utf8String: append(out, readString()); break;
    case Type::Kind::signedInt: append(out, readSignedInt()); break;
    case Type::Kind::unsignedInt: append(out, readUnsignedInt()); break;
    case Type::Kind::float_: append(out, readFloat()); break;
    case Type::Kind::double_: append(out, readDouble()); break;
    case Type::Kind::embeddedData:
    case Type::Kind::object: break;  // handled by readTypes
  }
}

std::optional<Archivable> TypedStreamDecoder::readObjectStep(Frame& frame) {
  placeholder_ = static_cast<std::int64_t>(objectTable_.size());
  // The slot is taken before the class is read, so the object's number comes ahead of those of its
  // classes.
  objectTable_.push_back(Archivable::placeholder());
  if (const Archivable* found = readObjectEntry()) {
    switch (found->kind) {
      case Archivable::Kind::object:
        if (!found->values.empty()) {  // a reference to an instance already read
          // Charged before the copy, as a two-byte reference can repeat a large string many times.
          chargeValues(found->values);
          Archivable instance = *found;
          placeholder_.reset();
          // A reference makes no new object, so the slot goes. It is still the last entry, since
          // readObjectEntry returns nullptr whenever it adds classes.
          objectTable_.pop_back();
          return instance;
        }
        break;
      case Archivable::Kind::data:
        chargeValues(found->values);
        frame.out.insert(frame.out.end(), found->values.begin(), found->values.end());
        break;
      case Archivable::Kind::class_: append(frame.out, found->cls); break;
      case Archivable::Kind::type:
      case Archivable::Kind::placeholder: break;
    }
  }
  frame.sawObject = true;
  return std::nullopt;
}

// Joins values to the slot an object step reserved, perhaps in an earlier list. For a new class,
// "@" leaves slot 0 reserved with the class at 1 and no values; a following "+" list with hello
// then turns slot 0 into an object of that class holding hello.
std::optional<Archivable> TypedStreamDecoder::finishTypes(Frame& frame) {
  std::vector<Object>& out = frame.out;
  if (placeholder_ && !out.empty()) {
    // The slot was reserved by an object step and is removed only when placeholder is cleared,
    // so it always indexes an existing entry.
    const auto s = static_cast<std::size_t>(*placeholder_);
    Archivable& slot = objectTable_[s];
    if (const Class* last = std::get_if<Class>(&out.back())) {
      // A reference to a class brings no content yet. placeholder_ stays set, so a later list can
      // still add the object's values.
      slot = Archivable::object(*last, {});
    } else {
      if (s + 1 < objectTable_.size() && objectTable_[s + 1].kind == Archivable::Kind::class_) {
        slot = Archivable::object(objectTable_[s + 1].cls, std::move(out));
      } else if (slot.kind == Archivable::Kind::object) {
        slot.values.insert(slot.values.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
      } else {
        slot = Archivable::data(std::move(out));
      }
      placeholder_.reset();
      return slot;
    }
  }
  if (out.empty() || frame.sawObject) return std::nullopt;
  return Archivable::data(std::move(out));
}

std::optional<Archivable> TypedStreamDecoder::readTypes(const TypeList& foundTypes) {
  // Embedded data opens a nested type list; the frames stand in for recursion. A value produced
  // by a nested list ends every enclosing list at once.
  // The stack is the decoder's own, kept from list to list: an archive reads a type list for
  // nearly every value, and a stack made afresh for each was a fifth of a batch's allocations.
  frames_.clear();
  frames_.emplace_back(&foundTypes);
  for (;;) {
    // Fetched anew on each turn, because emplace_back may move the frames.
    Frame& frame = frames_.back();
    if (frame.next == frame.types->size()) {
      std::optional<Archivable> result = finishTypes(frame);
      frames_.pop_back();
      if (frames_.empty() || result) return result;
      continue;
    }
    // next moves on before a nested list opens, so this list resumes at the following type.
    const Type& type = (*frame.types)[frame.next++];
    if (type.kind == Type::Kind::embeddedData) {
      if (const TypeList* inner = openEmbeddedData()) frames_.emplace_back(inner);
    } else if (type.kind == Type::Kind::object) {
      // Frames left on the stack by this return are cleared by the next call.
      if (auto instance = readObjectStep(frame)) return instance;
    } else {
      readValue(type, frame.out);
    }
  }
}

void TypedStreamDecoder::validateHeader() {
  const std::uint64_t version = readUnsignedInt();
  const std::string signature = readString();
  const std::int64_t systemVersion = readSignedInt();
  // The fields are compared only after all three are read, so a stream that ends inside the
  // signature fails with outOfBounds and not invalidHeader.
  if (version != 4 || signature != "streamtyped" || systemVersion != 1000) throw Error::invalidHeader();
}

// Sixty-four bytes at a time, in the compiler's portable vector types, then eight: an archive may
// end in a long run of END bytes, which was most of the time of decoding one padded to the largest
// body.
void TypedStreamDecoder::skipEndRun() {
  using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
  const auto notEnd = [](const std::uint8_t* bytes) {
    Bytes16 lane;
    std::memcpy(&lane, bytes, sizeof lane);
    return lane ^ END;
  };
  constexpr std::size_t kStride = 4 * sizeof(Bytes16);
  auto at = static_cast<std::size_t>(idx_);
  for (; at + kStride <= stream_.size(); at += kStride) {
    const std::uint8_t* bytes = stream_.data() + at;
    const Bytes16 other = notEnd(bytes) | notEnd(bytes + 16) | notEnd(bytes + 32) | notEnd(bytes + 48);
    std::uint64_t halves[2];
    std::memcpy(halves, &other, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  constexpr std::uint64_t kEndBytes = std::uint64_t{0x0101010101010101} * END;
  for (std::uint64_t word; at + 8 <= stream_.size(); at += 8) {
    std::memcpy(&word, stream_.data() + at, sizeof word);
    if (word != kEndBytes) break;
  }
  while (at < stream_.size() && stream_[at] == END) ++at;
  idx_ = static_cast<std::int64_t>(at);
}

const std::vector<Archivable>& TypedStreamDecoder::parse() {
  validateHeader();
  const auto length = static_cast<std::int64_t>(stream_.size());
  while (idx_ < length) {
    if (getCurrentByte() == END) {
      skipEndRun();
      continue;
    }
    if (const TypeList* types = getType(false)) {
      if (auto result = readTypes(*types)) results_.push_back(std::move(*result));
    }
  }
  return results_;
}

}  // namespace corvio::msgtext
