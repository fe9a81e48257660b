// Linux substitute of the event factory: sources and events are plain records. Posting them is
// the simulated desktop's business; here they are only created and stamped as the platform does.
#include "platform/input_events.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace corvio::platform {
namespace {

// Private state identifiers stay clear of the fixed states (combined 0, HID system 1).
std::int32_t nextPrivateStateId() {
  // The first source gets 256, the next 257. Relaxed ordering is enough because callers need
  // distinct numbers only, not ordering with other memory.
  static std::atomic<std::int32_t> next{0x100};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Builds events in two steps: stamped() supplies a fresh record with type and origin, then each
// create method fills in the fields of its own kind. The suppression interval and filters are only
// stored and read back; they do not affect the events created here.
class SubstituteEventSource final : public InputEventSource {
public:
  std::int32_t stateId() const override { return stateId_; }

  void setLocalEventsSuppressionInterval(double seconds) override { suppressionInterval_ = seconds; }
  double localEventsSuppressionInterval() const override { return suppressionInterval_; }
  // The state indexes a two-entry table, so only 0 and 1 are kept. A larger state is ignored here
  // and reads back as 0.
  void setLocalEventsFilter(std::uint32_t filter, std::uint32_t state) override {
    if (state < filters_.size()) filters_[state] = filter;
  }
  std::uint32_t localEventsFilter(std::uint32_t state) const override {
    return state < filters_.size() ? filters_[state] : 0;
  }

  // The caller's event is replaced whole, so anything set on it beforehand is lost. A press or
  // release gets click state 1 and other types 0, while the button number is stored for every
  // type.
  bool createMouseEvent(InputEventType type, NativePoint location, MouseButton button, InputEvent& event) override {
    event = stamped(type);
    event.location = location;
    event.buttonNumber = static_cast<std::int64_t>(button);
    event.clickState = isButtonEvent(type) ? 1 : 0;
    return true;
  }

  bool createKeyboardEvent(std::uint16_t keyCode, bool keyDown, InputEvent& event) override {
    event = stamped(keyDown ? InputEventType::keyDown : InputEventType::keyUp);
    event.keyCode = keyCode;
    return true;
  }

  // Deltas beyond wheelCount are dropped: a count of 2 with wheels 5, -3 and 7 stores 5, -3 and 0.
  // The unit is not recorded, so line and pixel amounts look alike in the event.
  bool createScrollWheelEvent(ScrollUnit, std::uint32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                              std::int32_t wheel3, InputEvent& event) override {
    event = stamped(InputEventType::scrollWheel);
    event.scrollDeltaAxis1 = wheelCount >= 1 ? wheel1 : 0;
    event.scrollDeltaAxis2 = wheelCount >= 2 ? wheel2 : 0;
    event.scrollDeltaAxis3 = wheelCount >= 3 ? wheel3 : 0;
    return true;
  }

private:
  static bool isButtonEvent(InputEventType type) {
    switch (type) {
      case InputEventType::leftMouseDown:
      case InputEventType::leftMouseUp:
      case InputEventType::rightMouseDown:
      case InputEventType::rightMouseUp:
      case InputEventType::otherMouseDown:
      case InputEventType::otherMouseUp:
        return true;
      default:
        return false;
    }
  }

  // Starting from a new InputEvent leaves the fields that a create method doesn't set at their
  // defaults.
  InputEvent stamped(InputEventType type) const {
    InputEvent event;
    event.type = type;
    event.sourceProcessId = processId_;
    event.sourceStateId = stateId_;
    return event;
  }

  // Taken once per object, so all events from one source carry the same state identifier and those
  // from different sources can be told apart.
  std::int32_t stateId_ = nextPrivateStateId();
  std::int64_t processId_ = getpid();
  double suppressionInterval_ = 0.25;  // the platform's default until set
  std::array<std::uint32_t, 2> filters_{0, 0};
};

}  // namespace

// An unknown number gives 0, which a caller can't tell from a stored 0. A field added here needs
// its case in setIntegerField too.
std::int64_t integerField(const InputEvent& event, std::uint32_t number) {
  switch (number) {
    case field::clickState: return event.clickState;
    case field::buttonNumber: return event.buttonNumber;
    case field::keyCode: return event.keyCode;
    case field::scrollDeltaAxis1: return event.scrollDeltaAxis1;
    case field::scrollDeltaAxis2: return event.scrollDeltaAxis2;
    case field::scrollDeltaAxis3: return event.scrollDeltaAxis3;
    case field::sourceProcessId: return event.sourceProcessId;
    case field::userData: return event.userData;
    case field::sourceStateId: return event.sourceStateId;
    default: return 0;
  }
}

// Unknown numbers leave the event unchanged. The source process and state can be overwritten here,
// replacing what stamped() put in.
void setIntegerField(InputEvent& event, std::uint32_t number, std::int64_t value) {
  switch (number) {
    case field::clickState: event.clickState = value; break;
    case field::buttonNumber: event.buttonNumber = value; break;
    case field::keyCode: event.keyCode = value; break;
    case field::scrollDeltaAxis1: event.scrollDeltaAxis1 = value; break;
    case field::scrollDeltaAxis2: event.scrollDeltaAxis2 = value; break;
    case field::scrollDeltaAxis3: event.scrollDeltaAxis3 = value; break;
    case field::sourceProcessId: event.sourceProcessId = value; break;
    case field::userData: event.userData = value; break;
    case field::sourceStateId: event.sourceStateId = value; break;
    default: break;
  }
}

void setUnicodeString(InputEvent& event, std::u16string_view units) {
  // The limit counts UTF-16 units, not characters; longer text is cut without notice.
  std::size_t count = std::min(units.size(), maxUnicodeLength);
  auto end = std::copy_n(units.begin(), count, event.unicode.begin());
  // Clears what an earlier, longer string left behind: setting "x" after "abc" turns the old b and
  // c into zeros.
  std::fill(end, event.unicode.end(), u'\0');
  event.unicodeLength = static_cast<std::uint8_t>(count);
}

// The caller owns the source. Events hold copies of its identifiers, not a pointer to it, so they
// stay usable after it is destroyed.
std::unique_ptr<InputEventSource> createPrivateEventSource() { return std::make_unique<SubstituteEventSource>(); }

}  // namespace corvio::platform
