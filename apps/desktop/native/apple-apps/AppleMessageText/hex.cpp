#include "apple-apps/AppleMessageText/hex.h"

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

}  // namespace

std::optional<std::uint8_t> nibble(char digit) {
  std::uint8_t value = kDigitValues[static_cast<unsigned char>(digit)];
  if (value == kNotDigit) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto high = nibble(hex[2 * i]);
    auto low = nibble(hex[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return bytes;
}

}  // namespace corvio::msgtext
