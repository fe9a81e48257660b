/*
 * Turns one request action into the complete list of native events, each with a pause, before
 * anything is posted. PlanBuilder first makes the private source let human input through, then
 * presses the modifiers, adds the events of the action and releases the modifiers in reverse
 * order. The running modifier mask ties these parts together: it is copied into key and pointer
 * events as they are built, so the order of the calls decides their flags. Bad input and a failed
 * native call both throw PointerFailure, and the partly built plan is lost with the builder.
 */
#include "desk-cursor/pointer_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "desk-cursor/pointer_text.h"

namespace corvio::desk {
namespace {

using platform::InputEvent;
using platform::InputEventType;
using platform::MouseButton;

constexpr const char* kInvalid = "Invalid Office physical input.";

constexpr double kKeyPause = 0.012;
constexpr double kPointerPause = 0.025;
constexpr double kScrollPause = 0.03;
constexpr double kTextPause = 0.01;

constexpr std::size_t kMaxModifiers = 4;
constexpr std::size_t kMinPathPoints = 2;
constexpr std::size_t kMaxPathPoints = 128;
constexpr std::int64_t kMaxScroll = 10000;
constexpr std::uint32_t kMaxButton = 4;
constexpr std::size_t kMaxKeys = 8;
constexpr std::uint16_t kMaxKeyCode = 127;
// If no chunk falls below 19 units, the longest text needs 1725 chunks and so 3450 events, which
// stays within the indexes 0 to 4095 that deskCursorAuthorize accepts.
constexpr std::size_t kMaxTextUnits = 32768;
constexpr std::size_t kTextChunkUnits = 20;

// Keeps human input flowing while the private source posts: mouse, keyboard and system-defined.
constexpr std::uint32_t kPermitAllLocalEvents = platform::localEvents::permitMouse |
                                                platform::localEvents::permitKeyboard |
                                                platform::localEvents::permitSystemDefined;

// The only keys accepted as modifiers, each with the flag it sets.
constexpr std::array<PointerKey, 4> kModifierKeys{{
    {55, platform::modifier::command},
    {56, platform::modifier::shift},
    {58, platform::modifier::option},
    {59, platform::modifier::control},
}};

// A key may set no flag or exactly one. Shift and command combined in one flag value are refused
// and need two keys instead.
bool flagAllowed(std::uint64_t flag) {
  return flag == 0 || flag == platform::modifier::shift || flag == platform::modifier::control ||
         flag == platform::modifier::option || flag == platform::modifier::command;
}

bool distinctCodes(const std::vector<PointerKey>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i].code == keys[j].code) return false;
    }
  }
  return true;
}

[[noreturn]] void fail(const char* message) { throw PointerFailure(message); }

class PlanBuilder {
public:
  PlanBuilder(const PointerAction& action, const PointerRect& viewport, const EventSourceFactory& createSource)
      : action_(action), viewport_(viewport) {
    plan_.source = createSource();
    if (!plan_.source) fail("Native event source unavailable.");
  }

  PointerPlan build() {
    preserveHumanInput();
    const std::vector<PointerKey> modifiers = checkedModifiers();
    // The modifiers are pressed before type and keypress get to refuse them. Nothing has been
    // posted yet, so the exception just discards these events.
    for (const PointerKey& key : modifiers) pressKey(key);
    const std::string& type = action_.type;
    bool pointerAction = true;
    if (type == "move") {
      move(targetPoint());
    } else if (type == "click") {
      click();
    } else if (type == "drag") {
      drag();
    } else if (type == "scroll") {
      scroll();
    } else if (type == "type") {
      typeText(modifiers);
      pointerAction = false;
    } else if (type == "keypress") {
      pressKeys(modifiers);
      pointerAction = false;
    } else {
      fail("Unknown Office physical input.");
    }
    if (pointerAction) {
      for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) releaseKey(*it);
    }
    if (plan_.events.empty() || plan_.events.size() > kMaxPlanEvents) fail(kInvalid);
    return std::move(plan_);
  }

private:
  void preserveHumanInput() {
    auto& source = *plan_.source;
    source.setLocalEventsSuppressionInterval(0);
    source.setLocalEventsFilter(kPermitAllLocalEvents, platform::localEvents::suppressionInterval);
    source.setLocalEventsFilter(kPermitAllLocalEvents, platform::localEvents::remoteMouseDrag);
    // The settings are read back because a plan whose source would hold up the user's own input
    // must not be used. Extra filter bits are accepted, but the three permitted kinds must all be
    // present.
    bool preserved =
        source.localEventsSuppressionInterval() == 0 &&
        (source.localEventsFilter(platform::localEvents::suppressionInterval) & kPermitAllLocalEvents) ==
            kPermitAllLocalEvents &&
        (source.localEventsFilter(platform::localEvents::remoteMouseDrag) & kPermitAllLocalEvents) ==
            kPermitAllLocalEvents;
    if (!preserved) fail("Native source could not preserve human input.");
  }

  std::vector<PointerKey> checkedModifiers() const {
    if (!action_.modifiers) return {};
    const auto& modifiers = *action_.modifiers;
    if (modifiers.size() > kMaxModifiers || !distinctCodes(modifiers)) fail(kInvalid);
    for (const PointerKey& key : modifiers) {
      // The whole key record must match the table: code 56 with the command flag is refused
      // although both values occur in it.
      if (std::find(kModifierKeys.begin(), kModifierKeys.end(), key) == kModifierKeys.end()) fail(kInvalid);
    }
    return modifiers;
  }

  PointerPoint targetPoint() const {
    if (!action_.x || !action_.y) fail("Missing Office input coordinates.");
    PointerPoint p{*action_.x, *action_.y};
    if (!insideViewport(p)) fail(kInvalid);
    return p;
  }

  // The far edges are outside: in a viewport with x 0 and width 100, a point at x 0 passes and one
  // at x 100 fails.
  bool insideViewport(PointerPoint p) const {
    return std::isfinite(p.x) && std::isfinite(p.y) && viewport_.contains(p);
  }

  // Keyboard events: a key with a flag goes as a flag change and moves the running mask.
  void pressKey(const PointerKey& key) { appendKey(key, true, kKeyPause); }
  void releaseKey(const PointerKey& key) { appendKey(key, false, kKeyPause); }

  // The mask changes before it is copied, so the press of a flag key already shows its flag and
  // the release no longer does. For a keypress of command (55) and code 8, the flags of the four
  // events run command, command, command, none.
  void appendKey(const PointerKey& key, bool down, double pause) {
    InputEvent event;
    if (!plan_.source->createKeyboardEvent(key.code, down, event)) fail("Native keyboard event unavailable.");
    if (key.flag != 0) {
      event.type = InputEventType::flagsChanged;
      mask_ = down ? (mask_ | key.flag) : (mask_ & ~key.flag);
    }
    event.flags = mask_;
    plan_.events.push_back({event, pause, std::nullopt, key, down});
  }

  // Pointer events carry the running mask and click state 1 unless told otherwise.
  InputEvent mouseEvent(InputEventType type, PointerPoint p, MouseButton button) {
    InputEvent event;
    if (!plan_.source->createMouseEvent(type, {p.x, p.y}, button, event)) fail("Native mouse event unavailable.");
    event.flags = mask_;
    event.clickState = 1;
    return event;
  }

  void appendPointer(InputEventType type, PointerPoint p, MouseButton button, std::optional<bool> down) {
    plan_.events.push_back({mouseEvent(type, p, button), kPointerPause, p, std::nullopt, down});
  }

  void move(PointerPoint p) { appendPointer(InputEventType::mouseMoved, p, MouseButton::left, std::nullopt); }

  // Moves first, then adds a press and a release per click. A double click gives five events, and
  // the click states of its four button events are 1, 1, 2, 2.
  void click() {
    if (!action_.button || !action_.count) fail("Incomplete Office click.");
    std::uint32_t button = *action_.button;
    std::int64_t count = *action_.count;
    if (button > kMaxButton || (count != 1 && count != 2)) fail(kInvalid);
    PointerPoint p = targetPoint();
    InputEventType press = InputEventType::otherMouseDown;
    InputEventType release = InputEventType::otherMouseUp;
    // Buttons 2 to 4 share the other-button events and are created as center; the button number
    // written below tells them apart.
    MouseButton native = MouseButton::center;
    if (button == 0) {
      press = InputEventType::leftMouseDown, release = InputEventType::leftMouseUp, native = MouseButton::left;
    } else if (button == 1) {
      press = InputEventType::rightMouseDown, release = InputEventType::rightMouseUp, native = MouseButton::right;
    }
    move(p);
    for (std::int64_t state = 1; state <= count; ++state) {
      for (bool down : {true, false}) {
        InputEvent event = mouseEvent(down ? press : release, p, native);
        event.clickState = state;
        event.buttonNumber = button;
        plan_.events.push_back({event, kPointerPause, p, std::nullopt, down});
      }
    }
  }

  // The path is checked as a whole before its first event is added. A path of N points gives N + 2
  // events: 128 points make one move, one press, 127 drags and one release, 130 in all.
  void drag() {
    if (!action_.path) fail("Missing Office drag path.");
    const auto& path = *action_.path;
    if (path.size() < kMinPathPoints || path.size() > kMaxPathPoints) fail(kInvalid);
    for (const PointerPoint& p : path) {
      if (!insideViewport(p)) fail(kInvalid);
    }
    move(path.front());
    appendPointer(InputEventType::leftMouseDown, path.front(), MouseButton::left, true);
    for (std::size_t i = 1; i < path.size(); ++i) {
      appendPointer(InputEventType::leftMouseDragged, path[i], MouseButton::left, std::nullopt);
    }
    appendPointer(InputEventType::leftMouseUp, path.back(), MouseButton::left, false);
  }

  void scroll() {
    PointerPoint p = targetPoint();
    if (!action_.scrollX || !action_.scrollY) fail("Missing Office scroll amount.");
    // In 64 bits: the absolute value of the lowest 32-bit value does not fit 32 bits.
    std::int64_t dx = *action_.scrollX;
    std::int64_t dy = *action_.scrollY;
    // The limit comes before the negation and narrowing below, so both values fit 32 bits. A
    // scrollY of 120 becomes -120 on the first wheel axis, and scrollX goes to the second.
    if (std::llabs(dx) > kMaxScroll || std::llabs(dy) > kMaxScroll) fail(kInvalid);
    move(p);
    InputEvent event;
    // A web page's positive vertical delta scrolls down; the native wheel counts the other way.
    if (!plan_.source->createScrollWheelEvent(platform::ScrollUnit::pixel, 2, static_cast<std::int32_t>(-dy),
                                              static_cast<std::int32_t>(-dx), 0, event)) {
      fail("Native scroll event unavailable.");
    }
    event.flags = mask_;
    // The scroll event is created without a position, so the point is written in here.
    event.location = {p.x, p.y};
    plan_.events.push_back({event, kScrollPause, p, std::nullopt, std::nullopt});
  }

  void typeText(const std::vector<PointerKey>& modifiers) {
    if (!action_.text) fail("Missing Office text.");
    if (action_.text->empty() || !modifiers.empty()) fail(kInvalid);
    auto units = utf16Units(*action_.text, kMaxTextUnits);
    if (!units) fail(kInvalid);
    std::u16string_view text = *units;
    // Reserves for 19 units per chunk instead of 20, which leaves room when chunks end one unit
    // early. For 40 units that is space for 6 events, where two full chunks need 4.
    plan_.events.reserve(plan_.events.size() + 2 * (text.size() / (kTextChunkUnits - 1) + 1));
    for (std::size_t start = 0; start < text.size();) {
      // The next chunk starts where this one ends, so the loop relies on chunkEnd returning a
      // position after start.
      std::size_t end = chunkEnd(text, start, kTextChunkUnits);
      std::u16string_view chunk = text.substr(start, end - start);
      appendText(chunk, true);
      appendText(chunk, false);
      start = end;
    }
  }

  // The characters travel in the Unicode string, and key code 0 is only a filler. Recording it as
  // the key still lets authorize note the press and its release.
  void appendText(std::u16string_view chunk, bool down) {
    InputEvent event;
    if (!plan_.source->createKeyboardEvent(0, down, event)) fail("Native text event unavailable.");
    platform::setUnicodeString(event, chunk);
    event.flags = 0;
    plan_.events.push_back({event, kTextPause, std::nullopt, PointerKey{0, 0}, down});
  }

  // All keys go down in the given order and come up in reverse, so a flag key must come before the
  // keys it should apply to. Modifiers are refused here because flag keys belong in the key list
  // itself.
  void pressKeys(const std::vector<PointerKey>& modifiers) {
    if (!action_.keys) fail("Missing Office keys.");
    const auto& keys = *action_.keys;
    if (keys.empty() || keys.size() > kMaxKeys || !distinctCodes(keys) || !modifiers.empty()) fail(kInvalid);
    for (const PointerKey& key : keys) {
      if (key.code > kMaxKeyCode || !flagAllowed(key.flag)) fail(kInvalid);
    }
    for (const PointerKey& key : keys) pressKey(key);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) releaseKey(*it);
  }

  // These are references, not copies: the action and the viewport must outlive the builder, which
  // holds in pointerEvents because it creates and uses the builder within one expression.
  const PointerAction& action_;
  const PointerRect& viewport_;
  PointerPlan plan_;
  std::uint64_t mask_ = 0;
};

}  // namespace

PointerPlan pointerEvents(const PointerAction& action, const PointerRect& viewport) {
  return pointerEvents(action, viewport, platform::createPrivateEventSource);
}

PointerPlan pointerEvents(const PointerAction& action, const PointerRect& viewport,
                          const EventSourceFactory& createSource) {
  return PlanBuilder(action, viewport, createSource).build();
}

}  // namespace corvio::desk
