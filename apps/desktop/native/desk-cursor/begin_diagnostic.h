#pragma once
// The begin diagnostic: why the latest begin was accepted or refused, with the facts it saw.
#include <optional>
#include <string>
#include <string_view>

#include "desk-cursor/pointer_request.h"
#include "platform/window_system.h"

namespace corvio::desk {

struct BeginFacts {
  const PointerRequest* request = nullptr;  // when one was decoded
  platform::ViewPtr handle;
  platform::ViewPtr renderer;
  bool localMonitorInstalled = false;
};

// Records the branch and facts as the latest begin diagnostic.
void pointerRecordBegin(std::string_view branch, const BeginFacts& facts);
// The latest begin diagnostic, or nothing before any begin (or when it could not be written).
const std::optional<std::string>& lastPointerBeginDiagnostic();

}  // namespace corvio::desk
