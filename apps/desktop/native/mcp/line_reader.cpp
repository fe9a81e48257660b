/*
 * Collects raw reads in buffer_ and cuts one line off the front per call, so bytes after a line
 * feed wait there for the next call.
 */
#include "mcp/line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace corvio::mcp {

bool LineReader::fill() {
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::optional<Line> LineReader::next() {
  bool dropping = false;
  for (;;) {
    std::size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      Line line{dropping ? std::string() : buffer_.substr(0, end), dropping};
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      // One read can bring both the excess and the line feed, so the size is checked here too; a
      // trailing carriage return still counts towards it.
      if (line.text.size() > maxLineBytes_) line = Line{{}, true};
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      return line;
    }
    scanned_ = buffer_.size();
    // A line past the bound is not kept: memory stays bounded whatever the client sends.
    if (buffer_.size() > maxLineBytes_) {
      dropping = true;
      buffer_.clear();
      scanned_ = 0;
    }
    if (ended_ || !fill()) {
      ended_ = true;
      // Input that ends inside a dropped line still yields one tooLong line; the next call then
      // returns nothing.
      if (buffer_.empty() && !dropping) return std::nullopt;
      Line line{dropping ? std::string() : std::move(buffer_), dropping};
      buffer_.clear();
      scanned_ = 0;
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      return line;
    }
  }
}

}  // namespace corvio::mcp
