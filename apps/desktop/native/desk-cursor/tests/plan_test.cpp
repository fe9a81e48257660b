/*
 * Checks how pointerEvents turns a decoded action and a viewport into a list of native events,
 * without posting them. The main cases are tables: JSON text goes through action(), pointerEvents
 * builds the plan, and seen() flattens it into Step values that are compared with hand-built ones.
 * The refusal tables start the same way but expect a PointerFailure with a given message, which
 * also fixes which check wins when an input is wrong in two ways. FailingSource wraps a real
 * private source and makes chosen native calls fail, and the last test looks at the source that a
 * plan carries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/pointer_request.h"
#include "request_fixture.h"

namespace corvio::desk {
namespace {

using platform::InputEvent;
using platform::InputEventType;
using T = InputEventType;

// Covers x from 100 up to but not including 900, and y from 120 up to but not including 720. The
// cases below plan (100,120) and (899,719) and refuse x 900 and y 720.
constexpr PointerRect kViewport{100, 120, 800, 600};
// The JSON cases spell these masks in decimal, as JSON has no hex numbers: 131072, 262144, 524288
// and 1048576, in this order.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;

// The action member of a request whose action is the given JSON text, decoded as begin decodes it.
PointerAction action(const std::string& actionJson) {
  // Only the action is swapped, so the rest of the request stays as the fixture made it and cannot
  // differ between cases.
  json::Value doc = testing::requestJson();
  doc["action"] = json::read(actionJson);
  auto request = decodePointerRequest(json::write(doc));
  // A fixture that does not decode must not pass for a refusal. The tests catch PointerFailure, so
  // this error escapes them and fails the test with the offending text. It also means that a
  // refused case got through decoding and was turned down by pointerEvents.
  if (!request) throw std::runtime_error("fixture action does not decode: " + actionJson);
  return request->action;
}

// What a test expects of one planned event: the native fields the builder sets and its bookkeeping.
struct Step {
  InputEventType type;
  double pause;
  std::optional<PointerPoint> point;
  std::optional<PointerKey> key;
  std::optional<bool> down;
  std::uint64_t flags = 0;
  std::int64_t clickState = 0;
  std::int64_t button = 0;
  std::int64_t keyCode = 0;
  std::u16string text;
  std::int64_t wheel1 = 0;
  std::int64_t wheel2 = 0;
  platform::NativePoint location;
  // Compares every member, the doubles exactly. The pauses written in the helpers below must
  // therefore equal the builder's values, not just come close.
  friend bool operator==(const Step&, const Step&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Step.
// Hex output is sticky on a stream, hence the switch back to decimal after each mask.
void PrintTo(const Step& s, std::ostream* os) {
  *os << "{type " << static_cast<int>(s.type) << " pause " << s.pause;
  if (s.point) *os << " point (" << s.point->x << "," << s.point->y << ")";
  if (s.key) *os << " key (" << s.key->code << ",0x" << std::hex << s.key->flag << std::dec << ")";
  if (s.down) *os << " down " << *s.down;
  *os << " flags 0x" << std::hex << s.flags << std::dec << " click " << s.clickState << " button " << s.button
      << " code " << s.keyCode << " text " << s.text.size() << " units wheel " << s.wheel1 << "," << s.wheel2
      << " at (" << s.location.x << "," << s.location.y << ")}";
}

// The braces follow the member order of Step, so a new or moved member has to change here too. The
// source state id and user data are left out: the id belongs to the plan's own source and cannot
// be written into a table, so the Plans test checks both separately.
Step seen(const PointerEvent& e) {
  const InputEvent& n = e.event;
  return {n.type, e.pause, e.point, e.key, e.down, n.flags, n.clickState, n.buttonNumber, n.keyCode,
          std::u16string(n.unicodeString()), n.scrollDeltaAxis1, n.scrollDeltaAxis2, n.location};
}

std::vector<Step> seen(const PointerPlan& plan) {
  std::vector<Step> steps;
  for (const PointerEvent& e : plan.events) steps.push_back(seen(e));
  return steps;
}

// Pointer events: located at their point, click state 1 unless a click sets it.
Step pointer(T type, PointerPoint p, std::uint64_t flags, std::optional<bool> down = std::nullopt,
             std::int64_t clickState = 1, std::int64_t button = 0) {
  // The point is expected twice, in the plan's bookkeeping and as the native location, so a
  // builder that sets only one of them fails. Moves and drags carry click state 1 as well.
  return {type, 0.025, p, std::nullopt, down, flags, clickState, button, 0, {}, 0, 0, {p.x, p.y}};
}
Step moveTo(PointerPoint p, std::uint64_t flags = 0) { return pointer(T::mouseMoved, p, flags); }

// Modifier and key events: flag changes for keys with a flag, ordinary key events otherwise.
Step key(std::uint16_t code, std::uint64_t flag, bool down, std::uint64_t flags) {
  // A flagged key has the same type for press and release, so only down tells them apart. The
  // flags argument is the mask after the change: a press already includes its own flag and a
  // release no longer does.
  T type = flag != 0 ? T::flagsChanged : (down ? T::keyDown : T::keyUp);
  return {type, 0.012, std::nullopt, PointerKey{code, flag}, down, flags, 0, 0, code, {}, 0, 0, {}};
}

Step text(std::u16string units, bool down) {
  // The characters travel in the units while the key code stays 0, whatever is typed. The release
  // is expected to repeat the units of its press.
  return {down ? T::keyDown : T::keyUp, 0.01, std::nullopt, PointerKey{0, 0}, down, 0, 0, 0, 0, std::move(units), 0, 0, {}};
}

// Takes the native amounts, not those of the request. The builder negates and reorders them, so
// callers pass -scrollY first and -scrollX second.
Step wheel(PointerPoint p, std::int64_t wheel1, std::int64_t wheel2, std::uint64_t flags) {
  return {T::scrollWheel, 0.03, p, std::nullopt, std::nullopt, flags, 0, 0, 0, {}, wheel1, wheel2, {p.x, p.y}};
}

struct PlanCase {
  const char* name;
  std::string action;
  std::vector<Step> expected;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, ListEveryEventInPostingOrder) {
  PointerPlan plan = pointerEvents(action(GetParam().action), kViewport);
  // Fatal on failure, because the loop below dereferences the source.
  ASSERT_TRUE(plan.source);
  EXPECT_EQ(seen(plan), GetParam().expected);
  for (const PointerEvent& e : plan.events) {
    // Ties each event to the source that the plan itself holds, which a comparison of steps alone
    // would not notice.
    EXPECT_EQ(e.event.sourceStateId, plan.source->stateId());
    EXPECT_EQ(e.event.userData, 0);  // stamped only when posted
  }
}

// The fraction in x would expose any rounding to whole pixels on the way to the native event.
const PointerPoint p{200.5, 300};

// Modifiers are pressed in the listed order before the action and released in reverse after it,
// with the mask built up and taken down on the way. For shift and command the masks run 0x20000,
// 0x120000, 0x120000 on the move, then 0x20000 and 0. Missing, null and empty modifiers all give
// the bare move.
INSTANTIATE_TEST_SUITE_P(Move, Plans, ::testing::Values(
  PlanCase{"plain", R"({"type":"move","x":200.5,"y":300})", {moveTo(p)}},
  PlanCase{"at the viewport origin", R"({"type":"move","x":100,"y":120})", {moveTo({100, 120})}},
  PlanCase{"modifiers null", R"({"type":"move","x":200.5,"y":300,"modifiers":null})", {moveTo(p)}},
  PlanCase{"modifiers empty", R"({"type":"move","x":200.5,"y":300,"modifiers":[]})", {moveTo(p)}},
  PlanCase{"shift and command",
           R"({"type":"move","x":200.5,"y":300,"modifiers":[{"code":56,"flag":131072},{"code":55,"flag":1048576}]})",
           {key(56, kShift, true, kShift), key(55, kCommand, true, kShift | kCommand), moveTo(p, kShift | kCommand),
            key(55, kCommand, false, kShift), key(56, kShift, false, 0)}},
  PlanCase{"all four modifiers",
           R"({"type":"move","x":200.5,"y":300,"modifiers":[{"code":59,"flag":262144},{"code":58,"flag":524288},
              {"code":55,"flag":1048576},{"code":56,"flag":131072}]})",
           {key(59, kControl, true, kControl), key(58, kOption, true, kControl | kOption),
            key(55, kCommand, true, kControl | kOption | kCommand),
            key(56, kShift, true, kControl | kOption | kCommand | kShift),
            moveTo(p, kControl | kOption | kCommand | kShift),
            key(56, kShift, false, kControl | kOption | kCommand), key(55, kCommand, false, kControl | kOption),
            key(58, kOption, false, kControl), key(59, kControl, false, 0)}}));

// One move comes first, however many clicks follow. The click state counts the clicks, not the
// events: a double click gives 1, 1, 2, 2 over its two press and release pairs. Buttons 3 and 4
// share the "other" types, so only the button number separates them.
INSTANTIATE_TEST_SUITE_P(Click, Plans, ::testing::Values(
  PlanCase{"single left", R"({"type":"click","x":200.5,"y":300,"button":0,"count":1})",
           {moveTo(p), pointer(T::leftMouseDown, p, 0, true, 1, 0), pointer(T::leftMouseUp, p, 0, false, 1, 0)}},
  PlanCase{"double right", R"({"type":"click","x":200.5,"y":300,"button":1,"count":2})",
           {moveTo(p), pointer(T::rightMouseDown, p, 0, true, 1, 1), pointer(T::rightMouseUp, p, 0, false, 1, 1),
            pointer(T::rightMouseDown, p, 0, true, 2, 1), pointer(T::rightMouseUp, p, 0, false, 2, 1)}},
  PlanCase{"other button 3", R"({"type":"click","x":200.5,"y":300,"button":3,"count":1})",
           {moveTo(p), pointer(T::otherMouseDown, p, 0, true, 1, 3), pointer(T::otherMouseUp, p, 0, false, 1, 3)}},
  PlanCase{"other button 4 as floats", R"({"type":"click","x":200.5,"y":300,"button":4.0,"count":1.0})",
           {moveTo(p), pointer(T::otherMouseDown, p, 0, true, 1, 4), pointer(T::otherMouseUp, p, 0, false, 1, 4)}},
  PlanCase{"command click", R"({"type":"click","x":200.5,"y":300,"button":0,"count":1,
              "modifiers":[{"code":55,"flag":1048576}]})",
           {key(55, kCommand, true, kCommand), moveTo(p, kCommand), pointer(T::leftMouseDown, p, kCommand, true, 1, 0),
            pointer(T::leftMouseUp, p, kCommand, false, 1, 0), key(55, kCommand, false, 0)}}));

// The first point gets the move and the press, each later point gets one dragged event, and the
// release repeats the last point. A repeated point is kept, not merged: the four-point case starts
// with (110,130) twice and still yields three dragged events.
INSTANTIATE_TEST_SUITE_P(Drag, Plans, ::testing::Values(
  PlanCase{"two points", R"({"type":"drag","path":[{"x":110,"y":130},{"x":500,"y":400}]})",
           {moveTo({110, 130}), pointer(T::leftMouseDown, {110, 130}, 0, true),
            pointer(T::leftMouseDragged, {500, 400}, 0), pointer(T::leftMouseUp, {500, 400}, 0, false)}},
  PlanCase{"four points as given", R"({"type":"drag","path":[{"x":110,"y":130},{"x":110,"y":130},{"x":300,"y":200},
              {"x":899,"y":719}]})",
           {moveTo({110, 130}), pointer(T::leftMouseDown, {110, 130}, 0, true),
            pointer(T::leftMouseDragged, {110, 130}, 0), pointer(T::leftMouseDragged, {300, 200}, 0),
            pointer(T::leftMouseDragged, {899, 719}, 0), pointer(T::leftMouseUp, {899, 719}, 0, false)}},
  PlanCase{"with option", R"({"type":"drag","path":[{"x":110,"y":130},{"x":500,"y":400}],
              "modifiers":[{"code":58,"flag":524288}]})",
           {key(58, kOption, true, kOption), moveTo({110, 130}, kOption),
            pointer(T::leftMouseDown, {110, 130}, kOption, true), pointer(T::leftMouseDragged, {500, 400}, kOption),
            pointer(T::leftMouseUp, {500, 400}, kOption, false), key(58, kOption, false, 0)}}));

// Both signs flip and the vertical amount goes first. With scrollX 15 and scrollY -3, axis 1 gets
// 3 and axis 2 gets -15. The bound of 10000 is itself allowed in either direction.
INSTANTIATE_TEST_SUITE_P(Scroll, Plans, ::testing::Values(
  PlanCase{"down", R"({"type":"scroll","x":200.5,"y":300,"scrollX":0,"scrollY":120})",
           {moveTo(p), wheel(p, -120, 0, 0)}},
  PlanCase{"both axes at the bound", R"({"type":"scroll","x":200.5,"y":300,"scrollX":-10000,"scrollY":10000})",
           {moveTo(p), wheel(p, -10000, 10000, 0)}},
  PlanCase{"with control", R"({"type":"scroll","x":200.5,"y":300,"scrollX":15,"scrollY":-3,
              "modifiers":[{"code":59,"flag":262144}]})",
           {key(59, kControl, true, kControl), moveTo(p, kControl), wheel(p, 3, -15, kControl),
            key(59, kControl, false, 0)}}));

// Text is cut into chunks of at most 20 UTF-16 units, each sent as a press and a release. A
// surrogate pair is never cut: after 19 digits the pair would straddle the limit, so that chunk
// ends at 19 units and the pair opens the next. After 18 digits the pair fills the chunk to
// exactly 20 and stays.
INSTANTIATE_TEST_SUITE_P(Type, Plans, ::testing::Values(
  PlanCase{"one character", R"({"type":"type","text":"a"})", {text(u"a", true), text(u"a", false)}},
  PlanCase{"45 ASCII characters in 20, 20, 5", R"({"type":"type","text":"abcdefghijklmnopqrstABCDEFGHIJKLMNOPQRST12345"})",
           {text(u"abcdefghijklmnopqrst", true), text(u"abcdefghijklmnopqrst", false),
            text(u"ABCDEFGHIJKLMNOPQRST", true), text(u"ABCDEFGHIJKLMNOPQRST", false),
            text(u"12345", true), text(u"12345", false)}},
  PlanCase{"pair across the 20th unit", R"({"type":"type","text":"0123456789012345678\ud83d\ude00z"})",
           {text(u"0123456789012345678", true), text(u"0123456789012345678", false),
            text(u"\U0001F600z", true), text(u"\U0001F600z", false)}},
  PlanCase{"pair ending exactly at the 20th unit", R"({"type":"type","text":"012345678901234567\ud83d\ude00z"})",
           {text(u"012345678901234567\U0001F600", true), text(u"012345678901234567\U0001F600", false),
            text(u"z", true), text(u"z", false)}},
  PlanCase{"empty modifiers allowed", R"({"type":"type","text":"\u00e9","modifiers":[]})",
           {text(u"\u00e9", true), text(u"\u00e9", false)}}));

// All keys go down in order and come up in reverse. The flag, not the code, decides the event
// type, so code 12 with the shift mask is a flag change. When two keys share a flag, the first
// release clears it and the second leaves it at 0; toggling the bit would instead drop it on the
// second press.
INSTANTIATE_TEST_SUITE_P(Keypress, Plans, ::testing::Values(
  PlanCase{"return", R"({"type":"keypress","keys":[{"code":36,"flag":0}]})",
           {key(36, 0, true, 0), key(36, 0, false, 0)}},
  PlanCase{"command a", R"({"type":"keypress","keys":[{"code":55,"flag":1048576},{"code":0,"flag":0}]})",
           {key(55, kCommand, true, kCommand), key(0, 0, true, kCommand), key(0, 0, false, kCommand),
            key(55, kCommand, false, 0)}},
  PlanCase{"a flag on any code is a flag change", R"({"type":"keypress","keys":[{"code":12,"flag":131072},
              {"code":13,"flag":262144},{"code":127,"flag":0}]})",
           {key(12, kShift, true, kShift), key(13, kControl, true, kShift | kControl),
            key(127, 0, true, kShift | kControl), key(127, 0, false, kShift | kControl),
            key(13, kControl, false, kShift), key(12, kShift, false, 0)}},
  PlanCase{"the same flag twice is cleared once", R"({"type":"keypress","keys":[{"code":56,"flag":131072},
              {"code":60,"flag":131072}]})",
           {key(56, kShift, true, kShift), key(60, kShift, true, kShift), key(60, kShift, false, 0),
            key(56, kShift, false, 0)}}));

// Shares the name Plans with the table tests without a clash, since those run under prefixed names
// such as Move/Plans.
TEST(Plans, EightKeysMakeSixteenEvents) {
  std::string keys;
  for (int code = 0; code < 8; ++code) keys += (code ? "," : "") + std::string(R"({"code":)") + std::to_string(code) + R"(,"flag":0})";
  PointerPlan plan = pointerEvents(action(R"({"type":"keypress","keys":[)" + keys + "]}"), kViewport);
  ASSERT_EQ(plan.events.size(), 16u);
  // Presses fill indexes 0 to 7 and releases 8 to 15, so the turning point shows key 7 twice and
  // key 0 comes last.
  EXPECT_EQ(plan.events[7].key->code, 7);
  EXPECT_EQ(plan.events[8].key->code, 7);
  EXPECT_EQ(plan.events[15].key->code, 0);
}

// The points run right from x 150 at y 200. Even 129 of them end at x 278, well inside the
// viewport, so the only thing wrong with that path is its length.
std::string path(int points) {
  std::string list;
  for (int i = 0; i < points; ++i) list += (i ? "," : "") + std::string(R"({"x":)") + std::to_string(150 + i) + R"(,"y":200})";
  return R"({"type":"drag","path":[)" + list + "]}";
}

TEST(Plans, DragOf128PointsPostsThePathAsGiven) {
  PointerPlan plan = pointerEvents(action(path(128)), kViewport);
  // One move, one press, 127 dragged events and one release make 130. Path point i is therefore
  // found at event i + 1, starting with point 1 at index 2.
  ASSERT_EQ(plan.events.size(), 130u);
  for (int i = 1; i < 128; ++i) EXPECT_EQ(plan.events[i + 1].point, (PointerPoint{150.0 + i, 200}));
}

struct FailureCase {
  const char* name;
  std::string action;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Refusals, NameTheCause) {
  // Decoded outside the try block, so that only the planning below can produce the expected
  // failure.
  PointerAction a = action(GetParam().action);
  try {
    pointerEvents(a, kViewport);
    // Reached only when nothing was thrown; without it a wrongly accepted action would pass the
    // test.
    ADD_FAILURE() << "planned";
  } catch (const PointerFailure& failure) {
    EXPECT_EQ(failure.message(), GetParam().message);
  }
}

constexpr const char* kInvalid = "Invalid Office physical input.";
// Must stay above the tables and kClick, which build strings from it: within one file such globals
// are initialized from top to bottom.
const std::string kShiftKey = R"({"code":56,"flag":131072})";

// As a modifier each key needs its own matching flag, and code 60 is refused here although a
// keypress accepts it. The modifiers are checked before the type: the unknown type "wiggle" gives
// the invalid message with a bad modifier and the unknown message with a good one.
INSTANTIATE_TEST_SUITE_P(Modifiers, Refusals, ::testing::Values(
  FailureCase{"five modifiers", R"({"type":"move","x":200,"y":300,"modifiers":[{"code":55,"flag":1048576},
     {"code":56,"flag":131072},{"code":58,"flag":524288},{"code":59,"flag":262144},{"code":55,"flag":1048576}]})", kInvalid},
  FailureCase{"repeated code", R"({"type":"move","x":200,"y":300,"modifiers":[)" + kShiftKey + "," + kShiftKey + "]}", kInvalid},
  FailureCase{"wrong flag for the key", R"({"type":"move","x":200,"y":300,"modifiers":[{"code":56,"flag":1048576}]})", kInvalid},
  FailureCase{"right shift is not accepted", R"({"type":"move","x":200,"y":300,"modifiers":[{"code":60,"flag":131072}]})", kInvalid},
  FailureCase{"no flag", R"({"type":"move","x":200,"y":300,"modifiers":[{"code":56,"flag":0}]})", kInvalid},
  FailureCase{"checked before the type", R"({"type":"wiggle","modifiers":[{"code":57,"flag":0}]})", kInvalid},
  FailureCase{"unknown type after valid modifiers", R"({"type":"wiggle","modifiers":[)" + kShiftKey + "]}",
              "Unknown Office physical input."},
  FailureCase{"type is case-sensitive", R"({"type":"Move","x":200,"y":300})", "Unknown Office physical input."}));

// An absent or null coordinate has its own message; one that is present but outside gets the
// general one. The left edge belongs to the viewport while the right and bottom edges do not, so
// 99.99, 900 and 720 all fail.
INSTANTIATE_TEST_SUITE_P(Points, Refusals, ::testing::Values(
  FailureCase{"move without y", R"({"type":"move","x":200})", "Missing Office input coordinates."},
  FailureCase{"move with null x", R"({"type":"move","x":null,"y":300})", "Missing Office input coordinates."},
  FailureCase{"far edge", R"({"type":"move","x":900,"y":300})", kInvalid},
  FailureCase{"bottom edge", R"({"type":"move","x":200,"y":720})", kInvalid},
  FailureCase{"left of the viewport", R"({"type":"move","x":99.99,"y":300})", kInvalid},
  FailureCase{"scroll without a point", R"({"type":"scroll","scrollX":0,"scrollY":1})", "Missing Office input coordinates."}));

// The presence of button and count is checked first, then that of the point: an action with a
// button but neither count nor point is reported as an incomplete click. A count of 1 or 2 is
// accepted, while 0, -1 and 3 are refused.
INSTANTIATE_TEST_SUITE_P(Clicks, Refusals, ::testing::Values(
  FailureCase{"no button", R"({"type":"click","x":200,"y":300,"count":1})", "Incomplete Office click."},
  FailureCase{"no count", R"({"type":"click","x":200,"y":300,"button":0})", "Incomplete Office click."},
  FailureCase{"button checked before the point", R"({"type":"click","button":0})", "Incomplete Office click."},
  FailureCase{"no point", R"({"type":"click","button":0,"count":1})", "Missing Office input coordinates."},
  FailureCase{"button 5", R"({"type":"click","x":200,"y":300,"button":5,"count":1})", kInvalid},
  FailureCase{"triple click", R"({"type":"click","x":200,"y":300,"button":0,"count":3})", kInvalid},
  FailureCase{"count 0", R"({"type":"click","x":200,"y":300,"button":0,"count":0})", kInvalid},
  FailureCase{"count -1", R"({"type":"click","x":200,"y":300,"button":0,"count":-1})", kInvalid},
  FailureCase{"outside", R"({"type":"click","x":20,"y":300,"button":0,"count":1})", kInvalid}));

// The x and y of an action do not stand in for a missing path. An empty path counts as present, so
// it gets the invalid message and not the missing one. From 2 to 128 points are accepted, and each
// must lie in the viewport.
INSTANTIATE_TEST_SUITE_P(Drags, Refusals, ::testing::Values(
  FailureCase{"no path", R"({"type":"drag","x":200,"y":300})", "Missing Office drag path."},
  FailureCase{"one point", R"({"type":"drag","path":[{"x":200,"y":300}]})", kInvalid},
  FailureCase{"empty path", R"({"type":"drag","path":[]})", kInvalid},
  FailureCase{"129 points", path(129), kInvalid},
  FailureCase{"a point outside", R"({"type":"drag","path":[{"x":200,"y":300},{"x":900,"y":300}]})", kInvalid}));

// The point is judged before the amounts, so x 2000 wins over the missing scroll values. The
// lowest 32-bit value has no positive counterpart in 32 bits, so a range check that first took its
// absolute value in that type would overflow.
INSTANTIATE_TEST_SUITE_P(Scrolls, Refusals, ::testing::Values(
  FailureCase{"no amounts", R"({"type":"scroll","x":200,"y":300})", "Missing Office scroll amount."},
  FailureCase{"no scrollX", R"({"type":"scroll","x":200,"y":300,"scrollY":5})", "Missing Office scroll amount."},
  FailureCase{"point checked first", R"({"type":"scroll","x":2000,"y":300})", kInvalid},
  FailureCase{"scrollX -10001", R"({"type":"scroll","x":200,"y":300,"scrollX":-10001,"scrollY":0})", kInvalid},
  FailureCase{"scrollY 10001", R"({"type":"scroll","x":200,"y":300,"scrollX":0,"scrollY":10001})", kInvalid},
  FailureCase{"lowest 32-bit value", R"({"type":"scroll","x":200,"y":300,"scrollX":0,"scrollY":-2147483648})", kInvalid}));

// Missing text is reported before a forbidden modifier, whereas empty text counts as present and
// is invalid. The limit is 32768 units, and the long case exceeds it by one.
INSTANTIATE_TEST_SUITE_P(Typing, Refusals, ::testing::Values(
  FailureCase{"no text", R"({"type":"type"})", "Missing Office text."},
  FailureCase{"missing text reported before a modifier", R"({"type":"type","modifiers":[)" + kShiftKey + "]}", "Missing Office text."},
  FailureCase{"empty text", R"({"type":"type","text":""})", kInvalid},
  FailureCase{"with a modifier", R"({"type":"type","text":"a","modifiers":[)" + kShiftKey + "]}", kInvalid},
  FailureCase{"32769 units", R"({"type":"type","text":")" + std::string(32769, 'x') + R"("})", kInvalid}));

// Codes must differ even when their flags do, and 127 is the highest. 1179648 is shift and command
// combined, while a key may carry one flag at most. 4295098368 is 2^32 + 131072: cut down to 32
// bits it would look like plain shift, so the check has to see the full value.
INSTANTIATE_TEST_SUITE_P(Keys, Refusals, ::testing::Values(
  FailureCase{"no keys", R"({"type":"keypress"})", "Missing Office keys."},
  FailureCase{"empty keys", R"({"type":"keypress","keys":[]})", kInvalid},
  FailureCase{"nine keys", R"({"type":"keypress","keys":[{"code":0,"flag":0},{"code":1,"flag":0},{"code":2,"flag":0},
     {"code":3,"flag":0},{"code":4,"flag":0},{"code":5,"flag":0},{"code":6,"flag":0},{"code":7,"flag":0},
     {"code":8,"flag":0}]})", kInvalid},
  FailureCase{"repeated code", R"({"type":"keypress","keys":[{"code":0,"flag":0},{"code":0,"flag":131072}]})", kInvalid},
  FailureCase{"code 128", R"({"type":"keypress","keys":[{"code":128,"flag":0}]})", kInvalid},
  FailureCase{"two flags in one", R"({"type":"keypress","keys":[{"code":0,"flag":1179648}]})", kInvalid},
  FailureCase{"caps lock flag", R"({"type":"keypress","keys":[{"code":57,"flag":65536}]})", kInvalid},
  FailureCase{"flag above 32 bits", R"({"type":"keypress","keys":[{"code":0,"flag":4295098368}]})", kInvalid},
  FailureCase{"with a modifier", R"({"type":"keypress","keys":[{"code":0,"flag":0}],"modifiers":[)" + kShiftKey + "]}",
              kInvalid}));

// JSON cannot carry them, but an action built in memory can.
TEST(Refusals, NonFinitePoints) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Every ordered comparison with NaN is false, so a test for being outside the edges would let it
  // through. The infinity above fails such a test anyway.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  PointerAction move;
  move.type = "move";
  move.x = inf;
  move.y = 300;
  PointerAction drag;
  drag.type = "drag";
  // The first point is valid, which puts the bad one where only a check of the whole path finds
  // it.
  drag.path = std::vector<PointerPoint>{{200, 300}, {nan, 300}};
  for (const PointerAction& a : {move, drag}) {
    try {
      pointerEvents(a, kViewport);
      ADD_FAILURE() << a.type << " planned";
    } catch (const PointerFailure& failure) {
      EXPECT_EQ(failure.message(), kInvalid);
    }
  }
}

// The longest text: every chunk stays whole-paired, and the plan stays within its bound.
TEST(TextPlans, LongestMixedTextSplitsIntoWholePairsWithinTheEventBound) {
  // "a" and a pair repeat every three units, so the 20th unit of many chunks is a high surrogate.
  std::string utf8;
  std::u16string units;
  // Adds 10922 groups of three units, 32766 in all; the loop below fills the last two with 'z' to
  // land exactly on the limit.
  while (units.size() + 3 <= 32768) {
    utf8 += "a\U0001F600";
    units += u"a\U0001F600";
  }
  while (units.size() < 32768) {
    utf8 += 'z';
    units += u'z';
  }
  PointerAction a;
  a.type = "type";
  a.text = utf8;
  PointerPlan plan = pointerEvents(a, kViewport);
  // Chunks alternate between 19 and 20 units here, as a pair gets pushed to the next chunk every
  // other time. 840 such rounds cover 32760 units and the last 8 make one more chunk: 1681 chunks
  // or 3362 events, more than plain ASCII of the same length needs.
  EXPECT_LE(plan.events.size(), kMaxPlanEvents);
  std::u16string typed;
  // Steps over a press and its release together, relying on the events coming in such pairs.
  for (std::size_t i = 0; i < plan.events.size(); i += 2) {
    std::u16string_view chunk = plan.events[i].event.unicodeString();
    ASSERT_FALSE(chunk.empty());
    ASSERT_LE(chunk.size(), 20u);
    // 0xD800 to 0xDBFF are the first halves of surrogate pairs. One at the end of a chunk would
    // have lost its second half to the next event.
    EXPECT_FALSE(chunk.back() >= 0xD800 && chunk.back() <= 0xDBFF) << "chunk " << i / 2;
    EXPECT_EQ(plan.events[i + 1].event.unicodeString(), chunk);
    typed += chunk;
  }
  // The joined chunks must give back the input, so no unit was dropped, doubled or moved by the
  // splitting.
  EXPECT_EQ(typed, units);
}

TEST(TextPlans, LongestAsciiTextMakes3278Events) {
  PointerAction a;
  a.type = "type";
  a.text = std::string(32768, 'q');
  // 32768 / 20 is 1638.4, so 1639 chunks with two events each.
  EXPECT_EQ(pointerEvents(a, kViewport).events.size(), 3278u);
}

// A source that fails where a test asks, to reach the builder's platform failures.
class FailingSource : public platform::InputEventSource {
public:
  // The first two faults falsify what is read back from the source, whatever succeedFirst says.
  // The last three make event creation fail once succeedFirst calls of that kind have succeeded.
  enum class Fault { none, interval, remoteDragFilter, mouse, keyboard, scroll };
  FailingSource(Fault fault, int succeedFirst) : fault_(fault), succeedFirst_(succeedFirst) {}

  std::int32_t stateId() const override { return real_->stateId(); }
  void setLocalEventsSuppressionInterval(double s) override { real_->setLocalEventsSuppressionInterval(s); }
  double localEventsSuppressionInterval() const override {
    // The setter still reaches the real source, so only a builder that reads the interval back can
    // notice this.
    return fault_ == Fault::interval ? 0.05 : real_->localEventsSuppressionInterval();
  }
  void setLocalEventsFilter(std::uint32_t f, std::uint32_t s) override { real_->setLocalEventsFilter(f, s); }
  std::uint32_t localEventsFilter(std::uint32_t s) const override {
    std::uint32_t f = real_->localEventsFilter(s);
    // Drops one bit for state 1 alone, turning the expected 7 into 3, so the builder has to check
    // each state and not just state 0.
    return fault_ == Fault::remoteDragFilter && s == 1 ? (f & ~4u) : f;
  }
  bool createMouseEvent(T type, platform::NativePoint p, platform::MouseButton b, InputEvent& e) override {
    return !failsNow(Fault::mouse) && real_->createMouseEvent(type, p, b, e);
  }
  bool createKeyboardEvent(std::uint16_t code, bool down, InputEvent& e) override {
    return !failsNow(Fault::keyboard) && real_->createKeyboardEvent(code, down, e);
  }
  bool createScrollWheelEvent(platform::ScrollUnit u, std::uint32_t n, std::int32_t a, std::int32_t b, std::int32_t c,
                              InputEvent& e) override {
    return !failsNow(Fault::scroll) && real_->createScrollWheelEvent(u, n, a, b, c, e);
  }

private:
  // The counter moves only for the chosen kind, as the comparison before it short-circuits. With
  // succeedFirst 4, calls 1 to 4 pass and the fifth and all later ones fail.
  bool failsNow(Fault kind) { return fault_ == kind && created_[static_cast<int>(kind)]++ >= succeedFirst_; }

  std::unique_ptr<platform::InputEventSource> real_ = platform::createPrivateEventSource();
  Fault fault_;
  int succeedFirst_;
  // One slot per Fault value, indexed by the enumerator; adding a fault means enlarging this
  // array.
  int created_[6] = {};
};

struct PlatformCase {
  const char* name;
  FailingSource::Fault fault;
  int succeedFirst;
  std::string action;
  const char* message;
};

void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.name; }

class PlatformRefusals : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformRefusals, NameTheMissingNativePiece) {
  const PlatformCase& c = GetParam();
  auto factory = [&c] { return std::make_unique<FailingSource>(c.fault, c.succeedFirst); };
  try {
    pointerEvents(action(c.action), kViewport, factory);
    ADD_FAILURE() << "planned";
  } catch (const PointerFailure& failure) {
    EXPECT_EQ(failure.message(), c.message);
  }
}

using F = FailingSource::Fault;
// Needs two keyboard events, shift down and up, around five mouse events: the move and two press
// and release pairs. The counts in the table below rely on this.
const std::string kClick = R"({"type":"click","x":200,"y":300,"button":0,"count":2,"modifiers":[)" + kShiftKey + "]}";

// The number says how many creations succeed first. Mouse 4 lets the move, a full click and the
// second press through and fails on the final release; keyboard 1 passes the shift press and fails
// on its release after the click. Fifty letters make chunks of 20, 20 and 10, so keyboard 3 fails
// on the second chunk's release. Text and key events come from the same native call yet have
// separate messages.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformRefusals, ::testing::Values(
  PlatformCase{"suppression interval", F::interval, 0, kClick, "Native source could not preserve human input."},
  PlatformCase{"remote drag filter", F::remoteDragFilter, 0, kClick, "Native source could not preserve human input."},
  PlatformCase{"modifier key event", F::keyboard, 0, kClick, "Native keyboard event unavailable."},
  PlatformCase{"modifier release after the click", F::keyboard, 1, kClick, "Native keyboard event unavailable."},
  PlatformCase{"the move", F::mouse, 0, kClick, "Native mouse event unavailable."},
  PlatformCase{"the second release", F::mouse, 4, kClick, "Native mouse event unavailable."},
  PlatformCase{"the scroll wheel", F::scroll, 0, R"({"type":"scroll","x":200,"y":300,"scrollX":1,"scrollY":1})",
               "Native scroll event unavailable."},
  PlatformCase{"a text chunk", F::keyboard, 3, R"({"type":"type","text":")" + std::string(50, 't') + R"("})",
               "Native text event unavailable."},
  PlatformCase{"a keypress key", F::keyboard, 1, R"({"type":"keypress","keys":[{"code":1,"flag":0}]})",
               "Native keyboard event unavailable."}));

TEST(PlatformRefusals, NoSourceMeansNoPlan) {
  try {
    // The nullptr becomes an empty source pointer, which must be refused before anything is
    // created from it.
    pointerEvents(action(R"({"type":"move","x":200,"y":300})"), kViewport, [] { return nullptr; });
    ADD_FAILURE() << "planned";
  } catch (const PointerFailure& failure) {
    EXPECT_EQ(failure.message(), "Native event source unavailable.");
  }
}

TEST(PlanSources, ArePrivateAndPreserveHumanInput) {
  PointerPlan plan = pointerEvents(action(R"({"type":"move","x":200,"y":300})"), kViewport);
  // These are the values that the faked interval and filter above spoil: no suppression interval,
  // and the full filter in both states.
  EXPECT_EQ(plan.source->localEventsSuppressionInterval(), 0);
  EXPECT_EQ(plan.source->localEventsFilter(0), 7u);
  EXPECT_EQ(plan.source->localEventsFilter(1), 7u);
  // Planning the same action again must give a source of its own, so two plans never share state.
  PointerPlan other = pointerEvents(action(R"({"type":"move","x":200,"y":300})"), kViewport);
  EXPECT_NE(plan.source->stateId(), other.source->stateId());
}

}  // namespace
}  // namespace corvio::desk
