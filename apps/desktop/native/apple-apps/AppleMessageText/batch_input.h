#pragma once
// The bytes of one batch, read in chunks of at most inputChunkBytes into one buffer that is reused
// for every chunk: the input is never held whole, and nothing reads past maxInputBytes + 1 bytes.
#include <cstddef>
#include <functional>
#include <span>

#include "apple-apps/AppleMessageText/message_text_limits.h"

namespace corvio::msgtext {

class BatchInput {
public:
  // One read of at most size bytes into buffer: how many arrived, 0 at the end of the input. May
  // raise platform::NativeError, which ends the input as a failed read.
  using ReadSome = std::function<std::size_t(char* buffer, std::size_t size)>;

  static constexpr int kEnd = -1;

  explicit BatchInput(ReadSome readSome) : readSome_(std::move(readSome)) {}
  BatchInput(const BatchInput&) = delete;
  BatchInput& operator=(const BatchInput&) = delete;

  // The next byte (0 to 255), or kEnd; peek leaves it to be read again.
  int next() { return pos_ != end_ || fill() ? static_cast<unsigned char>(*pos_++) : kEnd; }
  int peek() { return pos_ != end_ || fill() ? static_cast<unsigned char>(*pos_) : kEnd; }

  // The bytes of the current chunk not read yet, reading the next chunk when none are left (empty
  // at the end); skip marks some of them read.
  std::span<const char> ahead() {
    if (pos_ == end_) fill();
    return {pos_, end_};
  }
  void skip(std::size_t bytes) { pos_ += bytes; }

  // Reads the rest without looking at it, to its end or until more than maxInputBytes arrived.
  void drain();

  // More than maxInputBytes arrived (reading stopped there).
  bool overLimit() const { return total_ > maxInputBytes; }
  // A read failed; the input ended there.
  bool failed() const { return failed_; }

private:
  // Reads the next chunk into the buffer; false once the input has ended for any reason.
  bool fill();

  ReadSome readSome_;
  char buffer_[inputChunkBytes];  // left uninitialised: each read writes what is then looked at
  const char* pos_ = buffer_;
  const char* end_ = buffer_;
  std::size_t total_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace corvio::msgtext
