#pragma once
// Hexadecimal message bodies: two digits per byte, high digit first, either case, nothing else.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvio::msgtext {

// The value of one hexadecimal digit, or nothing for any other character.
std::optional<std::uint8_t> nibble(char digit);

// The bytes the text stands for, or nothing when its length is odd or it holds a non-digit.
std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view hex);

}  // namespace corvio::msgtext
