/*
 * Tests readControlDescriptions() on its own, without views or windows. The parameterised suite
 * starts from one valid control, changes a single member and states whether the whole array is
 * still accepted, mostly right at a limit and just past it. The two plain tests cover what a
 * single member cannot show: the shape and size of the array, duplicate ids, and the decoded
 * values themselves.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CorvioCrewButtons/control_description.h"
#include "platform/json.h"

namespace corvio::crew {
namespace {

// A control that passes every rule, so a refusal in a case can only come from the member that case
// changed.
json::Value control(const std::string& id) {
  return {{"id", id},
          {"type", "button"},
          {"bounds", {{"x", 10}, {"y", 20}, {"width", 80}, {"height", 24}}},
          {"title", "Stop"},
          {"accessibilityLabel", "Stop the agent"},
          {"symbol", "stop.fill"},
          {"enabled", true},
          {"visible", true},
          {"focused", false},
          {"dark", false},
          {"prominent", false},
          {"cornerRadius", 8}};
}

// Writes the value to text first, so the real parser is part of what is tested.
bool accepted(const json::Value& array) { return readControlDescriptions(json::write(array)).has_value(); }

// One change to a valid control and the expected answer. The name becomes part of the test name,
// so it may hold only letters, digits and underscores.
struct MemberCase {
  const char* name;
  std::function<void(json::Value&)> change;
  bool accepted;
};

// GoogleTest finds this by its name and argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

class ControlMemberRules : public ::testing::TestWithParam<MemberCase> {};

// The changed control comes second, after a valid one, so a refusal shows that one bad element is
// enough to reject its good neighbour as well.
TEST_P(ControlMemberRules, DecideTheWholeSync) {
  json::Value element = control("stop");
  GetParam().change(element);
  json::Value array = json::Value::array({control("other"), element});
  EXPECT_EQ(accepted(array), GetParam().accepted);
}

void remove(json::Value& v, const char* key) { v.erase(key); }

// Builds text of a known byte length from a longer piece: 256 times a two-byte letter is 512
// bytes, exactly the title limit.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Limits are tested from both sides: width 65536 passes and 65536.5 does not. The x of 1e308 is
// still a finite number, so it gets through decoding and is refused by the range check. The
// capitalised type shows that names are case-sensitive, and the unknown member that extra data
// does no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlMemberRules,
    ::testing::Values(
        MemberCase{"width_at_limit", [](json::Value& v) { v["bounds"]["width"] = 65536; }, true},
        MemberCase{"width_over_limit", [](json::Value& v) { v["bounds"]["width"] = 65536.5; }, false},
        MemberCase{"width_negative", [](json::Value& v) { v["bounds"]["width"] = -1; }, false},
        MemberCase{"height_zero", [](json::Value& v) { v["bounds"]["height"] = 0; }, true},
        MemberCase{"height_over_limit", [](json::Value& v) { v["bounds"]["height"] = 65537; }, false},
        MemberCase{"x_at_negative_limit", [](json::Value& v) { v["bounds"]["x"] = -800000; }, true},
        MemberCase{"x_past_negative_limit", [](json::Value& v) { v["bounds"]["x"] = -800000.5; }, false},
        MemberCase{"y_past_limit", [](json::Value& v) { v["bounds"]["y"] = 800001; }, false},
        MemberCase{"x_huge", [](json::Value& v) { v["bounds"]["x"] = 1e308; }, false},
        MemberCase{"bounds_without_height", [](json::Value& v) { remove(v["bounds"], "height"); }, false},
        MemberCase{"bounds_x_as_text", [](json::Value& v) { v["bounds"]["x"] = "10"; }, false},
        MemberCase{"bounds_as_array", [](json::Value& v) { v["bounds"] = json::Value::array({1, 2, 3, 4}); }, false},
        MemberCase{"corner_radius_at_limit", [](json::Value& v) { v["cornerRadius"] = 2048; }, true},
        MemberCase{"corner_radius_over_limit", [](json::Value& v) { v["cornerRadius"] = 2048.1; }, false},
        MemberCase{"corner_radius_negative", [](json::Value& v) { v["cornerRadius"] = -0.5; }, false},
        MemberCase{"corner_radius_missing_on_button", [](json::Value& v) { remove(v, "cornerRadius"); }, false},
        MemberCase{"symbol_96_bytes", [](json::Value& v) { v["symbol"] = std::string(96, 's'); }, true},
        MemberCase{"symbol_97_bytes", [](json::Value& v) { v["symbol"] = std::string(97, 's'); }, false},
        MemberCase{"title_512_bytes_of_two_byte_letters", [](json::Value& v) { v["title"] = repeated("\xC3\xA9", 256); }, true},
        MemberCase{"title_513_bytes", [](json::Value& v) { v["title"] = std::string(513, 't'); }, false},
        MemberCase{"label_513_bytes", [](json::Value& v) { v["accessibilityLabel"] = std::string(513, 'l'); }, false},
        MemberCase{"empty_title", [](json::Value& v) { v["title"] = ""; }, true},
        MemberCase{"title_null", [](json::Value& v) { v["title"] = nullptr; }, false},
        MemberCase{"type_capitalised", [](json::Value& v) { v["type"] = "Button"; }, false},
        MemberCase{"type_link", [](json::Value& v) { v["type"] = "link"; }, false},
        MemberCase{"type_focus_ring", [](json::Value& v) { v["type"] = "focus-ring"; }, true},
        MemberCase{"enabled_as_number", [](json::Value& v) { v["enabled"] = 1; }, false},
        MemberCase{"focused_missing", [](json::Value& v) { remove(v, "focused"); }, false},
        MemberCase{"id_empty", [](json::Value& v) { v["id"] = ""; }, false},
        MemberCase{"id_128_bytes", [](json::Value& v) { v["id"] = std::string(128, 'i'); }, true},
        MemberCase{"id_129_bytes", [](json::Value& v) { v["id"] = std::string(129, 'i'); }, false},
        MemberCase{"id_with_zero_character", [](json::Value& v) { v["id"] = std::string("a\0b", 3); }, false},
        MemberCase{"id_as_number", [](json::Value& v) { v["id"] = 7; }, false},
        MemberCase{"unknown_member_ignored", [](json::Value& v) { v["colour"] = "red"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlDocument, CountsAndShapes) {
  json::Value many = json::Value::array();
  // Ids c0 to c63 fill the array to its limit of 64; the one added afterwards is the 65th and
  // turns the answer.
  for (int i = 0; i < 64; ++i) many.push_back(control("c" + std::to_string(i)));
  EXPECT_TRUE(accepted(many));
  many.push_back(control("c64"));
  EXPECT_FALSE(accepted(many));

  // An empty array is a valid sync: it asks for no controls.
  EXPECT_TRUE(accepted(json::Value::array()));
  EXPECT_FALSE(accepted(json::Value::array({control("same"), control("same")})));
  // The second element is not an object, which refuses the valid first one too.
  EXPECT_FALSE(accepted(json::Value::array({control("a"), 5})));
  // Well-formed JSON, but the root is an object and not an array.
  EXPECT_FALSE(readControlDescriptions("{\"id\":\"a\"}").has_value());
  // Broken or empty text must come back as a refusal, not as an exception.
  EXPECT_FALSE(readControlDescriptions("[").has_value());
  EXPECT_FALSE(readControlDescriptions("").has_value());
}

// Uses values that differ from the defaults of ControlDescription where it can, such as the
// focus-ring type and the negative fractional x, so a member left undecoded would show.
TEST(ControlDocument, DecodesEveryMember) {
  json::Value element = control("stop");
  element["type"] = "focus-ring";
  element["bounds"] = {{"x", -5.5}, {"y", 7}, {"width", 100}, {"height", 40}};
  element["prominent"] = true;
  element["dark"] = true;
  auto read = readControlDescriptions(json::write(json::Value::array({element})));
  ASSERT_TRUE(read.has_value());
  const ControlDescription& d = read->front();
  EXPECT_EQ(d.id, "stop");
  EXPECT_EQ(d.type, ControlType::focusRing);
  EXPECT_EQ(d.bounds.x, -5.5);
  EXPECT_EQ(d.bounds.height, 40);
  EXPECT_EQ(d.title, "Stop");
  EXPECT_EQ(d.accessibilityLabel, "Stop the agent");
  EXPECT_EQ(d.symbol, "stop.fill");
  // Four flags are true and only focused is false, so reading focused from another flag's key, or
  // the reverse, would fail here.
  EXPECT_TRUE(d.enabled && d.visible && d.dark && d.prominent);
  EXPECT_FALSE(d.focused);
  EXPECT_EQ(d.cornerRadius, 8);
}

}  // namespace
}  // namespace corvio::crew
