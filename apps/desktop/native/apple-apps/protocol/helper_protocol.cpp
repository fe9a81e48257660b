#include "apple-apps/protocol/helper_protocol.h"

#include "platform/native_error.h"
#include "platform/process.h"
#include "platform/standard_io.h"

namespace corvio::protocol {
namespace {

bool dispatchedFlag = false;

Request checkedRequest(const json::Value& document) {
  const json::Value* tool = json::member(document, "tool");
  const json::Value* arguments = json::member(document, "arguments");
  if (!document.is_object() || !tool || !tool->is_string() || !arguments || !arguments->is_object())
    reject("invalid_arguments", kRequestShapeMessage);
  return Request{tool->get<std::string>(), *arguments};
}

json::Value handle(const std::function<json::Value(const Request&)>& handler) {
  platform::InputBytes input = platform::readStandardInput(kMaxRequestBytes);
  if (input.overCap) reject("invalid_arguments", kRequestShapeMessage);
  return handler(checkedRequest(json::read(input.bytes)));
}

void emitError(const std::string& code, const std::string& message) {
  try {
    emit(errorEnvelope(code, message));
  } catch (...) {
    // Nothing more can be said: the reply itself cannot be written.
  }
}

}  // namespace

void reject(std::string code, std::string message) { throw Failure(std::move(code), std::move(message)); }

bool dispatched() { return dispatchedFlag; }
void markDispatched() { dispatchedFlag = true; }
const char* effectDisposition() { return dispatchedFlag ? "unknown" : "not_started"; }

json::Value errorEnvelope(const std::string& code, const std::string& message) {
  return json::Value{{"error", {{"code", code}, {"effectDisposition", effectDisposition()}, {"message", message}}}};
}

std::string nativeErrorMessage(const std::string& domain, long long code) {
  return "Apple framework error " + domain + " (" + std::to_string(code) + "). " +
         (dispatchedFlag ? "Reconcile the destination before retrying." : "No mutation was dispatched.");
}

void emit(const json::Value& reply) {
  std::string text = json::write(reply);
  text.push_back('\n');
  platform::writeStandardOutput(text);
}

void serve(const std::function<json::Value(const Request&)>& handler) {
  platform::protectProcess();
  try {
    emit(handle(handler));
  } catch (const Failure& failure) {
    emitError(failure.code, failure.message);
  } catch (const platform::NativeError& error) {
    emitError("apple_apps_native_error", nativeErrorMessage(error.domain(), error.code()));
  } catch (const std::bad_alloc&) {
    emitError("apple_apps_native_error", nativeErrorMessage("NSPOSIXErrorDomain", 12));
  } catch (const std::exception&) {
    emitError("apple_apps_native_error", nativeErrorMessage(kInternalErrorDomain, -1));
  }
}

}  // namespace corvio::protocol
