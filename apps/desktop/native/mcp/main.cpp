// corvio-mcp: every helper tool over the Model Context Protocol on standard input and output.
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

#include "mcp/catalogue.h"
#include "mcp/line_reader.h"
#include "mcp/message_writer.h"
#include "mcp/server.h"
#include "platform/process.h"

namespace {

// The largest helper request (a message-text batch) is 1,100,000 bytes; its JSON-RPC envelope
// and escaping add little, so this leaves room without letting a client hold unbounded memory.
constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

// Helpers sit beside this program, installed and in the build tree alike; never on PATH.
std::string ownFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string own(path, static_cast<std::size_t>(length));
  std::size_t slash = own.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : own.substr(0, slash);
}

}  // namespace

int main() {
  using namespace corvio;
  platform::protectProcess();
  const mcp::Catalogue* catalogue = nullptr;
  try {
    catalogue = &mcp::builtInCatalogue();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvio-mcp: the built-in tool catalogue is unusable: %s\n", error.what());
    return 1;
  }
  mcp::MessageWriter writer(STDOUT_FILENO);
  mcp::Server server(*catalogue, ownFolder(), writer);
  mcp::LineReader reader(STDIN_FILENO, kMaxMessageBytes);
  while (std::optional<mcp::Line> line = reader.next()) {
    if (line->tooLong) {
      server.handleTooLong();
    } else {
      server.handle(line->text);
    }
  }
  // Leaving main ends the server once every call requested and not cancelled has been answered.
  return 0;
}
