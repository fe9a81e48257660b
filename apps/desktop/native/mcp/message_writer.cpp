/*
 * Serialises before taking the lock, then loops over partial writes while holding it, so no other
 * send on this writer can slip in between the pieces.
 */
#include "mcp/message_writer.h"

#include <cerrno>
#include <unistd.h>

namespace corvio::mcp {

void MessageWriter::send(const json::Value& message) {
  std::optional<std::string> text = json::tryWrite(message);
  if (!text) return;
  text->push_back('\n');
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t done = 0;
  while (done < text->size()) {
    ssize_t written = ::write(fd_, text->data() + done, text->size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace corvio::mcp
