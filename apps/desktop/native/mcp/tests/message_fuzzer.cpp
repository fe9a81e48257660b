// Any client's lines, one message each, get answers or are dropped; none stops the server. Tool
// calls reach their argument checks and then fail to start a helper, since the helper folder is
// empty.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string_view>

#include "mcp/catalogue.h"
#include "mcp/message_writer.h"
#include "mcp/server.h"

using namespace corvio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  static const mcp::Catalogue& catalogue = mcp::builtInCatalogue();
  mcp::MessageWriter writer(sink);
  mcp::Server server(catalogue, "/nonexistent-helper-folder", writer);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    server.handle(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return 0;
}
