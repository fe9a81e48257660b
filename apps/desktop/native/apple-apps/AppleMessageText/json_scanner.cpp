#include "apple-apps/AppleMessageText/json_scanner.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/json_text_bytes.h"

namespace corvio::msgtext {
namespace {

// Message bodies are long runs of hexadecimal digits: they are read a word at a time.
std::size_t plainRun(std::span<const char> text) { return json::bytes::plainRun({text.data(), text.size()}); }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Code point to UTF-8; the caller has ruled out surrogates.
std::string_view utf8(std::uint32_t cp, std::array<char, 4>& out) {
  auto byte = [](std::uint32_t b) { return static_cast<char>(b); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return {out.data(), 1};
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | cp >> 6);
    out[1] = byte(0x80 | (cp & 0x3F));
    return {out.data(), 2};
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | cp >> 12);
    out[1] = byte(0x80 | (cp >> 6 & 0x3F));
    out[2] = byte(0x80 | (cp & 0x3F));
    return {out.data(), 3};
  }
  out[0] = byte(0xF0 | cp >> 18);
  out[1] = byte(0x80 | (cp >> 12 & 0x3F));
  out[2] = byte(0x80 | (cp >> 6 & 0x3F));
  out[3] = byte(0x80 | (cp & 0x3F));
  return {out.data(), 4};
}

}  // namespace

bool JsonScanner::byteOrderMark() {
  if (in_.peek() != 0xEF) return true;
  in_.next();
  return in_.next() == 0xBB && in_.next() == 0xBF;
}

int JsonScanner::token() {
  int c;
  do {
    c = in_.next();
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  return c;
}

bool JsonScanner::string(StringSink& sink) {
  for (;;) {
    const std::span<const char> ahead = in_.ahead();
    if (ahead.empty()) return false;  // no closing quote
    if (const std::size_t taken = sink.takeAsTheyStand({ahead.data(), ahead.size()})) {
      in_.skip(taken);
      continue;
    }
    if (const std::size_t run = plainRun(ahead)) {
      sink.append({ahead.data(), run});
      in_.skip(run);
      continue;
    }
    const int c = in_.next();
    if (c == '"') return true;
    if (c == '\\') {
      if (!escape(sink)) return false;
    } else if (c < 0x20 || !multiByteCharacter(c, sink)) {
      return false;  // a control character must be escaped
    }
  }
}

bool JsonScanner::escape(StringSink& sink) {
  const int code = in_.next();
  if (code == 'u') return unicodeEscape(sink);
  const char byte = code < 0 ? '\0' : json::bytes::escapedByte(static_cast<char>(code));
  if (byte == '\0') return false;
  sink.append({&byte, 1});
  return true;
}

// The four hexadecimal digits after "\u", or -1.
int JsonScanner::codeUnit() {
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = in_.next();
    int digit;
    if (isDigit(c)) digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

bool JsonScanner::unicodeEscape(StringSink& sink) {
  const int first = codeUnit();
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
  std::uint32_t cp = static_cast<std::uint32_t>(first);
  if (first >= 0xD800 && first <= 0xDBFF) {
    // A high surrogate must be followed at once by an escaped low one.
    if (in_.next() != '\\' || in_.next() != 'u') return false;
    const int second = codeUnit();
    if (second < 0xDC00 || second > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<std::uint32_t>(second - 0xDC00);
  }
  std::array<char, 4> bytes;
  sink.append(utf8(cp, bytes));
  return true;
}

// A character of two to four bytes, checked against the well-formed sequences of Unicode's table:
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool JsonScanner::multiByteCharacter(int lead, StringSink& sink) {
  int low = 0x80, high = 0xBF, more;
  if (lead >= 0xC2 && lead <= 0xDF) more = 1;
  else if (lead == 0xE0) more = 2, low = 0xA0;
  else if (lead == 0xED) more = 2, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) more = 2;
  else if (lead == 0xF0) more = 3, low = 0x90;
  else if (lead == 0xF4) more = 3, high = 0x8F;
  else if (lead >= 0xF1 && lead <= 0xF3) more = 3;
  else return false;
  std::array<char, 4> bytes{static_cast<char>(lead)};
  for (int i = 1; i <= more; ++i) {
    const int c = in_.next();
    if (c < low || c > high) return false;  // kEnd included
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(c);
    low = 0x80;
    high = 0xBF;
  }
  sink.append({bytes.data(), static_cast<std::size_t>(more + 1)});
  return true;
}

void JsonScanner::digits() {
  while (isDigit(in_.peek())) number_ += static_cast<char>(in_.next());
}

bool JsonScanner::number(int first) {
  number_.assign(1, static_cast<char>(first));
  exponent_ = false;
  if (first == '-') {
    const int c = in_.next();
    if (!isDigit(c)) return false;
    number_ += static_cast<char>(c);
    first = c;
  }
  if (first != '0') digits();  // a leading zero stands alone; a digit after it is the next token
  if (in_.peek() == '.') {
    number_ += static_cast<char>(in_.next());
    if (!isDigit(in_.peek())) return false;
    digits();
  }
  if (in_.peek() == 'e' || in_.peek() == 'E') {
    exponent_ = true;
    number_ += static_cast<char>(in_.next());
    if (in_.peek() == '+' || in_.peek() == '-') number_ += static_cast<char>(in_.next());
    if (!isDigit(in_.peek())) return false;
    digits();
  }
  return finiteNumber();
}

// A number is refused when it overflows a double. Without an exponent and with fewer than 300
// digits it cannot; otherwise the C library converts it, as the platform's reader does (helpers
// never change the C locale, so "." is the decimal point).
bool JsonScanner::finiteNumber() const {
  if (!exponent_ && number_.size() < 300) return true;
  return std::isfinite(std::strtod(number_.c_str(), nullptr));
}

bool JsonScanner::literal(int first) {
  const char* rest = first == 't' ? "rue" : first == 'f' ? "alse" : first == 'n' ? "ull" : nullptr;
  if (!rest) return false;
  for (; *rest; ++rest)
    if (in_.next() != static_cast<unsigned char>(*rest)) return false;
  return true;
}

}  // namespace corvio::msgtext
