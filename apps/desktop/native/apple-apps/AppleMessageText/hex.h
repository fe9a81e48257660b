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

// Hexadecimal text arriving in pieces, decoded into bytes appended to a body as it arrives, so the
// text itself is never kept. It gives up at the first character that is not a digit, or once more
// than maxDigits characters have arrived; the body then holds a partial decoding, to be ignored.
class HexDecoder {
public:
  // Starts decoding into body (emptied first; its capacity is kept).
  void start(std::vector<std::uint8_t>& body, std::size_t maxDigits);
  // The next piece of the text, whatever it holds.
  void append(std::string_view text);
  // The fast path for text read straight from the input: decodes the longest run of digits at its
  // start that fits the limit and leaves no digit waiting (the first of them completing the pair of
  // one left waiting), and returns how many characters that was. The caller hands the rest to
  // append.
  std::size_t takeDigits(std::string_view text);
  // Every character was a digit, there were at most maxDigits of them, and their count is even.
  bool complete() const { return valid_ && !high_; }

private:
  // Pairs the waiting digit with the first character of text; false, changing nothing, when that
  // is not a digit or the limit is reached.
  bool completePair(std::string_view text);
  // takeDigits with no digit waiting.
  std::size_t takePairs(std::string_view text);

  std::vector<std::uint8_t>* body_ = nullptr;
  std::size_t digitsLeft_ = 0;
  std::optional<std::uint8_t> high_;  // a high digit whose low digit is still to come
  bool valid_ = false;
};

// The bytes the text stands for, or nothing when its length is odd or it holds a non-digit.
std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view hex);

}  // namespace corvio::msgtext
