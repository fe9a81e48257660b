#include "apple-apps/AppleMessageText/batch_input.h"

#include <algorithm>

#include "platform/native_error.h"

namespace corvio::msgtext {

bool BatchInput::fill() {
  pos_ = end_ = buffer_;
  if (ended_ || overLimit()) return false;
  // Never more than one byte past the limit in all: that byte is what tells an input over it.
  const std::size_t ask = std::min(inputChunkBytes, maxInputBytes + 1 - total_);
  std::size_t got = 0;
  try {
    got = std::min(readSome_(buffer_, ask), ask);
  } catch (const platform::NativeError&) {
    failed_ = true;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  total_ += got;
  end_ = buffer_ + got;
  return true;
}

void BatchInput::drain() {
  while (fill()) {
  }
  pos_ = end_;
}

}  // namespace corvio::msgtext
