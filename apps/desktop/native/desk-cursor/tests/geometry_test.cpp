/*
 * Pins down the arithmetic that decides whether a rectangle is usable, whether two rectangles
 * match and whether a measured layout still holds, on plain values without a window or a simulated
 * desktop. Tables cover validity and nearness, and the layout tests start from measured() and
 * change a copy. NaN and infinity run through the rectangle cases, since a measurement with one of
 * them must not be taken for a match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desk-cursor/pointer_geometry.h"

namespace corvio::desk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ValidCase {
  PointerRect rect;
  bool valid;
};

class RectValidity : public ::testing::TestWithParam<ValidCase> {};

TEST_P(RectValidity, NeedsPositiveExtentAndFiniteComponents) {
  EXPECT_EQ(GetParam().rect.valid(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, RectValidity, ::testing::Values(
  ValidCase{{0, 0, 1, 1}, true},
  ValidCase{{-50, -20, 0.001, 300}, true},
  ValidCase{{0, 0, 0, 10}, false},
  ValidCase{{0, 0, 10, 0}, false},
  ValidCase{{0, 0, -10, 10}, false},
  ValidCase{{kNaN, 0, 10, 10}, false},
  ValidCase{{0, kInf, 10, 10}, false},
  ValidCase{{0, 0, kInf, 10}, false},
  ValidCase{{0, 0, 10, kNaN}, false}));

struct NearCase {
  PointerRect a;
  PointerRect b;
  bool near;
};

class RectNearness : public ::testing::TestWithParam<NearCase> {};

TEST_P(RectNearness, EveryComponentWithinStrictlyLessThanATenth) {
  EXPECT_EQ(GetParam().a.near(GetParam().b), GetParam().near);
  EXPECT_EQ(GetParam().b.near(GetParam().a), GetParam().near);
}

// A difference of 0.09 passes and 0.1 fails, so the limit itself is outside. Two equal infinite
// widths are not near, because infinity minus infinity is NaN and no ordering comparison with NaN
// holds.
INSTANTIATE_TEST_SUITE_P(Cases, RectNearness, ::testing::Values(
  NearCase{{0, 0, 100, 50}, {0, 0, 100, 50}, true},
  NearCase{{0, 0, 100, 50}, {0.09, 0, 100, 50}, true},
  NearCase{{0, 0, 100, 50}, {0.1, 0, 100, 50}, false},
  NearCase{{0, 0.1, 100, 50}, {0, 0, 100, 50}, false},
  NearCase{{0, 0, 100, 50}, {0, 0, 100, 50.09}, true},
  NearCase{{0, 0, 100, 50}, {0, 0, 100.5, 50}, false},
  NearCase{{kNaN, 0, 100, 50}, {kNaN, 0, 100, 50}, false},
  NearCase{{0, 0, kInf, 50}, {0, 0, kInf, 50}, false}));

TEST(PointerRect, EqualityIsExact) {
  EXPECT_EQ((PointerRect{1, 2, 3, 4}), (PointerRect{1, 2, 3, 4}));
  EXPECT_NE((PointerRect{1, 2, 3, 4}), (PointerRect{1, 2, 3, 4.0000001}));
  EXPECT_NE((PointerRect{kNaN, 2, 3, 4}), (PointerRect{kNaN, 2, 3, 4}));
}

TEST(PointerRect, ContainsPointsHalfOpen) {
  // The far edges are 10 + 100 = 110 and 20 + 50 = 70 and lie outside, so two rectangles side by
  // side do not both claim a point on their common edge.
  PointerRect r{10, 20, 100, 50};
  EXPECT_TRUE(r.contains(PointerPoint{10, 20}));
  EXPECT_TRUE(r.contains(PointerPoint{109.999, 69.999}));
  EXPECT_FALSE(r.contains(PointerPoint{110, 30}));
  EXPECT_FALSE(r.contains(PointerPoint{30, 70}));
  EXPECT_FALSE(r.contains(PointerPoint{9.999, 30}));
  EXPECT_FALSE(r.contains(PointerPoint{kNaN, 30}));
}

TEST(PointerRect, ContainsRectanglesInclusively) {
  PointerRect content{0, 0, 800, 600};
  EXPECT_TRUE(content.contains(content));
  // 100 + 700 = 800 and 100 + 500 = 600 touch the far edges and still count as inside, unlike
  // points.
  EXPECT_TRUE(content.contains(PointerRect{100, 100, 700, 500}));
  EXPECT_FALSE(content.contains(PointerRect{0, 0, 800.5, 600}));
  EXPECT_FALSE(content.contains(PointerRect{-0.5, 0, 100, 100}));
  EXPECT_FALSE(content.contains(PointerRect{0, 0, 0, 600}));
  EXPECT_FALSE(content.contains(PointerRect{0, 0, kNaN, 600}));
  EXPECT_FALSE((PointerRect{0, 0, kNaN, 600}).contains(PointerRect{0, 0, 10, 10}));
}

TEST(PointerRect, ConvertsToAndFromNativeRectanglesNormalisingNegativeExtent) {
  PointerRect r{1, 2, 3, 4};
  EXPECT_EQ(r.rect(), (platform::NativeRect{{1, 2}, {3, 4}}));
  EXPECT_EQ(PointerRect::from(r.rect()), r);
  // A width of -4 from x 10 covers 6 to 10, so the origin moves to 6 and the width becomes 4; y
  // works the same way, with 20 - 6 = 14.
  EXPECT_EQ(PointerRect::from(platform::NativeRect{{10, 20}, {-4, -6}}), (PointerRect{6, 14, 4, 6}));
}

PointerGeometry measured() {
  PointerGeometry g;
  g.windowNumber = 42;
  g.contentBounds = {100, 120, 800, 600};
  g.windowBounds = {100, 92, 800, 628};
  g.display = {1, 2.0, {0, 0, 1440, 900}};
  g.foreground = true;
  g.keyWindow = true;
  g.visible = true;
  g.accessibility = true;
  g.listening = true;
  g.humanEpoch = 7;
  g.monitorActive = true;
  return g;
}

TEST(PointerGeometry, SameLayoutIgnoresFocusVisibilityAndPermissions) {
  PointerGeometry other = measured();
  other.foreground = false;
  other.keyWindow = false;
  other.visible = false;
  other.accessibility = false;
  other.listening = false;
  // Both shifts of 0.05 are below the tenth that nearness allows.
  other.contentBounds.x += 0.05;
  other.windowBounds.height -= 0.05;
  EXPECT_TRUE(measured().sameLayout(other));
}

TEST(PointerGeometry, SameLayoutFailsOnAnyPlacementOrGuardChange) {
  // Each change gets a fresh copy of measured(), so one field differs at a time, and the
  // comparison is tried both ways round.
  auto differs = [](auto change) {
    PointerGeometry other = measured();
    change(other);
    return !measured().sameLayout(other) && !other.sameLayout(measured());
  };
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.windowNumber = 43; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.contentBounds.x += 1; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.windowBounds.y -= 0.5; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.display.id = 2; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.display.scaleFactor = 1.0; }));
  // A difference of 0.01 would pass the nearness used for content and window bounds; display
  // bounds get no such tolerance.
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.display.bounds.width = 1440.01; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.humanEpoch = 8; }));
  EXPECT_TRUE(differs([](PointerGeometry& g) { g.monitorActive = false; }));
}

TEST(PointerGeometry, TwoInactiveMonitorsNeverShareALayout) {
  PointerGeometry g = measured();
  g.monitorActive = false;
  EXPECT_FALSE(g.sameLayout(g));
}

}  // namespace
}  // namespace corvio::desk
