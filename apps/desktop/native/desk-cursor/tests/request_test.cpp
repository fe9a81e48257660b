/*
 * Checks how a pointer request gets from JSON text to acceptance, in two stages. Decoding looks at
 * shape, types and integer ranges and gives no request when one of them is wrong; admission then
 * judges the id, tag and viewport of a request that did decode. Tests that edit a request take a
 * fresh requestJson(), change it, write it with text() and decode the result, while others spell
 * the JSON by hand where the exact characters matter. The parameterised suites keep their inputs
 * in tables, so another case is one more row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desk-cursor/pointer_request.h"
#include "request_fixture.h"

namespace corvio::desk {
namespace {

using json::Value;
using testing::requestJson;
using testing::text;

TEST(PointerRequestDecoding, ReadsEveryMember) {
  Value doc = requestJson();
  // Replaces the whole action, so nothing of the default click remains. Members of different kinds
  // of action sit together here because decoding does not match them against the type.
  doc["action"] = {{"type", "drag"},
                   {"path", {{{"x", 1}, {"y", 2}}, {{"x", 3.5}, {"y", 4}}}},
                   {"modifiers", {{{"code", 56}, {"flag", 0x20000}}}},
                   {"keys", {{{"code", 0}, {"flag", 0}}}},
                   {"scrollX", -5},
                   {"scrollY", 120},
                   {"text", "h\u00e9"},
                   {"x", 10},
                   {"y", -3.25},
                   {"button", 2},
                   {"count", 2}};
  auto request = decodePointerRequest(text(doc));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "op-1");
  EXPECT_EQ(request->tag, "1000");
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside would split the macro's arguments.
  EXPECT_EQ(request->viewport, (PointerRect{100, 120, 800, 600}));
  const PointerGeometry& g = request->expected;
  EXPECT_EQ(g.windowNumber, 42);
  EXPECT_EQ(g.contentBounds, (PointerRect{100, 120, 800, 600}));
  EXPECT_EQ(g.windowBounds, (PointerRect{100, 92, 800, 628}));
  EXPECT_EQ(g.display, (PointerDisplay{1, 2.0, {0, 0, 1440, 900}}));
  EXPECT_TRUE(g.foreground && g.keyWindow && g.visible && g.accessibility && g.listening && g.monitorActive);
  EXPECT_EQ(g.humanEpoch, 7u);
  const PointerAction& a = request->action;
  EXPECT_EQ(a.type, "drag");
  EXPECT_EQ(a.path, (std::vector<PointerPoint>{{1, 2}, {3.5, 4}}));
  EXPECT_EQ(a.modifiers, (std::vector<PointerKey>{{56, 0x20000}}));
  EXPECT_EQ(a.keys, (std::vector<PointerKey>{{0, 0}}));
  EXPECT_EQ(a.scrollX, -5);
  EXPECT_EQ(a.scrollY, 120);
  EXPECT_EQ(a.text, "h\u00e9");
  EXPECT_EQ(a.x, 10.0);
  EXPECT_EQ(a.y, -3.25);
  EXPECT_EQ(a.button, 2u);
  EXPECT_EQ(a.count, 2);
}

TEST(PointerRequestDecoding, IgnoresUnknownKeysAndTreatsNullActionMembersAsAbsent) {
  Value doc = requestJson();
  // Unknown keys are tried at the top level, in the geometry and in a rectangle, since each of
  // these objects has to tolerate them.
  doc["extra"] = {{"anything", true}};
  doc["expected"]["future"] = "x";
  doc["viewport"]["depth"] = 3;
  // Null counts as absent for these optional members, whereas a null type or id refuses the
  // request. Keys match by exact case: if "Text" were taken for text, its number 5 would make the
  // whole request undecodable.
  doc["action"] = {{"type", "type"}, {"text", "hi"}, {"modifiers", nullptr}, {"x", nullptr},
                   {"path", nullptr}, {"keys", nullptr}, {"Text", 5}};
  auto request = decodePointerRequest(text(doc));
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->action.modifiers);
  EXPECT_FALSE(request->action.x);
  EXPECT_FALSE(request->action.path);
  EXPECT_EQ(request->action.text, "hi");
}

TEST(PointerRequestDecoding, ReadsTheFullUnsignedRangeExactly) {
  Value doc = requestJson();
  // This is 2^64 - 1. A double cannot hold it and would round it to 2^64, so the exact comparison
  // below fails if the decoder takes large integers through floating point.
  doc["expected"]["humanEpoch"] = 18446744073709551615u;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, so
  // the minimum cannot be written by negating it.
  doc["expected"]["windowNumber"] = -9223372036854775807 - 1;
  doc["expected"]["display"]["id"] = 4294967295u;
  // The second flag is 2^63 + 1: above the signed 64-bit range, and odd, so a detour through
  // either a signed integer or a double would change it.
  doc["action"]["keys"] = {{{"code", 65535}, {"flag", 18446744073709551615u}}, {{"code", 1}, {"flag", 9223372036854775809u}}};
  doc["action"]["button"] = 4294967295u;
  auto request = decodePointerRequest(text(doc));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->expected.humanEpoch, 18446744073709551615u);
  EXPECT_EQ(request->expected.windowNumber, -9223372036854775807 - 1);
  EXPECT_EQ(request->expected.display.id, 4294967295u);
  EXPECT_EQ(request->action.keys, (std::vector<PointerKey>{{65535, 18446744073709551615u}, {1, 9223372036854775809u}}));
  EXPECT_EQ(request->action.button, 4294967295u);
}

TEST(PointerRequestDecoding, IntegerFieldsAcceptIntegralNumbersWrittenAsFloats) {
  // Hand-written so that 4.0, 1e2 and 1.8e19 reach the decoder in exactly this spelling. 1.8e19
  // lies above the signed 64-bit maximum (about 9.22e18) but below 2^64 (about 1.84e19), so it has
  // to be converted as unsigned; a double holds it exactly, hence the exact result.
  auto request = decodePointerRequest(R"({"id":"a","tag":"1","viewport":{"x":0,"y":0,"width":1,"height":1},
    "expected":{"windowNumber":4.0,"contentBounds":{"x":0,"y":0,"width":1,"height":1},
    "windowBounds":{"x":0,"y":0,"width":1,"height":1},"display":{"id":1e2,"scaleFactor":2,
    "bounds":{"x":0,"y":0,"width":1,"height":1}},"foreground":true,"keyWindow":true,"visible":true,
    "accessibility":true,"listening":true,"humanEpoch":1.8e19,"monitorActive":true},
    "action":{"type":"click","count":2.0}})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->expected.windowNumber, 4);
  EXPECT_EQ(request->expected.display.id, 100u);
  EXPECT_EQ(request->expected.humanEpoch, 18000000000000000000u);
  EXPECT_EQ(request->action.count, 2);
}

// One way to spoil a valid request: change edits the document in place, and name identifies the
// case when it fails.
struct UndecodableCase {
  const char* name;
  std::function<void(Value&)> change;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the parameter would appear as raw bytes.
void PrintTo(const UndecodableCase& c, std::ostream* os) { *os << c.name; }

class UndecodableRequests : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodableRequests, RefuseTheWholeRequest) {
  // Every case starts from a newly built valid request, so its own edit is the only thing that can
  // cause the refusal. The Admission suite's "as built" row shows that the unedited document does
  // decode.
  Value doc = requestJson();
  GetParam().change(doc);
  EXPECT_FALSE(decodePointerRequest(text(doc)));
}

// Numeric rows sit just past a limit: 65536 for 16 bits, 4294967296 for unsigned 32 bits,
// 2147483648 and -2147483649 for signed 32 bits. 1.8446744073709552e19 is exactly 2^64 as a
// double, one more than humanEpoch can hold. Other rows show that types are not converted: 1 is no
// boolean, true is no number and "10" is no coordinate. One bad path point or key refuses the
// whole request, not just that element.
INSTANTIATE_TEST_SUITE_P(Cases, UndecodableRequests, ::testing::Values(
  UndecodableCase{"id missing", [](Value& d) { d.erase("id"); }},
  UndecodableCase{"id null", [](Value& d) { d["id"] = nullptr; }},
  UndecodableCase{"id number", [](Value& d) { d["id"] = 5; }},
  UndecodableCase{"key case", [](Value& d) { d["ID"] = d["id"]; d.erase("id"); }},
  UndecodableCase{"tag number", [](Value& d) { d["tag"] = 1000; }},
  UndecodableCase{"viewport missing", [](Value& d) { d.erase("viewport"); }},
  UndecodableCase{"viewport height missing", [](Value& d) { d["viewport"].erase("height"); }},
  UndecodableCase{"viewport x string", [](Value& d) { d["viewport"]["x"] = "1"; }},
  UndecodableCase{"viewport array", [](Value& d) { d["viewport"] = Value::array({1, 2, 3, 4}); }},
  UndecodableCase{"expected null", [](Value& d) { d["expected"] = nullptr; }},
  UndecodableCase{"expected monitorActive missing", [](Value& d) { d["expected"].erase("monitorActive"); }},
  UndecodableCase{"expected visible number", [](Value& d) { d["expected"]["visible"] = 1; }},
  UndecodableCase{"expected windowNumber fraction", [](Value& d) { d["expected"]["windowNumber"] = 1.5; }},
  UndecodableCase{"expected humanEpoch negative", [](Value& d) { d["expected"]["humanEpoch"] = -1; }},
  UndecodableCase{"expected humanEpoch above 64 bits", [](Value& d) { d["expected"]["humanEpoch"] = 1.8446744073709552e19; }},
  UndecodableCase{"display id above 32 bits", [](Value& d) { d["expected"]["display"]["id"] = 4294967296; }},
  UndecodableCase{"display bounds missing", [](Value& d) { d["expected"]["display"].erase("bounds"); }},
  UndecodableCase{"display scaleFactor bool", [](Value& d) { d["expected"]["display"]["scaleFactor"] = true; }},
  UndecodableCase{"action missing", [](Value& d) { d.erase("action"); }},
  UndecodableCase{"action type missing", [](Value& d) { d["action"].erase("type"); }},
  UndecodableCase{"action type null", [](Value& d) { d["action"]["type"] = nullptr; }},
  UndecodableCase{"button negative", [](Value& d) { d["action"]["button"] = -1; }},
  UndecodableCase{"button above 32 bits", [](Value& d) { d["action"]["button"] = 4294967296; }},
  UndecodableCase{"count fraction", [](Value& d) { d["action"]["count"] = 1.5; }},
  UndecodableCase{"x string", [](Value& d) { d["action"]["x"] = "10"; }},
  UndecodableCase{"scrollX above 32 bits", [](Value& d) { d["action"]["scrollX"] = 2147483648; }},
  UndecodableCase{"scrollY below 32 bits", [](Value& d) { d["action"]["scrollY"] = -2147483649; }},
  UndecodableCase{"text number", [](Value& d) { d["action"]["text"] = 5; }},
  UndecodableCase{"path not a list", [](Value& d) { d["action"]["path"] = {{"x", 1}, {"y", 1}}; }},
  UndecodableCase{"path point without y", [](Value& d) { d["action"]["path"] = {{{"x", 1}}}; }},
  UndecodableCase{"path point null", [](Value& d) { d["action"]["path"] = Value::array({nullptr}); }},
  UndecodableCase{"key code above 16 bits", [](Value& d) { d["action"]["keys"] = {{{"code", 65536}, {"flag", 0}}}; }},
  UndecodableCase{"key flag negative", [](Value& d) { d["action"]["keys"] = {{{"code", 1}, {"flag", -1}}}; }},
  UndecodableCase{"key flag fraction", [](Value& d) { d["action"]["keys"] = {{{"code", 1}, {"flag", 0.5}}}; }},
  UndecodableCase{"modifier flag missing", [](Value& d) { d["action"]["modifiers"] = {{{"code", 56}}}; }}));

TEST(PointerRequestDecoding, RefusesTextThatIsNoJsonObject) {
  // "[]", "\"x\"" and "null" are valid JSON, so these are refused for not being an object rather
  // than for their syntax.
  for (const char* t : {"", "[]", "\"x\"", "{", "{\"id\":\"a\"} trailing", "{\"id\":\"\xff\"}", "null"}) {
    EXPECT_FALSE(decodePointerRequest(t)) << t;
  }
  std::string valid = text(requestJson());
  std::string overflowing = valid;
  // Edited in the text because no double could carry 1e999 into a Value. This relies on x being
  // written as 200.5: if it were not found, replace would throw std::out_of_range and the test
  // would fail.
  overflowing.replace(overflowing.find("200.5"), 5, "1e999");  // beyond any double
  EXPECT_FALSE(decodePointerRequest(overflowing));
  // Dropping the last character leaves the outer object unclosed.
  EXPECT_FALSE(decodePointerRequest(valid.substr(0, valid.size() - 1)));
}

// An empty value means that the text must be refused.
struct TagCase {
  const char* text;
  std::optional<std::int64_t> value;
};

class Tags : public ::testing::TestWithParam<TagCase> {};

TEST_P(Tags, AreSignedDecimalWithinTheStampableRange) {
  // The text is streamed into the message because TagCase has no PrintTo of its own.
  EXPECT_EQ(pointerTag(GetParam().text), GetParam().value) << GetParam().text;
}

// The largest accepted tag is 9223372036854767614, which is 8193 below the signed 64-bit maximum;
// one more is refused. A plus sign and leading zeros are allowed, so "0007" gives 7. Zero,
// negatives, surrounding spaces, exponents, hex and fractions are refused, and a number too long
// for 64 bits gives no value instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Cases, Tags, ::testing::Values(
  TagCase{"1", 1},
  TagCase{"+7", 7},
  TagCase{"0007", 7},
  TagCase{"9223372036854767614", 9223372036854767614},
  TagCase{"9223372036854767615", std::nullopt},
  TagCase{"9223372036854775807", std::nullopt},
  TagCase{"99999999999999999999999", std::nullopt},
  TagCase{"0", std::nullopt},
  TagCase{"-0", std::nullopt},
  TagCase{"-5", std::nullopt},
  TagCase{" 7", std::nullopt},
  TagCase{"7 ", std::nullopt},
  TagCase{"", std::nullopt},
  TagCase{"+", std::nullopt},
  TagCase{"+-5", std::nullopt},
  TagCase{"1e3", std::nullopt},
  TagCase{"0x10", std::nullopt},
  TagCase{"12.0", std::nullopt}));

TEST(PointerIds, CountUtf8BytesAndRefuseEmptyOrNul) {
  std::string twoByte;
  for (int i = 0; i < 64; ++i) twoByte += "\u00e9";
  // Confirms that the compiler encoded the character as two UTF-8 bytes (64 x 2 = 128); the length
  // checks below mean nothing otherwise.
  ASSERT_EQ(twoByte.size(), 128u);
  EXPECT_TRUE(pointerIdValid(twoByte));
  EXPECT_TRUE(pointerIdValid(std::string(128, 'a')));
  EXPECT_FALSE(pointerIdValid(std::string(129, 'a')));
  // This is 65 characters but 129 bytes, so it would pass if the limit counted characters.
  EXPECT_FALSE(pointerIdValid(twoByte + "a"));
  EXPECT_FALSE(pointerIdValid(""));
  // The explicit length keeps the NUL and the x; built from the bare literal, the string would end
  // at "op" and be valid.
  EXPECT_FALSE(pointerIdValid(std::string("op\0x", 4)));
}

// Like UndecodableCase, except that the edited request must still decode and admitted gives the
// verdict expected afterwards.
struct AdmissionCase {
  const char* name;
  std::function<void(Value&)> change;
  bool admitted;
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name; }

class Admission : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(Admission, ChecksIdTagAndViewportAfterDecoding) {
  Value doc = requestJson();
  GetParam().change(doc);
  auto request = decodePointerRequest(text(doc));
  // An edit that broke decoding would prove nothing about admission, and the next check
  // dereferences the result, so the test stops here.
  ASSERT_TRUE(request);
  EXPECT_EQ(pointerRequestAdmissible(*request), GetParam().admitted);
}

// The content spans x 100 to 900 and y 120 to 720. A width of 800.5 ends at 900.5 and is refused,
// as is a top edge at 119.5; equal edges are admitted, so the bounds are inclusive and leave no
// tolerance of half a point. 1e308 is still a finite double, so it decodes and is left for
// admission to refuse.
INSTANTIATE_TEST_SUITE_P(Cases, Admission, ::testing::Values(
  AdmissionCase{"as built", [](Value&) {}, true},
  AdmissionCase{"viewport equal to content", [](Value& d) { d["viewport"] = d["expected"]["contentBounds"]; }, true},
  AdmissionCase{"viewport inside content", [](Value& d) { d["viewport"] = testing::rectJson(150, 130, 200, 100); }, true},
  AdmissionCase{"viewport half a point beyond", [](Value& d) { d["viewport"]["width"] = 800.5; }, false},
  AdmissionCase{"viewport above content", [](Value& d) { d["viewport"]["y"] = 119.5; }, false},
  AdmissionCase{"viewport zero width", [](Value& d) { d["viewport"]["width"] = 0; }, false},
  AdmissionCase{"viewport huge", [](Value& d) { d["viewport"]["width"] = 1e308; }, false},
  AdmissionCase{"empty id", [](Value& d) { d["id"] = ""; }, false},
  AdmissionCase{"id of 129 bytes", [](Value& d) { d["id"] = std::string(129, 'x'); }, false},
  AdmissionCase{"id with NUL", [](Value& d) { d["id"] = std::string("a\0b", 3); }, false},
  AdmissionCase{"tag zero", [](Value& d) { d["tag"] = "0"; }, false},
  AdmissionCase{"tag with space", [](Value& d) { d["tag"] = " 7"; }, false},
  AdmissionCase{"tag at its bound", [](Value& d) { d["tag"] = "9223372036854767614"; }, true}));

TEST(PointerRequestDecoding, KeepsNulInsideTheIdSoAdmissionCanRefuseIt) {
  Value doc = requestJson();
  auto request = decodePointerRequest(R"({"id":"a\u0000b","tag":"1","viewport":{"x":0,"y":0,"width":1,"height":1},)"
                                      R"("expected":)" + text(testing::geometryJson()) + R"(,"action":{"type":"move"}})");
  ASSERT_TRUE(request);
  // Comparing all three bytes catches a decoder that cuts the id to "a", which would then pass as
  // valid.
  EXPECT_EQ(request->id, std::string("a\0b", 3));
  EXPECT_FALSE(pointerIdValid(request->id));
}

}  // namespace
}  // namespace corvio::desk
