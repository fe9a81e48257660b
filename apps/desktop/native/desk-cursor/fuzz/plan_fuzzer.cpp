// Feeds arbitrary text to the request decoder and every decoded action to the plan builder, both
// as a whole request and as the action of an otherwise valid one. A plan must never exceed its
// event bound, and every failure must be a PointerFailure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desk-cursor/pointer_output.h"
#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/pointer_request.h"

namespace {

using namespace corvio::desk;

const std::string kPrefix =
    R"({"id":"f","tag":"1","viewport":{"x":100,"y":120,"width":800,"height":600},"expected":{"windowNumber":1,)"
    R"("contentBounds":{"x":100,"y":120,"width":800,"height":600},"windowBounds":{"x":100,"y":92,"width":800,)"
    R"("height":628},"display":{"id":1,"scaleFactor":2,"bounds":{"x":0,"y":0,"width":1440,"height":900}},)"
    R"("foreground":true,"keyWindow":true,"visible":true,"accessibility":true,"listening":true,"humanEpoch":0,)"
    R"("monitorActive":true},"action":)";

void plan(const PointerRequest& request) {
  pointerRequestAdmissible(request);
  encodePointerGeometry(request.expected);
  pointerRectFields(request.viewport);
  try {
    PointerPlan result = pointerEvents(request.action, request.viewport);
    if (!result.source || result.events.empty() || result.events.size() > kMaxPlanEvents) std::abort();
    for (const PointerEvent& event : result.events) {
      if (event.event.sourceStateId != result.source->stateId()) std::abort();
    }
  } catch (const PointerFailure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto request = decodePointerRequest(text)) plan(*request);
  if (auto request = decodePointerRequest(kPrefix + std::string(text) + "}")) plan(*request);
  return 0;
}
