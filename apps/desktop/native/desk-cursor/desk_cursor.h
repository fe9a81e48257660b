#pragma once
// One running desk cursor operation, shared by the target checks, the human-input guard and the
// operation lifecycle. Held by reference count; timers and monitors hold it weakly.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/pointer_request.h"
#include "desk-cursor/target_diagnostic.h"
#include "platform/input_events.h"
#include "platform/json.h"

namespace corvio::platform {
class View;          // a view of the window system
class EventMonitor;  // an application-level event monitor
}  // namespace corvio::platform

namespace corvio::desk {

// Host callbacks, C calling convention: texts are lent for the duration of the call.
extern "C" {
typedef std::int32_t (*PointerPermitCallback)(const char* text, void* context);
typedef std::int32_t (*PointerBeforePostCallback)(void* context);
typedef void (*PointerResultCallback)(const char* text, void* context);
}

struct DeskCursor {
  PointerRequest request;
  std::vector<PointerEvent> events;                    // emptied when the source is released
  std::unique_ptr<platform::InputEventSource> source;  // null once released
  std::int32_t sourceID = 0;
  std::int64_t eventCount = 0;
  std::int64_t tag = 0;
  void* context = nullptr;
  PointerPermitCallback requestPermit = nullptr;
  PointerBeforePostCallback beforePost = nullptr;
  PointerResultCallback result = nullptr;
  std::uint64_t initialEpoch = 0;
  std::weak_ptr<platform::View> handle;
  std::weak_ptr<platform::View> renderer;
  std::shared_ptr<platform::EventMonitor> local;  // null when no monitor is installed
  std::optional<std::int64_t> pending;
  std::optional<std::int64_t> awaitingPermit;
  std::int64_t posted = 0;
  std::int64_t delivered = 0;
  // Where the operation is in its life; each phase includes the ones before it. An operation
  // that ends without finishing is finished on the way.
  enum class Phase { running, finished, retiring, ended };
  Phase phase = Phase::running;
  bool finished() const { return phase >= Phase::finished; }
  bool retiring() const { return phase >= Phase::retiring; }
  bool ended() const { return phase == Phase::ended; }
  // Stopped before its last event (cancel, human input, a changed target, a time-out): its state
  // reports "interrupted".
  bool halted = false;
  bool reported = false;
  std::optional<std::string> errorCode;
  std::map<std::uint16_t, PointerKey> heldKeys;
  std::map<std::uint32_t, PointerPoint> heldButtons;
  std::set<std::uint16_t> applicationKeys;
  std::set<std::uint32_t> applicationButtons;
  bool heldInputQuarantined = false;
  std::int64_t transferredKeys = 0;
  std::int64_t transferredButtons = 0;
  std::optional<json::Value> sourceRetirement;
  std::optional<TargetDiagnostic> targetDiagnostic;
};

}  // namespace corvio::desk
