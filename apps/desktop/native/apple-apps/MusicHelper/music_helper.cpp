#include "apple-apps/MusicHelper/music_helper.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "apple-apps/MusicHelper/music_failure.h"
#include "apple-apps/MusicHelper/music_tools.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/native_error.h"
#include "platform/process.h"
#include "platform/standard_io.h"

namespace corvio::music {
namespace {

constexpr const char* kRequestMessage = "Expected a tool and arguments.";
constexpr const char* kCatalogFailed = "apple_music_catalog_failed";
// Sent as is when a reply cannot be serialised; its member order is part of the protocol.
constexpr std::string_view kInvalidResult =
    R"({"error":{"code":"apple_invalid_result","message":"Music catalog response was not JSON serializable.","effectDisposition":"not_started"}})";

json::Value dispatch(const std::string& tool, const json::Value& arguments) {
  if (tool == "status") return status();
  if (tool == "request_permission") return requestPermission(arguments);
  if (tool == "music_search") return musicSearch(arguments);
  throw MusicFailure(kInvalidArguments, kRequestMessage);
}

json::Value answer() {
  platform::InputBytes input = platform::readStandardInput(protocol::kMaxRequestBytes);
  if (input.overCap) throw MusicFailure(kInvalidArguments, kRequestMessage);
  json::Value request = json::read(input.bytes);
  const json::Value* tool = json::member(request, "tool");
  const json::Value* arguments = json::member(request, "arguments");
  if (!tool || !tool->is_string() || !arguments || !arguments->is_object())
    throw MusicFailure(kInvalidArguments, kRequestMessage);
  return json::Value{{"output", dispatch(tool->get<std::string>(), *arguments)}};
}

json::Value failureReply(const std::string& code, const std::string& message) {
  return json::Value{{"error", {{"code", code}, {"message", message}, {"effectDisposition", "not_started"}}}};
}

json::Value platformErrorReply(const std::string& domain, std::int64_t code, const std::string& description) {
  json::Value reply = failureReply(kCatalogFailed, description);
  reply["error"]["nativeDomain"] = domain;
  reply["error"]["nativeCode"] = code;
  return reply;
}

json::Value replyOrError() {
  try {
    return answer();
  } catch (const MusicFailure& failure) {
    return failureReply(failure.code, failure.message);
  } catch (const platform::NativeError& error) {
    return platformErrorReply(error.domain(), error.code(), error.what());
  } catch (const std::bad_alloc&) {
    return platformErrorReply(platform::kPosixErrorDomain, ENOMEM, "Cannot allocate memory");
  } catch (const std::exception&) {
    return platformErrorReply(protocol::kInternalErrorDomain, -1, "The music request could not be handled.");
  }
}

// The reply, then its line feed as a second write; a reply that cannot be serialised is replaced
// by the fixed fallback, which has no line feed.
void write(const json::Value& reply) {
  std::optional<std::string> text = json::tryWrite(reply);
  if (!text) {
    platform::writeStandardOutput(kInvalidResult);
    return;
  }
  platform::writeStandardOutput(*text);
  platform::writeStandardOutput("\n");
}

}  // namespace

int MusicHelper::main() {
  platform::protectProcess();
  json::Value reply = replyOrError();
  try {
    write(reply);
  } catch (...) {
    // Standard output itself failed: there is no one left to tell.
  }
  return 0;
}

}  // namespace corvio::music
