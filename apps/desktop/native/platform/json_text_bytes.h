#pragma once
// The byte rules of JSON strings that the writer and the readers share: which bytes stand as they
// are, which multi-byte sequences are well-formed UTF-8, what the two-character escapes stand for.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvio::json::bytes {

// Whether a byte of a string is written as it stands: printable ASCII other than the quote and
// the backslash. Every other byte is escaped or, past 0x7F, checked as UTF-8.
constexpr bool plainByte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

// Length of the well-formed UTF-8 sequence at text[at] (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
inline std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Which of the eight bytes at bytes need more than copying: a control character, a quote, a
// backslash, or a byte of a multi-byte sequence. Eight at a time because replies are mostly plain
// text, and byte by byte their strings took a twentieth of a long listing's request. The tests for
// a zero byte and a byte below 0x20 are the usual word-wide ones: a byte they flag wrongly always
// lies above one they flag rightly, so the lowest flag (and whether there is one) is exact.
inline std::uint64_t specialBytes(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below0x20 = (word - kOnes * 0x20) & ~word & kHighs;
  return (word & kHighs) | below0x20 | hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\'));
}

// How many bytes at the start of text stand for themselves (plainByte): a word at a time, and in
// the word that holds the first other byte, straight to it. Looking at each byte of that word
// with the word test again cost names and short values most of their reading.
inline std::size_t plainRun(std::string_view text) {
  std::size_t at = 0;
  for (; text.size() - at >= 8; at += 8) {
    static_assert(std::endian::native == std::endian::little, "the lowest flag is the first byte");
    if (const std::uint64_t special = specialBytes(text.data() + at)) return at + std::countr_zero(special) / 8;
  }
  while (at < text.size() && plainByte(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The byte a two-character escape stands for: \" \\ \/ \b \f \n \r \t. Zero for any other letter
// after the backslash, \u among them (it takes four hexadecimal digits more); no two-character
// escape stands for a zero byte.
constexpr char escapedByte(char code) {
  switch (code) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

}  // namespace corvio::json::bytes
