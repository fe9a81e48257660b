#pragma once
// Native input events and the private event sources that create them (the event-factory layer
// of the platform's event services).
//
// An event is plain data so that it can be copied into a plan, stamped, and handed to whatever
// posts it. Integer fields are also reachable by their native field numbers, since the guard and
// the lifecycle read and stamp them by number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/geometry.h"

namespace corvio::platform {

// Values of the native event-type enumeration.
enum class InputEventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
};

// Kinds that reach only the application (gestures), numbered with the event types above.
namespace gestureKind {
inline constexpr std::uint32_t rotate = 18;
inline constexpr std::uint32_t magnify = 30;
inline constexpr std::uint32_t swipe = 31;
inline constexpr std::uint32_t pressure = 34;
}  // namespace gestureKind

// The bit of a kind in an event mask (taps and monitors); kinds from 64 on have none.
constexpr std::uint64_t maskBit(std::uint32_t kind) { return kind < 64 ? std::uint64_t{1} << kind : 0; }
constexpr std::uint64_t maskBit(InputEventType type) { return maskBit(static_cast<std::uint32_t>(type)); }
constexpr bool inMask(std::uint64_t mask, std::uint32_t kind) { return (mask & maskBit(kind)) != 0; }

// Native integer field numbers.
namespace field {
inline constexpr std::uint32_t clickState = 1;
inline constexpr std::uint32_t buttonNumber = 3;
inline constexpr std::uint32_t keyCode = 9;
inline constexpr std::uint32_t scrollDeltaAxis1 = 11;
inline constexpr std::uint32_t scrollDeltaAxis2 = 12;
inline constexpr std::uint32_t scrollDeltaAxis3 = 13;
inline constexpr std::uint32_t sourceProcessId = 41;
inline constexpr std::uint32_t userData = 42;
inline constexpr std::uint32_t sourceStateId = 45;
}  // namespace field

// Native modifier flag bits.
namespace modifier {
inline constexpr std::uint64_t alphaShift = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;

// The flag a modifier key (by native key code, left and right) sets; 0 for other keys.
constexpr std::uint64_t ofKey(std::int64_t keyCode) {
  switch (keyCode) {
    case 55: case 54: return command;
    case 56: case 60: return shift;
    case 58: case 61: return option;
    case 59: case 62: return control;
    case 57: return alphaShift;
    default: return 0;
  }
}
}  // namespace modifier

// Native mouse button arguments of mouse-event creation.
enum class MouseButton : std::uint32_t { left = 0, right = 1, center = 2 };

// Units of scroll-wheel event creation.
enum class ScrollUnit : std::uint32_t { pixel = 0, line = 1 };

// Local-events filter bits and suppression states of an event source.
namespace localEvents {
inline constexpr std::uint32_t permitMouse = 1;
inline constexpr std::uint32_t permitKeyboard = 2;
inline constexpr std::uint32_t permitSystemDefined = 4;
inline constexpr std::uint32_t suppressionInterval = 0;
inline constexpr std::uint32_t remoteMouseDrag = 1;
}  // namespace localEvents

// The state identifier of the hardware (HID system) state.
inline constexpr std::int32_t hidSystemStateId = 1;

// The platform carries at most this many UTF-16 code units in one keyboard event.
inline constexpr std::size_t maxUnicodeLength = 20;

struct InputEvent {
  InputEventType type = InputEventType::null;
  NativePoint location;
  std::uint64_t flags = 0;
  std::int64_t keyCode = 0;
  std::array<char16_t, maxUnicodeLength> unicode{};
  std::uint8_t unicodeLength = 0;
  std::int64_t clickState = 0;
  std::int64_t buttonNumber = 0;
  std::int64_t scrollDeltaAxis1 = 0;
  std::int64_t scrollDeltaAxis2 = 0;
  std::int64_t scrollDeltaAxis3 = 0;
  std::int64_t userData = 0;
  std::int64_t sourceProcessId = 0;
  std::int64_t sourceStateId = 0;
  std::uint64_t timestamp = 0;  // monotonic clock, nanoseconds; set by whoever posts the event

  std::u16string_view unicodeString() const { return {unicode.data(), unicodeLength}; }
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// The integer field with that native number; 0 for a field the event does not carry.
std::int64_t integerField(const InputEvent& event, std::uint32_t number);
// Sets the integer field with that native number; fields the event does not carry are ignored.
void setIntegerField(InputEvent& event, std::uint32_t number, std::int64_t value);
// The text a keyboard event types; like the platform, keeps at most maxUnicodeLength units.
void setUnicodeString(InputEvent& event, std::u16string_view units);

// A private event source: its own key and button state, so that what it presses can be told apart
// from the hardware's and dropped with it. Events it creates carry this process's identifier and
// the source's state identifier. Releasing the source drops its state.
class InputEventSource {
public:
  virtual ~InputEventSource() = default;

  virtual std::int32_t stateId() const = 0;

  virtual void setLocalEventsSuppressionInterval(double seconds) = 0;
  virtual double localEventsSuppressionInterval() const = 0;
  virtual void setLocalEventsFilter(std::uint32_t filter, std::uint32_t suppressionState) = 0;
  virtual std::uint32_t localEventsFilter(std::uint32_t suppressionState) const = 0;

  // Each returns false, leaving event untouched, when the platform cannot create the event.
  virtual bool createMouseEvent(InputEventType type, NativePoint location, MouseButton button, InputEvent& event) = 0;
  virtual bool createKeyboardEvent(std::uint16_t keyCode, bool keyDown, InputEvent& event) = 0;
  virtual bool createScrollWheelEvent(ScrollUnit unit, std::uint32_t wheelCount, std::int32_t wheel1,
                                      std::int32_t wheel2, std::int32_t wheel3, InputEvent& event) = 0;
};

// A new source with a private state, or nullptr when the platform cannot create one.
std::unique_ptr<InputEventSource> createPrivateEventSource();

}  // namespace corvio::platform
