#pragma once
// Reads newline-delimited messages from a descriptor, each bounded in size.
#include <cstddef>
#include <optional>
#include <string>

namespace corvio::mcp {

struct Line {
  std::string text;
  bool tooLong = false;  // the line passed the bound; its bytes were dropped up to its newline
};

class LineReader {
public:
  LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}
  // The next line without its line feed (and without a carriage return before it); nothing at
  // the end of the input. A last line without a line feed still counts.
  std::optional<Line> next();

private:
  bool fill();

  int fd_;
  std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool ended_ = false;
};

}  // namespace corvio::mcp
