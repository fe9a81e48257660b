// The operation lifecycle of the desk cursor: begin, permits, posting, finishing and retirement.
#include "desk-cursor/operation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "desk-cursor/begin_diagnostic.h"
#include "desk-cursor/human_guard.h"
#include "desk-cursor/pointer_output.h"
#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/pointer_request.h"
#include "desk-cursor/target_checks.h"
#include "platform/app_state.h"
#include "platform/event_services.h"
#include "platform/main_thread.h"

namespace corvio::desk {

namespace pf = corvio::platform;

namespace {
// Counted from the moment the host accepts one permit request, so the allowance starts anew for
// the next event instead of covering the whole operation.
constexpr double kPermitTimeoutSeconds = 2.0;
constexpr double kDeliveryTimeoutSeconds = 1.0;
constexpr std::int32_t kMaxAuthorizeIndex = 4095;

// The returned shared pointer keeps the operation alive while the caller works on it, even if a
// callback retires it and the registry lets go of it. A null id and an unknown id both give null.
std::shared_ptr<DeskCursor> registeredWithId(const char* id) {
  if (!id) return nullptr;
  auto& registry = pointerOperations();
  auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second;
}

// Runs `work` with the operation later, unless it is gone by then.
void later(double seconds, const std::shared_ptr<DeskCursor>& cursor, void (*work)(const std::shared_ptr<DeskCursor>&, std::int64_t),
           std::int64_t index) {
  std::weak_ptr<DeskCursor> weak = cursor;
  pf::mainAfter(seconds, [weak, work, index] {
    if (auto alive = weak.lock()) work(alive, index);
  });
}

void permitTimedOut(const std::shared_ptr<DeskCursor>& cursor, std::int64_t index) {
  // Timers are not cancelled, so a late one must recognise that its permit is settled. If permit 3
  // was answered and the operation now waits for 4, the timer for 3 sees 4 and does nothing.
  if (cursor->finished() || cursor->awaitingPermit != index) return;
  cursor->halted = true;
  finish(*cursor, "office_native_permit_timeout");
}

// A posted event that never arrived (a coalesced move, say) is given up after the time-out, so it
// can no longer hold the operation in the registry; should it still arrive, it is dropped.
void deliveryTimedOut(const std::shared_ptr<DeskCursor>& cursor, std::int64_t index) {
  if (cursor->pending != index) return;
  // The sum is the same stamp that authorize wrote into the event's user data: a tag of 70000 and
  // index 3 give 70003.
  pointerAbandonEvent(cursor->sourceID, cursor->tag + index);
  if (!cursor->finished()) {
    cursor->halted = true;
    // Finishing may call the host's result callback, and the host may end the operation from
    // there. Pending is still set at that point, so the retirement waits and is completed by the
    // last line here. Unless the operation is retiring, that line does nothing.
    finish(*cursor, "office_native_delivery_unconfirmed");
  }
  cursor->pending.reset();
  completeRetirement(*cursor);
}

// Sends the result to the host at most once: the flag is set before the callback runs, and retire
// sets it too, so an operation retired before it finished reports nothing.
void report(DeskCursor& cursor) {
  if (!cursor.finished() || cursor.ended() || cursor.reported) return;
  cursor.reported = true;
  auto location = pf::currentPointerLocation();
  if (!location) {
    // The zeros only fill the coordinate fields. Success turns into an error here, while an error
    // that is already set is kept.
    location = pf::NativePoint{0, 0};
    if (!cursor.errorCode) cursor.errorCode = "office_cursor_unconfirmed";
  }
  json::Value text{{"ok", !cursor.errorCode},
                   {"code", cursor.errorCode.value_or("")},
                   {"postedEvents", cursor.posted},
                   {"deliveredEvents", cursor.delivered},
                   {"humanEpoch", deskCursorHumanEpoch()},
                   {"cursor", {{"x", location->x}, {"y", location->y}}},
                   {"sourceRetirement", cursor.sourceRetirement.value_or(json::Value::object())},
                   {"targetDiagnostic", cursor.targetDiagnostic ? cursor.targetDiagnostic->value(cursor.request.id) : json::Value()}};
  if (auto written = json::tryWrite(text)) cursor.result(written->c_str(), cursor.context);
}

std::int32_t authorize(const std::shared_ptr<DeskCursor>& cursor, std::int64_t index, bool allowed) {
  DeskCursor& c = *cursor;
  const auto count = static_cast<std::int64_t>(c.events.size());
  // An answer that does not belong to the waiting permit returns 0 and leaves the operation as it
  // is. With 2 events posted and permit 2 waiting, a stale answer for 1 changes nothing and permit
  // 2 can still be granted. Past this line a refusal finishes the operation.
  if (c.finished() || c.halted || c.awaitingPermit != index || index != c.posted || index >= count) return 0;
  // Cleared before any callback runs, so a second answer for the same index, even from inside
  // beforePost, fails the test above.
  c.awaitingPermit.reset();
  PointerEvent& item = c.events[static_cast<std::size_t>(index)];
  auto reject = [&](const char* branch) {
    if (branch) targetFailure(c, branch);
    c.halted = true;
    finish(c, "office_native_permit_rejected");
    return 0;
  };
  if (!allowed || c.pending || c.delivered != index) {
    startTargetDiagnostic(c, "authorize", index, &item);
    targetChecks(c, {{TargetCheck::permitAllowed, allowed},
                     {TargetCheck::pendingEmpty, !c.pending},
                     {TargetCheck::deliverySettled, c.delivered == index}});
    return reject("permit_sequence");
  }
  if (!target(c, &item, "authorize", index)) return reject(nullptr);
  bool epochMatches = deskCursorHumanEpoch() == c.initialEpoch;
  bool monitorActive = deskCursorMonitorActive();
  targetChecks(c, {{TargetCheck::humanEpochMatches, epochMatches}, {TargetCheck::monitorActive, monitorActive}});
  if (!epochMatches || !monitorActive) return reject("permit_epoch_monitor");
  std::int32_t consent = c.beforePost(c.context);
  epochMatches = deskCursorHumanEpoch() == c.initialEpoch;
  targetChecks(c, {{TargetCheck::beforePostAllowed, consent == 1},
                   {TargetCheck::notHalted, !c.halted},
                   {TargetCheck::notFinished, !c.finished()},
                   {TargetCheck::humanEpochMatches, epochMatches}});
  // The callback may have cancelled or ended the operation: then the event must not be posted.
  if (consent != 1 || c.halted || c.finished() || !epochMatches) return reject("before_post");
  // Notes what the event leaves pressed, before it is posted. Moves and scrolls carry no down
  // value and change nothing; text events count as key code 0, pressed and then released.
  if (item.down) {
    if (item.key) {
      if (*item.down) c.heldKeys[item.key->code] = *item.key;
      else c.heldKeys.erase(item.key->code);
    } else if (item.point) {
      auto button = static_cast<std::uint32_t>(item.event.buttonNumber);
      if (*item.down) c.heldButtons[button] = *item.point;
      else c.heldButtons.erase(button);
    }
  }
  item.event.userData = c.tag + index;
  // The events were all built in begin, so the time is set here to match the moment of posting.
  item.event.timestamp = pf::monotonicNanoseconds();
  // Pending and posted are set before the post, so code that reacts to the event already finds it
  // counted. Step asks for no further permit while pending is set.
  c.pending = index;
  c.posted += 1;
  pf::postEvent(item.event);
  later(kDeliveryTimeoutSeconds, cursor, deliveryTimedOut, index);
  return 1;
}

// Begin's refusal: records why and returns 0.
std::int32_t refuse(std::string_view branch, const BeginFacts& facts) {
  pointerRecordBegin(branch, facts);
  return 0;
}

std::int32_t begin(void* handlePointer, const char* requestText, void* context, PointerPermitCallback requestPermit,
                   PointerBeforePostCallback beforePost, PointerResultCallback result) {
  BeginFacts facts;
  if (!pf::isMainThread()) return refuse("native_not_main", facts);
  facts.handle = pf::viewFromHandle(handlePointer);
  if (!handlePointer || !requestText || !requestPermit || !beforePost || !result) return refuse("request_invalid", facts);
  auto request = decodePointerRequest(requestText);
  if (!request) return refuse("request_invalid", facts);
  facts.request = &*request;
  // One operation at a time: a finished one still counts until it is retired, and a retiring one
  // until its pending event is settled and its held input is out of quarantine.
  if (!pointerOperations().empty()) return refuse("native_busy", facts);
  auto tag = pointerTag(request->tag);
  if (!pointerRequestAdmissible(*request) || !tag) return refuse("request_invalid", facts);
  PointerPlan plan;
  try {
    plan = pointerEvents(request->action, request->viewport);
  } catch (const PointerFailure&) {
    return refuse("event_plan_invalid", facts);
  }
  facts.renderer = pointerHostRenderer(facts.handle, request->viewport);
  if (!facts.renderer) return refuse("host_renderer_not_found", facts);

  auto cursor = std::make_shared<DeskCursor>();
  cursor->request = *request;
  cursor->events = std::move(plan.events);
  cursor->source = std::move(plan.source);
  cursor->sourceID = cursor->source ? cursor->source->stateId() : 0;
  cursor->eventCount = static_cast<std::int64_t>(cursor->events.size());
  cursor->tag = *tag;
  cursor->context = context;
  cursor->requestPermit = requestPermit;
  cursor->beforePost = beforePost;
  cursor->result = result;
  // Taken before the layout check and the monitor installation, so human input counted during
  // either makes the first authorize refuse.
  cursor->initialEpoch = deskCursorHumanEpoch();
  cursor->handle = facts.handle;
  cursor->renderer = facts.renderer;
  facts.request = &cursor->request;
  // Without both grants no tap can exist, and the layout check would blame the layout instead.
  if (!pf::accessibilityTrusted() || !pf::inputListeningAllowed()) {
    endOperation(*cursor);
    return refuse("monitor_install_failed", facts);
  }
  if (!currentLayout(*cursor)) {
    endOperation(*cursor);
    return refuse("layout_changed", facts);
  }
  bool installed = install(cursor);
  facts.localMonitorInstalled = cursor->local != nullptr;
  if (!installed) {
    endOperation(*cursor);
    return refuse("monitor_install_failed", facts);
  }
  pointerRecordBegin("accepted", facts);
  pointerOperations()[cursor->request.id] = cursor;
  std::weak_ptr<DeskCursor> weak = cursor;
  // The first step runs after begin has returned, so the host has its answer before the first
  // permit request arrives.
  pf::mainAsync([weak] {
    if (auto alive = weak.lock()) step(alive);
  });
  return 1;
}
}  // namespace

std::map<std::string, std::shared_ptr<DeskCursor>>& pointerOperations() {
  static std::map<std::string, std::shared_ptr<DeskCursor>> registry;
  return registry;
}

// Moves the operation on by at most one event: it asks the host for a permit and returns, and
// authorize does the posting. The normal round for index 2 starts with posted 2, delivered 2, no
// pending event and no waiting permit. Counters that do not fit together stop the operation; they
// are not repaired.
void step(const std::shared_ptr<DeskCursor>& cursor) {
  DeskCursor& c = *cursor;
  if (c.finished() || c.halted) return;
  if (c.delivered == c.eventCount) {
    finish(c, std::nullopt);
    return;
  }
  const auto count = static_cast<std::int64_t>(c.events.size());
  if (!c.pending && !c.awaitingPermit && c.delivered == c.posted && c.posted < count) {
    const auto index = c.posted;
    const PointerEvent& item = c.events[static_cast<std::size_t>(index)];
    if (!target(c, &item, "step", index)) {
      c.halted = true;
      finish(c, "office_native_target_changed");
      return;
    }
    json::Value point = item.point ? json::Value{{"x", item.point->x}, {"y", item.point->y}} : json::Value();
    auto text = json::tryWrite(json::Value{{"index", index}, {"point", point}});
    if (!text) {
      finish(c, "office_native_permit_invalid");
      return;
    }
    // Set before the request, because the host may call authorize from inside the callback. In
    // that case the permit is already used on return, and the timer started below finds nothing to
    // do.
    c.awaitingPermit = index;
    if (c.requestPermit(text->c_str(), c.context) == 1) {
      later(kPermitTimeoutSeconds, cursor, permitTimedOut, index);
    } else {
      c.awaitingPermit.reset();
      finish(c, "office_native_permit_rejected");
    }
    return;
  }
  startTargetDiagnostic(c, "step", c.posted, nullptr);
  targetChecks(c, {{TargetCheck::pendingEmpty, !c.pending},
                   {TargetCheck::awaitingPermitEmpty, !c.awaitingPermit},
                   {TargetCheck::deliverySettled, c.delivered == c.posted},
                   {TargetCheck::eventAvailable, c.posted < count}});
  targetFailure(c, "stream_sequence");
  c.halted = true;
  finish(c, "office_native_target_changed");
}

// The first call decides the outcome, and a later code is dropped. The source is released before
// the report because the report carries sourceRetirement.
void finish(DeskCursor& cursor, std::optional<std::string> code) {
  if (cursor.finished()) return;
  cursor.phase = DeskCursor::Phase::finished;
  cursor.awaitingPermit.reset();
  cursor.errorCode = std::move(code);
  releasePrivateSource(cursor);
  report(cursor);
}

void endOperation(DeskCursor& cursor) {
  if (cursor.ended()) return;
  cursor.phase = DeskCursor::Phase::ended;
  removeApplicationMonitor(cursor);
}

void retire(DeskCursor& cursor) {
  cursor.phase = std::max(cursor.phase, DeskCursor::Phase::retiring);
  cursor.halted = cursor.reported = true;
  cursor.awaitingPermit.reset();
  releasePrivateSource(cursor);
  completeRetirement(cursor);
}

// Can be called repeatedly: it does nothing while an event is pending or held input is
// quarantined. With an event still pending, deliveryTimedOut calls again once the delivery limit
// has passed.
void completeRetirement(DeskCursor& cursor) {
  if (!cursor.retiring() || cursor.pending || cursor.heldInputQuarantined) return;
  endOperation(cursor);
  auto& registry = pointerOperations();
  auto found = registry.find(cursor.request.id);
  if (found != registry.end() && found->second.get() == &cursor) registry.erase(found);
  pointerStopUnusedMonitor();
}

std::int32_t deskCursorBegin(void* handle, const char* requestText, void* context, PointerPermitCallback requestPermit,
                             PointerBeforePostCallback beforePost, PointerResultCallback result) {
  try {
    return begin(handle, requestText, context, requestPermit, beforePost, result);
  } catch (...) {  // nothing may cross the C boundary; memory exhaustion refuses the begin
    return 0;
  }
}

std::int32_t deskCursorAuthorize(const char* id, std::int32_t index, std::int32_t allowed) {
  // The unsigned comparison covers both ends: -1 becomes 4294967295 and is refused like 4096,
  // while 0 to 4095 pass.
  if (!id || static_cast<std::uint32_t>(index) > static_cast<std::uint32_t>(kMaxAuthorizeIndex)) return 0;
  auto cursor = registeredWithId(id);
  return cursor ? authorize(cursor, index, allowed == 1) : 0;
}

std::int32_t deskCursorState(const char* id, char* buffer, std::int32_t size) {
  auto cursor = registeredWithId(id);
  if (!cursor) return 0;
  auto text = json::tryWrite(json::Value{{"ownsCurrentEvent", currentOwnEvent(*cursor)},
                                         {"humanEpoch", deskCursorHumanEpoch()},
                                         {"interrupted", cursor->halted},
                                         {"postedEvents", cursor->posted},
                                         {"deliveredEvents", cursor->delivered}});
  return pointerWrite(text, buffer, size);
}

// The operation stays registered after this, so it must still be ended before another begin is
// accepted. On an operation that has already finished, this only marks it as halted.
void deskCursorCancel(const char* id) {
  if (auto cursor = registeredWithId(id)) {
    cursor->halted = true;
    finish(*cursor, "office_operation_canceled");
  }
}

void deskCursorEnd(const char* id) {
  if (auto cursor = registeredWithId(id)) retire(*cursor);
}

void deskCursorDispose() {
  setHumanCallback(nullptr, nullptr);
  std::vector<std::shared_ptr<DeskCursor>> all;
  // Retiring can erase an entry, which would break a loop over the registry itself, so the
  // operations are copied first and held until all are done.
  for (const auto& [id, cursor] : pointerOperations()) all.push_back(cursor);
  for (const auto& cursor : all) retire(*cursor);
  // An operation still waiting for its pending event or its quarantined input keeps the monitor
  // running.
  if (pointerOperations().empty()) pointerStopHumanMonitor();
}

std::int32_t deskCursorDiagnose(char* buffer, std::int32_t size) {
  static const std::string fallback = R"({"bridgeBranch":"native","branch":"not_attempted","effects":"not_started"})";
  const auto& last = lastPointerBeginDiagnostic();
  return pointerWrite(last ? *last : fallback, buffer, size);
}

}  // namespace corvio::desk
