#include "apple-apps/AppleMessageText/hex.h"

#include <algorithm>
#include <array>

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

// Decodes whole pairs of text into out (room for text.size() / 2 bytes). Every pair is decoded
// before the digits are checked, once for the whole block: the loop has no branch per byte.
bool decodePairs(std::string_view text, std::uint8_t* out) {
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const std::uint8_t high = digitValue(text[i]);
    const std::uint8_t low = digitValue(text[i + 1]);
    seen |= high | low;
    *out++ = static_cast<std::uint8_t>(high << 4 | low);
  }
  return (seen & 0xF0) == 0;  // a non-digit's value has high bits set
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

void HexDecoder::append(std::string_view text) {
  if (!valid_ || text.empty()) return;
  if (text.size() > digitsLeft_) {
    valid_ = false;
    return;
  }
  digitsLeft_ -= text.size();
  if (high_) {
    auto low = nibble(text.front());
    if (!low) {
      valid_ = false;
      return;
    }
    body_->push_back(static_cast<std::uint8_t>(*high_ << 4 | *low));
    high_.reset();
    text.remove_prefix(1);
  }
  // In blocks decoded on the stack and then appended: growing the body byte by byte costs a
  // capacity check per byte, and resizing it first would zero what is then overwritten.
  constexpr std::size_t kBlockDigits = 512;
  std::uint8_t block[kBlockDigits / 2];
  while (text.size() >= 2) {
    const std::string_view pairs = text.substr(0, std::min(kBlockDigits, text.size() & ~std::size_t{1}));
    if (!decodePairs(pairs, block)) {
      valid_ = false;
      return;
    }
    body_->insert(body_->end(), block, block + pairs.size() / 2);
    text.remove_prefix(pairs.size());
  }
  if (!text.empty()) {
    high_ = nibble(text.front());
    valid_ = high_.has_value();
  }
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
