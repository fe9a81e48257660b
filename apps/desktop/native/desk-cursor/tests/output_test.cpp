/*
 * Checks the JSON text that describes pointer geometry. Rectangles and whole geometries must come
 * out in one exact form, or as nothing when a number has no JSON form, and an encoded geometry
 * must decode to an equal value when it comes back inside a request. The last two tests cover
 * copying a string into a caller's fixed buffer, where the result is 1 for a complete copy and 0
 * for none at all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "desk-cursor/pointer_output.h"
#include "desk-cursor/pointer_request.h"
#include "request_fixture.h"

namespace corvio::desk {
namespace {

TEST(PointerRectFields, WritesFourFloatKeysOrNothing) {
  auto fields = pointerRectFields({1.5, -2, 300, 0});
  ASSERT_TRUE(fields);
  EXPECT_EQ(json::write(*fields), R"({"height":0,"width":300,"x":1.5,"y":-2})");
  EXPECT_FALSE(pointerRectFields({std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}));
  EXPECT_FALSE(pointerRectFields({0, 0, 1, std::numeric_limits<double>::infinity()}));
}

TEST(PointerGeometryEncoding, IsCompactSortedAndReadsBackAsExpected) {
  PointerGeometry g;
  g.windowNumber = -3;
  g.contentBounds = {100, 120.5, 800, 600};
  g.windowBounds = {100, 92, 800, 628.5};
  g.display = {69733382, 2, {0, 0, 1440, 900}};
  g.foreground = true;
  g.keyWindow = false;
  g.visible = true;
  g.accessibility = false;
  g.listening = true;
  // The largest unsigned 64-bit value: a double would round it to 18446744073709551616, so it has
  // to stay an integer both when written and when read back.
  g.humanEpoch = 18446744073709551615u;
  g.monitorActive = true;
  auto text = encodePointerGeometry(g);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"accessibility":false,"contentBounds":{"height":600,"width":800,"x":100,"y":120.5},)"
            R"("display":{"bounds":{"height":900,"width":1440,"x":0,"y":0},"id":69733382,"scaleFactor":2},)"
            R"("foreground":true,"humanEpoch":18446744073709551615,"keyWindow":false,"listening":true,)"
            R"("monitorActive":true,"visible":true,"windowBounds":{"height":628.5,"width":800,"x":100,"y":92},)"
            R"("windowNumber":-3})");

  // The host sends the geometry back unchanged as "expected".
  json::Value request = testing::requestJson();
  request["expected"] = json::read(*text);
  auto decoded = decodePointerRequest(json::write(request));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->expected, g);
}

TEST(PointerGeometryEncoding, WritesNothingForANonFiniteValue) {
  PointerGeometry g;
  g.contentBounds = {1, 1, 1, 1};
  g.display.scaleFactor = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(encodePointerGeometry(g));
  // Finite again, so that the infinity below is the one reason left to refuse.
  g.display.scaleFactor = 1;
  g.windowBounds.y = -std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodePointerGeometry(g));
}

TEST(PointerWrite, CopiesTheWholeTextWithItsZeroOrNothing) {
  const std::string tenBytes = "0123456789";
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);

  // Ten bytes need room for eleven, because the ending zero counts. A refused write must leave the
  // buffer alone.
  EXPECT_EQ(pointerWrite(tenBytes, buffer, 10), 0);
  EXPECT_EQ(buffer[0], '#');

  EXPECT_EQ(pointerWrite(tenBytes, buffer, 11), 1);
  EXPECT_EQ(std::string(buffer, 11), std::string("0123456789\0", 11));
  EXPECT_EQ(buffer[11], '#');

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(pointerWrite(std::nullopt, buffer, 16), 0);
  EXPECT_EQ(pointerWrite(tenBytes, nullptr, 16), 0);
  EXPECT_EQ(pointerWrite(tenBytes, buffer, 0), 0);
  EXPECT_EQ(pointerWrite(tenBytes, buffer, -1), 0);
  EXPECT_EQ(buffer[0], '#');

  // An empty string is still text, unlike nullopt, and takes one byte for its zero.
  EXPECT_EQ(pointerWrite(std::string(), buffer, 1), 1);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(PointerWrite, CountsUtf8Bytes) {
  const std::string text = "\u00e9\u00e9";  // two characters, four bytes
  char buffer[8];
  // Counted in characters this would need 3 places and fit; counted in bytes it needs 5.
  EXPECT_EQ(pointerWrite(text, buffer, 4), 0);
  EXPECT_EQ(pointerWrite(text, buffer, 5), 1);
  EXPECT_EQ(std::strlen(buffer), 4u);
}

}  // namespace
}  // namespace corvio::desk
