#pragma once
// The tokens of a JSON text read from a BatchInput as it arrives, with the rules of the platform's
// JSON reader (json::read): strict RFC 8259 syntax, strings of well-formed UTF-8 whose escapes
// decode to well-formed UTF-8 (lone surrogates refused), numbers refused when they overflow a
// double, a leading byte order mark skipped, and a NUL byte where a token would start read as the
// end of the text.
//
// Written here rather than taken from a library so that a string's bytes go to their destination
// as they arrive (a message body's hexadecimal is decoded straight from the input chunk), with
// nothing but the chunk held; and so that what is accepted is exactly what json::read accepts,
// quirks included, which the batch fuzzer checks against it.
#include <cstddef>
#include <string>
#include <string_view>

#include "apple-apps/AppleMessageText/batch_input.h"

namespace corvio::msgtext {

// Where the decoded bytes of one string go, in pieces as they are read.
class StringSink {
public:
  virtual void append(std::string_view bytes) = 0;
  // A sink's own fast path over the input as it stands: how many bytes at the start of text it
  // took, all of them printable ASCII other than the quote and the backslash (so they stand for
  // themselves). The scanner offers it each stretch of input before looking at it itself.
  virtual std::size_t takeAsTheyStand(std::string_view) { return 0; }

protected:
  ~StringSink() = default;
};

// A sink that keeps nothing, for strings that are only checked.
class DiscardedString final : public StringSink {
public:
  void append(std::string_view) override {}
};

class JsonScanner {
public:
  static constexpr int kEnd = BatchInput::kEnd;

  explicit JsonScanner(BatchInput& input) : in_(input) {}

  // Skips a byte order mark at the very start; false for a broken one.
  bool byteOrderMark();
  // The first byte of the next token after whitespace, consumed; kEnd at the end of the input.
  int token();
  // The rest of a string whose opening quote token() returned, its decoded bytes sent to sink.
  bool string(StringSink& sink);
  // The rest of a number, true, false or null whose first byte token() returned.
  bool number(int first);
  bool literal(int first);

private:
  bool escape(StringSink& sink);
  bool unicodeEscape(StringSink& sink);
  int codeUnit();
  bool multiByteCharacter(int lead, StringSink& sink);
  void digits();
  bool finiteNumber() const;

  BatchInput& in_;
  std::string number_;  // the text of the number being read, for the overflow check
  bool exponent_ = false;
};

}  // namespace corvio::msgtext
