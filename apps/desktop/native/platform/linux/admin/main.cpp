// corvio-platform: sets up and inspects the substitute platform (permissions, the simulated
// user's answers, entitlements, information-dictionary keys, stores) under CORVIO_PLATFORM_ROOT.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/linux/admin/admin_command.h"
#include "platform/native_error.h"

namespace admin = corvio::platform::admin;

namespace {

// A string_view need not end in a zero byte, so the length is passed through %.*s, which takes it
// as an int.
void printUsage(std::FILE* stream) {
  std::fputs("usage: corvio-platform <command> [words...]\n", stream);
  for (const auto& command : admin::commands()) {
    std::fprintf(stream, "  %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
  }
}

}  // namespace

// Returns 0 on success, 2 for wrong usage and 1 when a command fails. Help that was asked for goes
// to stdout with 0; a call without words gets the same text on stderr with 2.
int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const auto& command : admin::commands()) {
    if (command.name != name) continue;
    try {
      // With only a command name the range is empty, so the command gets no words.
      command.run(admin::Words(argv + 2, argv + argc));
      return 0;
    } catch (const admin::UsageError& error) {
      // UsageError must be caught before std::exception, its base, or the usage text and exit code
      // 2 would be lost.
      std::fprintf(stderr, "corvio-platform %s: %s\nusage:\n  %.*s\n", name.c_str(), error.what(),
                   static_cast<int>(command.usage.size()), command.usage.data());
      return 2;
    } catch (const corvio::platform::NativeError& error) {
      std::fprintf(stderr, "corvio-platform %s: %s (%s %lld)\n", name.c_str(), error.what(), error.domain().c_str(),
                   static_cast<long long>(error.code()));
      return 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "corvio-platform %s: %s\n", name.c_str(), error.what());
      return 1;
    }
  }
  std::fprintf(stderr, "corvio-platform: unknown command %s\n", name.c_str());
  printUsage(stderr);
  return 2;
}
