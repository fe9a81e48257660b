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

// Thirty-two characters at once, with the compiler's portable vector types (SSE2 or NEON registers):
// bodies are hundreds of kilobytes of digits, and one pair at a time was most of reading a batch.
using Chars16 = std::uint8_t __attribute__((vector_size(16)));
using Pairs8 = std::uint16_t __attribute__((vector_size(16)));

constexpr std::size_t kRunDigits = 32;  // characters decoded at once
constexpr std::size_t kRunBytes = kRunDigits / 2;
constexpr std::size_t kBlockRuns = 16;  // runs decoded on the stack before they are appended

// The values of sixteen characters, each a digit's value when it is one; allDigits keeps all ones
// only in the lanes where every character seen was a digit.
Chars16 nibbles(const char* text, Chars16& allDigits) {
  Chars16 chars;
  std::memcpy(&chars, text, sizeof chars);
  const Chars16 digit = chars - '0';            // '0'..'9' to 0..9; everything else wraps past 9
  const Chars16 letter = (chars | 0x20) - 'a';  // 'A'..'F' and 'a'..'f' to 0..5
  allDigits &= (Chars16)(digit < 10) | (Chars16)(letter < 6);  // comparisons give all ones where true
  // A digit's letter value wraps far past 15 and a letter's digit value is at least 17, so the
  // smaller of the two is the value of either.
  const Chars16 fromLetter = letter + 10;
  return digit < fromLetter ? digit : fromLetter;
}

// Each pair of values as one 16-bit lane, its high digit in the lane's low byte (little-endian
// order), joined into that byte; the lane's high byte is left over.
Pairs8 joined(Chars16 values) {
  Pairs8 pairs;
  std::memcpy(&pairs, &values, sizeof pairs);
  return (pairs << 4) | (pairs >> 8);
}

// Decodes runs of kRunDigits characters at text into kRunBytes bytes each at out; true when every
// character was a digit (otherwise what was written is to be ignored).
bool decodeRuns(const char* text, std::size_t runs, std::uint8_t* out) {
  Chars16 allDigits = ~Chars16{};
  for (std::size_t run = 0; run < runs; ++run, text += kRunDigits, out += kRunBytes) {
    const Pairs8 first = joined(nibbles(text, allDigits));
    const Pairs8 second = joined(nibbles(text + 16, allDigits));
    // Both narrowed to their low bytes in one pack, which every vector unit has.
    const Chars16 bytes = __builtin_convertvector(
        __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), Chars16);
    std::memcpy(out, &bytes, sizeof bytes);
  }
  std::uint64_t halves[2];
  std::memcpy(halves, &allDigits, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// How many of the runs at text hold only digits, one after the other from the first; those are
// decoded into out.
std::size_t digitRuns(const char* text, std::size_t runs, std::uint8_t* out) {
  if constexpr (std::endian::native != std::endian::little) return 0;  // joined assumes it
  // Bodies are digits throughout but for their end: the runs are checked together once, and only
  // runs holding a non-digit are decoded again one by one to find it.
  if (decodeRuns(text, runs, out)) return runs;
  std::size_t whole = 0;
  while (whole < runs && decodeRuns(text + whole * kRunDigits, 1, out + whole * kRunBytes)) ++whole;
  return whole;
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
  if (!valid_) return 0;
  if (!high_) return takePairs(text);
  // A digit left waiting by the end of the last piece is paired first, so that the rest of this one
  // still takes the fast path; anything else is left to append.
  if (!completePair(text)) return 0;
  return 1 + takePairs(text.substr(1));
}

bool HexDecoder::completePair(std::string_view text) {
  const auto low = text.empty() || digitsLeft_ == 0 ? std::nullopt : nibble(text.front());
  if (!low) return false;
  body_->push_back(static_cast<std::uint8_t>(*high_ << 4 | *low));
  high_.reset();
  --digitsLeft_;
  return true;
}

std::size_t HexDecoder::takePairs(std::string_view text) {
  const std::size_t usable = std::min(text.size(), digitsLeft_) & ~std::size_t{1};
  std::size_t taken = 0;
  // Blocks decoded on the stack and then appended: growing the body byte by byte costs a capacity
  // check per byte, and resizing it first would zero what is then overwritten.
  std::array<std::uint8_t, kBlockRuns * kRunBytes> block;
  for (std::size_t whole = kBlockRuns; whole == kBlockRuns;) {
    const std::size_t runs = std::min((usable - taken) / kRunDigits, kBlockRuns);
    whole = digitRuns(text.data() + taken, runs, block.data());
    body_->insert(body_->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(whole * kRunBytes));
    taken += whole * kRunDigits;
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
  text.remove_prefix(takeDigits(text));
  if (text.empty()) return;
  if (high_) {  // the waiting digit's pair is not a digit, or is one too many
    valid_ = false;
    return;
  }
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
