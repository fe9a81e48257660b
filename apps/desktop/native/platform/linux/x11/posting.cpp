// Posting on the X11 desktop: each native event becomes the XTest requests that have its effect,
// and the raw events they must bring back before it counts as delivered. The requests go through
// the connection's XCB side, so that an event and the focus request after it leave in one write.
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/linux/sim/sim_state.h"
#include "platform/linux/x11/x11_server.h"

namespace corvio::platform::x11 {
namespace {
// Wheel scrolling: the plan's deltas are pixels, X11 scrolls in wheel clicks. One click for every
// 40 pixels (about three lines of text), rounded to the nearest, and at least one for any
// movement at all, so that a small scroll still scrolls.
constexpr double kPixelsPerWheelClick = 40;

// Native button numbers (left, right, centre, then the side buttons) as X11 buttons.
int xButton(std::int64_t number) {
  switch (number) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    case 3: return 8;
    case 4: return 9;
    default: return 0;
  }
}

std::int64_t wheelClicks(std::int64_t pixels) {
  if (pixels == 0) return 0;
  auto clicks = static_cast<std::int64_t>(std::llround(static_cast<double>(std::llabs(pixels)) / kPixelsPerWheelClick));
  return std::max<std::int64_t>(clicks, 1);
}

// The code points of UTF-16 text.
std::vector<char32_t> codePoints(std::u16string_view units) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
      points.push_back(0x10000 + ((unit - 0xd800) << 10) + (units[i + 1] - 0xdc00));
      ++i;
    } else {
      points.push_back(unit);  // an unpaired surrogate has no keysym: the text is not typed
    }
  }
  return points;
}

bool isMove(InputEventType type) {
  return type == InputEventType::mouseMoved || type == InputEventType::leftMouseDragged ||
         type == InputEventType::rightMouseDragged || type == InputEventType::otherMouseDragged;
}
bool isButtonDown(InputEventType type) {
  return type == InputEventType::leftMouseDown || type == InputEventType::rightMouseDown || type == InputEventType::otherMouseDown;
}
bool isButtonUp(InputEventType type) {
  return type == InputEventType::leftMouseUp || type == InputEventType::rightMouseUp || type == InputEventType::otherMouseUp;
}
}  // namespace

void Server::motion(NativePoint location, std::deque<RawExpectation>& raw) {
  refresh();
  if (!std::isfinite(location.x) || !std::isfinite(location.y)) return;
  // X11 places the pointer on whole pixels of the root window.
  double x = std::clamp(std::round(location.x + primaryOrigin_.x), -32768.0, 32767.0);
  double y = std::clamp(std::round(location.y + primaryOrigin_.y), -32768.0, 32767.0);
  xcb_test_fake_input(XGetXCBConnection(display_), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  raw.push_back({XI_RawMotion, 0});
}

void Server::button(int number, bool press, std::deque<RawExpectation>& raw) {
  xcb_test_fake_input(XGetXCBConnection(display_), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(number),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  raw.push_back({press ? XI_RawButtonPress : XI_RawButtonRelease, number});
}

void Server::key(int keycode, bool press, std::deque<RawExpectation>& raw) {
  xcb_test_fake_input(XGetXCBConnection(display_), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  raw.push_back({press ? XI_RawKeyPress : XI_RawKeyRelease, keycode});
}

void Server::scroll(const InputEvent& event, std::deque<RawExpectation>& raw) {
  // Positive native deltas scroll up and left: wheel buttons 4 and 6; negative ones 5 and 7.
  const std::pair<std::int64_t, std::pair<int, int>> axes[] = {{event.scrollDeltaAxis1, {4, 5}}, {event.scrollDeltaAxis2, {6, 7}}};
  for (const auto& [delta, buttons] : axes) {
    int wheel = delta > 0 ? buttons.first : buttons.second;
    for (std::int64_t i = 0, clicks = wheelClicks(delta); i < clicks; ++i) {
      button(wheel, true, raw);
      button(wheel, false, raw);
    }
  }
}

namespace {
std::set<int> keysDown(const std::map<std::int32_t, HeldInput>& held) {
  std::set<int> busy;
  for (const auto& [state, input] : held) {
    busy.insert(input.keycodes.begin(), input.keycodes.end());
    if (input.textKey) busy.insert(*input.textKey);
  }
  return busy;
}
}  // namespace

void Server::pressKeyEvent(const InputEvent& event, std::deque<RawExpectation>& raw) {
  auto& held = held_[static_cast<std::int32_t>(event.sourceStateId)];
  auto flag = modifier::ofKey(event.keyCode);
  auto pressed = held.keyOf.find(event.keyCode);
  bool down = event.type == InputEventType::keyDown ||
              (event.type == InputEventType::flagsChanged && (flag != 0 ? (event.flags & flag) != 0 : pressed == held.keyOf.end()));
  if (!down) {
    if (pressed == held.keyOf.end()) return;  // never pressed here: nothing to release
    key(pressed->second, false, raw);
    held.keycodes.erase(held.keycodes.find(pressed->second));
    held.keyOf.erase(pressed);
    return;
  }
  auto keysym = keysymForKeyCode(event.keyCode);
  if (!keysym || pressed != held.keyOf.end()) return;
  layout_.read(display_);
  auto stroke = layout_.strokeFor(display_, *keysym, keysDown(held_));
  if (!stroke) return;
  if (stroke->shifted) key(layout_.shiftKeycode(), true, raw);
  key(stroke->keycode, true, raw);
  if (stroke->shifted) key(layout_.shiftKeycode(), false, raw);
  held.keycodes.insert(stroke->keycode);
  held.keyOf[event.keyCode] = stroke->keycode;
}

// A text event types its characters when it goes down, each pressed and released but the last,
// which its key-up releases: so both events of the pair have raw events to be confirmed by.
void Server::typeText(const InputEvent& event, std::deque<RawExpectation>& raw) {
  auto& held = held_[static_cast<std::int32_t>(event.sourceStateId)];
  if (event.type == InputEventType::keyUp) {
    if (held.textKey) key(*held.textKey, false, raw);
    held.textKey.reset();
    return;
  }
  if (held.textKey) return;  // the previous text is still down
  layout_.read(display_);
  // Every character must have its key before anything is typed: a text typed in part would pass
  // for the whole. Keycodes lent within this text are not lent again in it.
  std::vector<Stroke> strokes;
  std::set<int> busy = keysDown(held_);
  for (char32_t point : codePoints(event.unicodeString())) {
    auto keysym = keysymForCodePoint(point);
    auto stroke = keysym ? layout_.strokeFor(display_, *keysym, busy) : std::nullopt;
    if (!stroke) return;
    strokes.push_back(*stroke);
    busy.insert(stroke->keycode);
  }
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    const Stroke& stroke = strokes[i];
    const bool last = i + 1 == strokes.size();
    if (stroke.shifted) key(layout_.shiftKeycode(), true, raw);
    key(stroke.keycode, true, raw);
    if (!last) key(stroke.keycode, false, raw);
    if (stroke.shifted) key(layout_.shiftKeycode(), false, raw);
    if (last) held.textKey = stroke.keycode;
  }
}

void Server::post(const InputEvent& event) {
  InFlight flight{now(), event, {}, std::nullopt};
  auto& raw = flight.raw;
  auto& held = held_[static_cast<std::int32_t>(event.sourceStateId)];
  const auto type = event.type;
  if (isMove(type)) {
    motion(event.location, raw);
  } else if (isButtonDown(type) || isButtonUp(type)) {
    int number = xButton(event.buttonNumber);
    bool down = isButtonDown(type);
    if (number != 0 && (down || held.buttons.contains(number))) {
      motion(event.location, raw);
      button(number, down, raw);
      if (down) held.buttons.insert(number);
      else held.buttons.erase(held.buttons.find(number));
    }
  } else if (type == InputEventType::scrollWheel) {
    motion(event.location, raw);
    scroll(event, raw);
  } else if ((type == InputEventType::keyDown || type == InputEventType::keyUp) && event.unicodeLength > 0) {
    typeText(event, raw);
  } else if (type == InputEventType::keyDown || type == InputEventType::keyUp || type == InputEventType::flagsChanged) {
    pressKeyEvent(event, raw);
  }
  // An event X11 has no form for posts nothing: it is never confirmed, and the operation ends
  // with its delivery unconfirmed.
  if (raw.empty()) return;
  auto* connection = XGetXCBConnection(display_);
  flight.focusRequest = xcb_get_input_focus(connection).sequence;
  inFlight_.push_back(std::move(flight));
  xcb_flush(connection);
}

void Server::releaseState(std::int32_t state) {
  auto found = held_.find(state);
  if (found != held_.end()) {
    InFlight cleanup{now(), std::nullopt, {}, std::nullopt};
    for (int code : found->second.keycodes) key(code, false, cleanup.raw);
    if (found->second.textKey) key(*found->second.textKey, false, cleanup.raw);
    for (int number : found->second.buttons) button(number, false, cleanup.raw);
    held_.erase(found);
    if (!cleanup.raw.empty()) inFlight_.push_back(std::move(cleanup));
  }
  layout_.restore(display_);
  XFlush(display_);
  xcb_flush(XGetXCBConnection(display_));
}

}  // namespace corvio::platform::x11
