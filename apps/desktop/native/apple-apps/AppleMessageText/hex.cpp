#include "apple-apps/AppleMessageText/hex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace corvio::msgtext {
namespace {

constexpr std::uint8_t kNotDigit = 0xFF;

constexpr std::array<std::uint8_t, 256> digitValues() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotDigit);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}

constexpr auto kDigitValues = digitValues();

std::uint8_t digitValue(char digit) { return kDigitValues[static_cast<unsigned char>(digit)]; }

// Sixteen characters at once, with the compiler's portable vector types (SSE2 or NEON registers):
// bodies are hundreds of kilobytes of digits, and one pair at a time was most of reading a batch.
using Chars16 = std::uint8_t __attribute__((vector_size(16)));
using Pairs8 = std::uint16_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));

// Decodes sixteen digits at text into eight bytes at out; false, writing nothing, when any of the
// sixteen characters is not a digit.
bool decodeSixteen(const char* text, std::uint8_t* out) {
  if constexpr (std::endian::native != std::endian::little) return false;  // the pairs below assume it
  Chars16 chars;
  std::memcpy(&chars, text, sizeof chars);
  const Chars16 digit = chars - '0';                // '0'..'9' to 0..9; everything else wraps past 9
  const Chars16 letter = (chars | 0x20) - 'a';      // 'A'..'F' and 'a'..'f' to 0..5
  const auto isDigit = (Chars16)(digit < 10);       // all ones where true
  const auto isLetter = (Chars16)(letter < 6);
  const Chars16 valid = isDigit | isLetter;
  std::uint64_t halves[2];
  std::memcpy(halves, &valid, sizeof halves);
  if ((halves[0] & halves[1]) != ~std::uint64_t{0}) return false;
  const Chars16 values = (digit & isDigit) | ((letter + 10) & isLetter);
  // Each pair as one 16-bit lane, its high digit in the lane's low byte (little-endian order),
  // joined into one byte and narrowed: shifts and one pack, which every vector unit has.
  Pairs8 pairs;
  std::memcpy(&pairs, &values, sizeof pairs);
  const Bytes8 bytes = __builtin_convertvector(((pairs & 0xF) << 4) | (pairs >> 8), Bytes8);
  std::memcpy(out, &bytes, sizeof bytes);
  return true;
}

}  // namespace

std::optional<std::uint8_t> nibble(char digit) {
  std::uint8_t value = digitValue(digit);
  if (value == kNotDigit) return std::nullopt;
  return value;
}

void HexDecoder::start(std::vector<std::uint8_t>& body, std::size_t maxDigits) {
  body.clear();
  body_ = &body;
  digitsLeft_ = maxDigits;
  high_.reset();
  valid_ = true;
}

std::size_t HexDecoder::takeDigits(std::string_view text) {
  if (!valid_ || high_) return 0;
  const std::size_t usable = std::min(text.size(), digitsLeft_) & ~std::size_t{1};
  std::size_t taken = 0;
  // Blocks decoded on the stack and then appended: growing the body byte by byte costs a capacity
  // check per byte, and resizing it first would zero what is then overwritten.
  std::array<std::uint8_t, 256> block;
  for (bool more = true; more;) {
    std::size_t filled = 0;
    while (filled + 8 <= block.size() && taken + 16 <= usable && decodeSixteen(text.data() + taken, block.data() + filled)) {
      taken += 16;
      filled += 8;
    }
    more = filled == block.size();
    body_->insert(body_->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(filled));
  }
  // The last pairs before a non-digit or the end, one at a time.
  for (; taken + 2 <= usable; taken += 2) {
    const std::uint8_t high = digitValue(text[taken]);
    const std::uint8_t low = digitValue(text[taken + 1]);
    if (((high | low) & 0xF0) != 0) break;  // a non-digit's value has high bits set
    body_->push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  digitsLeft_ -= taken;
  return taken;
}

void HexDecoder::append(std::string_view text) {
  if (!valid_ || text.empty()) return;
  if (high_) {
    const auto low = nibble(text.front());
    if (!low || digitsLeft_ == 0) {
      valid_ = false;
      return;
    }
    body_->push_back(static_cast<std::uint8_t>(*high_ << 4 | *low));
    high_.reset();
    --digitsLeft_;
    text.remove_prefix(1);
  }
  text.remove_prefix(takeDigits(text));
  if (text.empty()) return;
  // What takeDigits left: one digit waiting for its pair, or the end of a valid body.
  high_ = text.size() == 1 && digitsLeft_ > 0 ? nibble(text.front()) : std::nullopt;
  valid_ = high_.has_value();
  if (valid_) --digitsLeft_;
}

std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  HexDecoder decoder;
  decoder.start(bytes, hex.size());
  decoder.append(hex);
  if (!decoder.complete()) return std::nullopt;
  return bytes;
}

}  // namespace corvio::msgtext
