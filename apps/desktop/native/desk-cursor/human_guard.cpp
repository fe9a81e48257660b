// The human-input guard of the desk cursor.
#include "desk-cursor/human_guard.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "desk-cursor/operation.h"
#include "desk-cursor/target_checks.h"
#include "platform/app_state.h"
#include "platform/event_services.h"
#include "platform/main_thread.h"

namespace corvio::desk {

namespace pf = corvio::platform;

namespace {
using Type = pf::InputEventType;

// Folds one bit per kind into a mask at compile time, so the masks below are constants the
// static_assert can check.
constexpr std::uint64_t maskOf(std::initializer_list<Type> types) {
  std::uint64_t mask = 0;
  for (Type type : types) mask |= pf::maskBit(type);
  return mask;
}

// The kinds the tap watches: buttons down, up and dragged, moves, scroll wheel, keys and flags.
constexpr std::uint64_t kTapMask =
    maskOf({Type::leftMouseDown, Type::leftMouseUp, Type::rightMouseDown, Type::rightMouseUp, Type::mouseMoved,
            Type::leftMouseDragged, Type::rightMouseDragged, Type::otherMouseDown, Type::otherMouseUp,
            Type::otherMouseDragged, Type::scrollWheel, Type::keyDown, Type::keyUp, Type::flagsChanged});
// The application monitor's kinds: the tap's plus the rotate, magnify, swipe and pressure gestures.
constexpr std::uint64_t kApplicationMask = kTapMask | pf::maskBit(pf::gestureKind::rotate) |
                                           pf::maskBit(pf::gestureKind::magnify) | pf::maskBit(pf::gestureKind::swipe) |
                                           pf::maskBit(pf::gestureKind::pressure);
static_assert(kApplicationMask == 0x4ce441cfeULL, "the monitor's mask as the platform documents it");
// Human events the tap counted recently, so that the application monitor does not count them again.
constexpr std::size_t kRecentHumanEvents = 64;
// How long a lost event is still watched for, and how many at most.
constexpr double kAbandonedSeconds = 5.0;
// When the list is full the oldest entry gives way, so a run of lost events cannot grow it without
// bound.
constexpr std::size_t kMaxAbandoned = 64;

// State shared by the tap, the application monitor and all operations. It has no lock: the tap
// runs on the main run loop and the C functions act only on the main thread. The two depth
// counters tell teardown code whether it is running inside a callback, in which case destruction
// has to wait for the main queue.
struct GuardState {
  pf::TapId humanTap = 0;
  bool humanRunSource = false;
  PointerHumanCallback humanCallback = nullptr;
  void* humanContext = nullptr;
  bool humanNoticeQueued = false;
  std::uint64_t epoch = 0;
  int tapCallbackDepth = 0;
  int monitorCallbackDepth = 0;
  std::deque<pf::InputEvent> countedByTap;
  std::deque<std::pair<std::int32_t, std::int64_t>> abandoned;  // source state, stamp
};

GuardState& guard() {
  static GuardState state;
  return state;
}

// Returns a copy that holds strong references, so a loop over it stays valid and its cursors stay
// alive even if the registry changes while an operation is being finished.
std::vector<std::shared_ptr<DeskCursor>> registered() {
  std::vector<std::shared_ptr<DeskCursor>> all;
  for (const auto& [id, cursor] : pointerOperations()) all.push_back(cursor);
  return all;
}

// Whether the tap already counted this human event; consumes the record when it did.
bool takeCountedByTap(const pf::InputEvent* event) {
  if (!event) return false;
  auto& recent = guard().countedByTap;
  auto found = std::find(recent.begin(), recent.end(), *event);
  if (found == recent.end()) return false;
  recent.erase(found);
  return true;
}

// Matches on process, source state and stamp together, and uses the entry up: one abandoned event
// excuses one late arrival, and a second with the same stamp is judged like any other event.
bool takeAbandoned(const pf::InputEvent& event) {
  if (event.sourceProcessId != pf::currentProcessId()) return false;
  auto& abandoned = guard().abandoned;
  auto found = std::find(abandoned.begin(), abandoned.end(),
                         std::make_pair(static_cast<std::int32_t>(event.sourceStateId), event.userData));
  if (found == abandoned.end()) return false;
  abandoned.erase(found);
  return true;
}

// Sorts each event in a fixed order: a disabled tap, a late abandoned event, an event of a
// registered operation, and whatever remains counts as human. Human events pass; an operation's
// own event passes only if filterNative agrees.
pf::TapVerdict onTap(std::uint32_t kind, pf::InputEvent& event) {
  auto& g = guard();
  ++g.tapCallbackDepth;
  pf::TapVerdict verdict = pf::TapVerdict::pass;
  if (kind == pf::kTapDisabledByTimeout || kind == pf::kTapDisabledByUserInput) {
    // Without the tap human input can go unseen, so no operation may continue. Each is finished
    // here under its own error code before the notice below reaches human(), which would give
    // office_user_input.
    for (const auto& cursor : registered()) {
      cursor->halted = true;
      finish(*cursor, "office_input_monitor_lost");
    }
    pointerNoticeHumanInput(nullptr);
  } else if (takeAbandoned(event)) {
    verdict = pf::TapVerdict::drop;
  } else {
    bool owned = false;
    for (const auto& cursor : registered()) {
      if (!own(*cursor, event)) continue;
      owned = true;
      verdict = filterNative(cursor, event, "session_dispatch") ? pf::TapVerdict::pass : pf::TapVerdict::drop;
      break;
    }
    // Records that the application monitor does not claim would pile up, so with 64 held the 65th
    // pushes out the oldest.
    if (!owned) {
      if (g.countedByTap.size() == kRecentHumanEvents) g.countedByTap.pop_front();
      g.countedByTap.push_back(event);
      pointerNoticeHumanInput(&event);
    }
  }
  --g.tapCallbackDepth;
  return verdict;
}

// Clears the flag before calling the host, so input arriving during the callback queues a new
// notice. The epoch is read at sending time: three human events before this runs give one notice
// carrying the third one's epoch.
void sendNotice() {
  auto& g = guard();
  g.humanNoticeQueued = false;
  if (!g.humanCallback) return;
  if (auto text = json::tryWrite(json::Value{{"humanEpoch", g.epoch}})) g.humanCallback(text->c_str(), g.humanContext);
}

// The second stage for an event, after the tap. Returning false swallows it. For an own event this
// is where delivery is confirmed, and that confirmation, not the posting, schedules the next step.
bool onApplicationEvent(const std::weak_ptr<DeskCursor>& weak, const pf::ApplicationEvent& event) {
  auto cursor = weak.lock();
  if (!cursor || cursor->ended()) return true;
  if (!event.native || !own(*cursor, *event.native)) {
    if (!takeCountedByTap(event.native)) pointerNoticeHumanInput(event.native);
    return true;
  }
  // The tap stage leaves pending set when it passes an event, so the same sequence and target
  // checks can run again here, closer to delivery.
  if (!filterNative(cursor, *event.native, "app_dispatch")) return false;
  if (!cursor->pending) return true;
  auto window = pf::windowOf(cursor->handle.lock());
  if (event.window != window) {
    targetChecks(*cursor, {{TargetCheck::applicationWindowMatches, false}});
    targetFailure(*cursor, "application_window");
    cursor->pending.reset();
    cursor->halted = true;
    finish(*cursor, "office_native_target_changed");
    return false;
  }
  // The index is copied before pending is cleared, because it is still needed to find the plan
  // entry that was just delivered.
  auto index = static_cast<std::size_t>(*cursor->pending);
  cursor->pending.reset();
  cursor->delivered += 1;
  if (index >= cursor->events.size()) return true;
  const PointerEvent& item = cursor->events[index];
  // Only presses and releases carry a value in down. These sets record what the application has
  // seen pressed and not yet released, which releasePrivateSource later reports as unconfirmed.
  if (item.down) {
    if (item.key) {
      if (*item.down) cursor->applicationKeys.insert(item.key->code);
      else cursor->applicationKeys.erase(item.key->code);
    } else {
      auto button = static_cast<std::uint32_t>(event.native->buttonNumber);
      if (*item.down) cursor->applicationButtons.insert(button);
      else cursor->applicationButtons.erase(button);
    }
  }
  // The weak reference lets an operation that goes away during the pause be freed; the timer then
  // does nothing.
  pf::mainAfter(item.pause, [weak] {
    if (auto alive = weak.lock()) step(alive);
  });
  return true;
}
}  // namespace

std::uint64_t deskCursorHumanEpoch() { return guard().epoch; }

// A tap can exist and still be disabled, so both conditions are needed.
bool deskCursorMonitorActive() { return guard().humanTap != 0 && pf::tapEnabled(guard().humanTap); }

void setHumanCallback(PointerHumanCallback callback, void* context) {
  guard().humanCallback = callback;
  guard().humanContext = context;
}

// Safe to call repeatedly: a working tap is kept, while a disabled one is torn down and built
// anew. The tap is enabled only once it is on the run loop, and the answer is read back from the
// platform rather than assumed.
bool pointerEnsureHumanMonitor() {
  auto& g = guard();
  if (deskCursorMonitorActive()) return true;
  pointerStopHumanMonitor();
  if (!pf::inputListeningAllowed() || !pf::accessibilityTrusted()) return false;
  g.humanTap = pf::createSessionTap(kTapMask, onTap);
  g.humanRunSource = g.humanTap != 0 && pf::addTapToMainRunLoop(g.humanTap);
  if (!g.humanTap || !g.humanRunSource) {
    pointerStopHumanMonitor();
    return false;
  }
  pf::enableTap(g.humanTap, true);
  return deskCursorMonitorActive();
}

void pointerStopHumanMonitor() {
  auto& g = guard();
  if (g.humanRunSource) pf::removeTapFromMainRunLoop(g.humanTap);
  g.humanRunSource = false;
  if (!g.humanTap) return;
  // The shared id is cleared before the tap is disabled, so from here on deskCursorMonitorActive
  // answers false and a nested call finds nothing to stop.
  pf::TapId tap = g.humanTap;
  g.humanTap = 0;
  pf::enableTap(tap, false);
  // The platform must not invalidate a tap from inside its own callback: do it once it returned.
  if (g.tapCallbackDepth > 0) pf::mainAsync([tap] { pf::invalidateTap(tap); });
  else pf::invalidateTap(tap);
}

// The tap stays while an operation, a host callback or an abandoned event still needs it; the last
// would otherwise arrive unwatched.
void pointerStopUnusedMonitor() {
  if (pointerOperations().empty() && !guard().humanCallback && guard().abandoned.empty()) pointerStopHumanMonitor();
}

// Remembers an own event that was posted but not seen to arrive. If it turns up late, the tap
// drops it instead of taking it for human input once its operation is gone.
void pointerAbandonEvent(std::int32_t sourceID, std::int64_t stamp) {
  auto& abandoned = guard().abandoned;
  if (abandoned.size() == kMaxAbandoned) abandoned.pop_front();
  abandoned.emplace_back(sourceID, stamp);
  // The timer searches by value because the entry may already have been consumed or pushed out.
  pf::mainAfter(kAbandonedSeconds, [sourceID, stamp] {
    auto& still = guard().abandoned;
    auto found = std::find(still.begin(), still.end(), std::make_pair(sourceID, stamp));
    if (found == still.end()) return;
    still.erase(found);
    pointerStopUnusedMonitor();
  });
}

// Raises the epoch before telling the operations, so code run by finish already sees the new
// value. A null event means that input may have happened but its details are unknown.
void pointerNoticeHumanInput(const pf::InputEvent* event) {
  auto& g = guard();
  g.epoch += 1;
  for (const auto& cursor : registered()) human(*cursor, event);
  if (!g.humanNoticeQueued) {
    g.humanNoticeQueued = true;
    pf::mainAsync(sendNotice);
  }
}

void human(DeskCursor& cursor, const pf::InputEvent* event) {
  // Tested before the transfers below, which erase held entries and could make the operation look
  // as if it had held nothing.
  if (!cursor.finished() && (!cursor.heldKeys.empty() || !cursor.heldButtons.empty() || !cursor.applicationKeys.empty() ||
                           !cursor.applicationButtons.empty())) {
    cursor.heldInputQuarantined = true;
  }
  if (event) {
    Type type = event->type;
    // A flagsChanged event does not say whether the modifier went down or up, so the hardware
    // state is asked.
    if (type == Type::keyDown || type == Type::flagsChanged) {
      auto code = static_cast<std::uint16_t>(std::clamp<std::int64_t>(event->keyCode, 0, 65535));
      bool press = type == Type::keyDown || pf::sourceKeyDown(pf::hidSystemStateId, code);
      // A key the human presses while the operation holds it now belongs to the human: it leaves
      // heldKeys and is counted as a transfer. A key that was not held erases nothing and is not
      // counted.
      if (press && cursor.heldKeys.erase(code) > 0) cursor.transferredKeys += 1;
    } else if (type == Type::leftMouseDown || type == Type::rightMouseDown || type == Type::otherMouseDown) {
      auto button = static_cast<std::uint32_t>(std::clamp<std::int64_t>(event->buttonNumber, 0, 4294967295LL));
      if (cursor.heldButtons.erase(button) > 0) cursor.transferredButtons += 1;
    }
  }
  if (!cursor.finished()) {
    cursor.halted = true;
    finish(cursor, "office_user_input");
  }
}

// Stamps run from tag up to tag + eventCount - 1: with tag 10 and 130 events, 10 to 139 are own.
// eventCount is used rather than events.size() because events is emptied on release, and late
// events must still be recognised.
bool own(const DeskCursor& cursor, const pf::InputEvent& event) {
  return event.sourceProcessId == pf::currentProcessId() && event.sourceStateId == cursor.sourceID &&
         event.userData >= cursor.tag && event.userData - cursor.tag < cursor.eventCount;
}

bool currentOwnEvent(const DeskCursor& cursor) {
  if (cursor.ended() || cursor.halted || deskCursorHumanEpoch() != cursor.initialEpoch) return false;
  const auto* event = pf::currentApplicationEvent();
  return event && own(cursor, *event);
}

bool filterNative(const std::shared_ptr<DeskCursor>& cursor, const pf::InputEvent& event, std::string_view phase) {
  const std::int64_t n = event.userData;
  // A stopped operation lets no more of its events through. When the outstanding one arrives,
  // pending is cleared before completeRetirement runs, so that call sees it as settled.
  if (cursor->halted || cursor->finished() || cursor->retiring()) {
    if (cursor->pending && n == cursor->tag + *cursor->pending) cursor->pending.reset();
    completeRetirement(*cursor);
    return false;
  }
  const auto count = static_cast<std::int64_t>(cursor->events.size());
  // Only the single outstanding event may pass: with tag 10 and pending 3, the stamp must be 13.
  // Even then the target is checked again, since it may have changed after posting.
  if (cursor->pending && *cursor->pending < count && n == cursor->tag + *cursor->pending) {
    auto index = *cursor->pending;
    if (target(*cursor, &cursor->events[static_cast<std::size_t>(index)], phase, index)) return true;
    cursor->pending.reset();
    cursor->halted = true;
    finish(*cursor, "office_native_target_changed");
    return false;
  }
  // An own event out of turn, repeated or with nothing pending ends the operation. The diagnostic
  // names the pending index, or the posted count when there is none.
  startTargetDiagnostic(*cursor, phase, cursor->pending.value_or(cursor->posted), nullptr);
  targetFailure(*cursor, "event_sequence");
  cursor->pending.reset();
  cursor->halted = true;
  finish(*cursor, "office_native_target_changed");
  return false;
}

// The handler holds the cursor weakly because the cursor owns the monitor; a strong reference
// would keep both alive forever. The tap is checked again at the end, as it may have been lost
// meanwhile.
bool install(const std::shared_ptr<DeskCursor>& cursor) {
  if (!pointerEnsureHumanMonitor()) return false;
  std::weak_ptr<DeskCursor> weak = cursor;
  cursor->local = pf::addLocalMonitor(kApplicationMask, [weak](const pf::ApplicationEvent& event) {
    auto& g = guard();
    ++g.monitorCallbackDepth;
    bool pass = onApplicationEvent(weak, event);
    --g.monitorCallbackDepth;
    return pass;
  });
  return cursor->local != nullptr && deskCursorMonitorActive();
}

void removeApplicationMonitor(DeskCursor& cursor) {
  if (!cursor.local) return;
  // Never destroy a monitor inside its own handler: hand it to the main queue to drop.
  if (guard().monitorCallbackDepth > 0) pf::mainAsync([monitor = std::move(cursor.local)] {});
  cursor.local.reset();
}

// Lets go of the event source without posting any key or button release; what was still held is
// only reported. A second call returns at once because source is already null.
void releasePrivateSource(DeskCursor& cursor) {
  if (!cursor.source) return;
  std::int64_t privateKeys = 0, hardwareKeys = 0, privateButtons = 0, hardwareButtons = 0, unreadable = 0;
  // The private state must be read before releaseSourceState below gives it up.
  for (const auto& [code, key] : cursor.heldKeys) {
    privateKeys += pf::sourceKeyDown(cursor.sourceID, code) ? 1 : 0;
    hardwareKeys += pf::sourceKeyDown(pf::hidSystemStateId, code) ? 1 : 0;
  }
  for (const auto& [button, point] : cursor.heldButtons) {
    if (button > 2) {
      ++unreadable;
      continue;
    }
    privateButtons += pf::sourceButtonDown(cursor.sourceID, button) ? 1 : 0;
    hardwareButtons += pf::sourceButtonDown(pf::hidSystemStateId, button) ? 1 : 0;
  }
  if (!cursor.heldKeys.empty() || !cursor.heldButtons.empty() || !cursor.applicationKeys.empty() ||
      !cursor.applicationButtons.empty()) {
    cursor.heldInputQuarantined = true;
  }
  // Built before the sets are cleared, since it takes its counts from them. A key the human took
  // over appears under humanKeyTransfers and no longer under ownedKeys.
  cursor.sourceRetirement = json::Value{
      {"strategy", "private_source_disposal"},
      {"ownedKeys", cursor.heldKeys.size()},
      {"ownedButtons", cursor.heldButtons.size()},
      {"privateKeysDown", privateKeys},
      {"privateButtonsDown", privateButtons},
      {"hardwareKeysDown", hardwareKeys},
      {"hardwareButtonsDown", hardwareButtons},
      {"unreadableButtons", unreadable},
      {"humanKeyTransfers", cursor.transferredKeys},
      {"humanButtonTransfers", cursor.transferredButtons},
      {"unconfirmedApplicationKeys", cursor.applicationKeys.size()},
      {"unconfirmedApplicationButtons", cursor.applicationButtons.size()},
      {"cleanupEventsPosted", 0},
      {"sourceReferencesReleased", true},
      {"applicationReleaseConfirmed", false},
      {"heldInputQuarantined", cursor.heldInputQuarantined}};
  cursor.events.clear();
  cursor.source.reset();
  pf::releaseSourceState(cursor.sourceID);
  cursor.heldKeys.clear();
  cursor.heldButtons.clear();
}

}  // namespace corvio::desk
