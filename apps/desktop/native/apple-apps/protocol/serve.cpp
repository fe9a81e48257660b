#include "apple-apps/protocol/serve.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/native_error.h"
#include "platform/privacy.h"
#include "platform/process.h"
#include "platform/standard_io.h"

namespace corvio::protocol {
namespace {

[[noreturn]] void refuseShape(const HelperRules& rules) { reject(rules.shapeCode, rules.shapeMessage); }

Request checkedRequest(const HelperRules& rules, const json::Value& document) {
  const json::Value* tool = json::member(document, "tool");
  const json::Value* arguments = json::member(document, "arguments");
  if (!document.is_object() || !tool || !tool->is_string() || !arguments || !arguments->is_object())
    refuseShape(rules);
  return Request{tool->get<std::string>(), *arguments};
}

Handler handlerFor(const HelperRules& rules, std::span<const Tool> tools, const std::string& name) {
  for (const Tool& tool : tools) {
    if (tool.family ? name.starts_with(tool.name) : name == tool.name) return tool.handler;
  }
  throw rules.unknownTool(name);
}

json::Value answer(const HelperRules& rules, std::span<const Tool> tools) {
  platform::InputBytes input = platform::readStandardInput(kMaxRequestBytes);
  if (input.overCap) refuseShape(rules);
  json::Value document = rules.readsAnyTopLevel ? json::readAnyTopLevel(input.bytes) : json::read(input.bytes);
  Request request = checkedRequest(rules, document);
  return handlerFor(rules, tools, request.tool)(request);
}

json::Value platformErrorReply(const HelperRules& rules, const std::string& domain, std::int64_t code,
                               const std::string& description) {
  if (!rules.nativeMembers) return errorEnvelope(rules.nativeErrorCode, nativeErrorMessage(domain, code));
  json::Value reply = errorEnvelope(rules.nativeErrorCode, description);
  reply["error"]["nativeDomain"] = domain;
  reply["error"]["nativeCode"] = code;
  return reply;
}

json::Value replyOrError(const HelperRules& rules, std::span<const Tool> tools) {
  try {
    return answer(rules, tools);
  } catch (const Failure& failure) {
    return errorEnvelope(failure.code, failure.message);
  } catch (const platform::NativeError& error) {
    return platformErrorReply(rules, error.domain(), error.code(), error.what());
  } catch (const std::bad_alloc&) {
    return platformErrorReply(rules, platform::kPosixErrorDomain, ENOMEM, "Cannot allocate memory");
  } catch (const std::exception&) {
    return platformErrorReply(rules, kInternalErrorDomain, -1, rules.internalErrorDescription);
  }
}

void send(const HelperRules& rules, const json::Value& reply) {
  std::string text;
  try {
    text = json::write(reply);
  } catch (const platform::NativeError& error) {
    if (rules.unserialisableReply) return platform::writeStandardOutput(rules.unserialisableReply);
    text = json::write(platformErrorReply(rules, error.domain(), error.code(), error.what()));
  }
  if (rules.separateLineFeed) {
    platform::writeStandardOutput(text);
    platform::writeStandardOutput("\n");
  } else {
    text.push_back('\n');
    platform::writeStandardOutput(text);
  }
}

}  // namespace

void serve(const HelperRules& rules, std::span<const Tool> tools) {
  platform::protectProcess();
  platform::mapHeapTop();
  Run run;
  // The request's permission, entitlement and information-key reads share one connection.
  platform::privacy::ReadSession privacyReads;
  // The process ends right after its reply, so the reply's tree is left to that end, which frees
  // it all at once, instead of being taken apart node by node first: a long listing is thousands
  // of nodes.
  static json::Value* const reply = new json::Value();
  try {
    *reply = replyOrError(rules, tools);
    send(rules, *reply);
  } catch (...) {
    // Standard output is gone, or not even an error reply could be made: nothing more can be said.
  }
}

}  // namespace corvio::protocol
