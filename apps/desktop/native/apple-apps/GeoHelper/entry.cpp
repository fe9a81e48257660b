#include "apple-apps/GeoHelper/entry.h"

#include <new>

#include "apple-apps/GeoHelper/arguments.h"
#include "apple-apps/GeoHelper/tools.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/native_error.h"
#include "platform/process.h"
#include "platform/standard_io.h"

namespace corvio::geo {
namespace {

constexpr const char* kRequestShapeMessage = "Expected one JSON object containing tool and arguments.";
// Written byte for byte, without a line feed, when a reply cannot be serialized.
constexpr const char* kInvalidResult =
    R"({"error":{"code":"invalid_result","message":"Apple location result was not JSON serializable.","effectDisposition":"not_started"}})";

using Tool = json::Value (*)(const json::Value&);
struct ToolEntry {
  const char* name;
  Tool run;
};
json::Value statusTool(const json::Value&) { return status(); }
constexpr ToolEntry kTools[] = {{"location_search", search},     {"location_geocode", geocode},
                                {"location_route", route},       {"location_current", currentLocation},
                                {"weather_get", weather},        {"status", statusTool},
                                {"request_permission", requestPermission}};

json::Value output() {
  platform::InputBytes input = platform::readStandardInput(protocol::kMaxRequestBytes);
  if (input.overCap) invalid(kRequestShapeMessage);
  // Any top-level value is read so that a scalar is refused as a malformed request, not as
  // unreadable text.
  json::Value request = json::readAnyTopLevel(input.bytes);
  const json::Value* tool = json::member(request, "tool");
  const json::Value* arguments = json::member(request, "arguments");
  if (!request.is_object() || !tool || !tool->is_string() || !arguments || !arguments->is_object())
    invalid(kRequestShapeMessage);
  const auto& name = tool->get_ref<const std::string&>();
  for (const auto& entry : kTools)
    if (name == entry.name) return entry.run(*arguments);
  throw ToolFailure("unsupported_tool", "Unknown Apple location tool: " + name);
}

json::Value failureReply(const std::string& code, const std::string& message) {
  return json::Value{{"error", {{"code", code}, {"message", message}, {"effectDisposition", "not_started"}}}};
}

json::Value nativeReply(const platform::NativeError& error) {
  json::Value reply = failureReply("apple_location_failed", error.what());
  reply["error"]["nativeDomain"] = error.domain();
  reply["error"]["nativeCode"] = error.code();
  return reply;
}

json::Value reply() {
  try {
    return json::Value{{"output", output()}};
  } catch (const ToolFailure& failure) {
    return failureReply(failure.code, failure.message);
  } catch (const platform::NativeError& error) {
    return nativeReply(error);
  } catch (const std::bad_alloc&) {
    return nativeReply(platform::NativeError(platform::kPosixErrorDomain, 12, "Cannot allocate memory"));
  } catch (const std::exception&) {
    return nativeReply(platform::NativeError(protocol::kInternalErrorDomain, -1, "Internal error."));
  }
}

void write(const json::Value& document) {
  try {
    if (std::optional<std::string> text = json::tryWrite(document)) {
      platform::writeStandardOutput(*text);
      platform::writeStandardOutput("\n");
    } else {
      platform::writeStandardOutput(kInvalidResult);
    }
  } catch (...) {
    // Standard output is gone: nothing more can be said.
  }
}

}  // namespace

void runEntry() {
  platform::protectProcess();
  write(reply());
}

}  // namespace corvio::geo
