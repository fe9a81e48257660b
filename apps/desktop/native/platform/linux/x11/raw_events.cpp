// What comes back from the X11 server: raw events of our own device confirm what we posted;
// raw events of any other source device (or ones of ours we did not post) are human input.
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>

#include "platform/linux/sim/sim_state.h"
#include "platform/linux/x11/x11_server.h"

namespace corvio::platform::x11 {
namespace {
// Requests whose raw events have not come back by then are forgotten: the library gave up on
// them long before (after one second), and they must not hold back the ones after them.
constexpr std::uint64_t kForgetAfterNanoseconds = 3'000'000'000ULL;
// Human keys are recorded above the native key codes (at most 127), so that they can never be
// taken for a key the library holds.
constexpr std::int64_t kHumanKeyBase = 0x100;

InputEventType humanButtonType(int button, bool press) {
  if (button >= 4 && button <= 7) return InputEventType::scrollWheel;
  if (button == 1) return press ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
  if (button == 3) return press ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
  return press ? InputEventType::otherMouseDown : InputEventType::otherMouseUp;
}

std::int64_t nativeButton(int button) {
  switch (button) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return button > 7 ? button - 5 : button;
  }
}
}  // namespace

void Server::readEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (onStructureEvent(event)) {
      staleFacts();
      continue;
    }
    if (event.xcookie.type != GenericEvent || event.xcookie.extension != xiOpcode_) continue;
    if (!XGetEventData(display_, &event.xcookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    onRawEvent(raw->evtype, raw->sourceid, raw->detail);
    XFreeEventData(display_, &event.xcookie);
  }
}

void Server::beforeWork() {
  if (XEventsQueued(display_, QueuedAlready) > 0) readEvents();
}

void Server::onRawEvent(int type, int sourceDevice, int detail) {
  const std::uint64_t time = now();
  while (!inFlight_.empty() && time - inFlight_.front().postedAt > kForgetAfterNanoseconds) {
    forget(inFlight_.front());
    inFlight_.pop_front();
  }
  const bool ours = sourceDevice == ourPointer_ || sourceDevice == ourKeyboard_;
  if (ours && !inFlight_.empty() && inFlight_.front().raw.front() == RawExpectation{type, detail}) {
    auto& front = inFlight_.front();
    front.raw.pop_front();
    if (!front.raw.empty()) return;
    confirmed(front);
    inFlight_.pop_front();
    return;
  }
  // Human input may come with changes no event tells of (a click that moves the focus).
  staleFacts();
  humanEvent(type, detail);
}

// Every raw event of a posted event came back: the reply to the focus request sent after it
// completes the server's state as of that moment, so the checks that follow need no round trip.
void Server::confirmed(InFlight& flight) {
  if (flight.focusRequest) {
    auto* connection = XGetXCBConnection(display_);
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, {*flight.focusRequest}, nullptr);
    if (reply) {
      syncedFocus_ = reply->focus;
      fresh_ = false;
    }
    std::free(reply);
  }
  if (flight.event) sim::travel(*flight.event);
}

void Server::forget(const InFlight& flight) {
  if (flight.focusRequest) xcb_discard_reply(XGetXCBConnection(display_), *flight.focusRequest);
}

void Server::humanEvent(int type, int detail) {
  InputEvent event;
  switch (type) {
    case XI_RawKeyPress: event.type = InputEventType::keyDown, event.keyCode = kHumanKeyBase + detail; break;
    case XI_RawKeyRelease: event.type = InputEventType::keyUp, event.keyCode = kHumanKeyBase + detail; break;
    case XI_RawButtonPress: event.type = humanButtonType(detail, true), event.buttonNumber = nativeButton(detail); break;
    case XI_RawButtonRelease: event.type = humanButtonType(detail, false), event.buttonNumber = nativeButton(detail); break;
    case XI_RawMotion: event.type = InputEventType::mouseMoved; break;
    default: return;
  }
  event.sourceProcessId = 0;
  event.sourceStateId = hidSystemStateId;
  event.timestamp = now();
  sim::trackSourceState(event);
  sim::travel(event);
}

}  // namespace corvio::platform::x11
