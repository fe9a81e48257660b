/*
 * Drives a SwitchModel through user flips, host updates and measured sizes, checking its state
 * after each step. The fixture's two callbacks record what the model reports: renders counts
 * observer calls and flips lists the values passed to the change callback. Steps within a test
 * build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alert-toggle/switch_model.h"

namespace corvio::toggle {
namespace {

// The default 32 by 20 equals the size the model starts with, so updates that omit it change no
// geometry.
SwitchUpdate update(bool checked, bool disabled, double width = 32, double height = 20) {
  return {checked, disabled, false, false, width, height};
}

class SwitchModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    model.observe([this] { ++renders; });
    model.setOnChange([this](bool value) { flips.push_back(value); });
  }
  SwitchModel model{false, false, false, false};
  int renders = 0;
  std::vector<bool> flips;
};

TEST_F(SwitchModelTest, FlipHoldsTheValueUntilTheHostAgrees) {
  model.userFlip(true);
  EXPECT_EQ(flips, std::vector<bool>{true});
  EXPECT_TRUE(model.checked());
  EXPECT_FALSE(model.enabled());
  EXPECT_EQ(model.pendingValue(), true);

  // Sent before the host saw the flip: only the geometry applies.
  model.applyUpdate(update(false, false, 50, 30));
  EXPECT_TRUE(model.checked());
  EXPECT_FALSE(model.enabled());
  EXPECT_EQ(model.width(), 50);
  EXPECT_EQ(model.height(), 30);

  // The host's value now equals the pending one, which ends the hold and enables the switch again.
  model.applyUpdate(update(true, false));
  EXPECT_TRUE(model.checked());
  EXPECT_TRUE(model.enabled());
  EXPECT_FALSE(model.pendingValue().has_value());
}

TEST_F(SwitchModelTest, AcknowledgedFlipAcceptsTheHostsAnswer) {
  model.userFlip(true);
  // A disabled update during a pending flip counts as the host having seen it, so the next enabled
  // update is taken as its answer.
  model.applyUpdate(update(false, true));
  EXPECT_TRUE(model.checked());
  EXPECT_FALSE(model.enabled());
  EXPECT_TRUE(model.observedPending());

  // The host refused the change: the switch returns to off and takes input again.
  model.applyUpdate(update(false, false));
  EXPECT_FALSE(model.checked());
  EXPECT_TRUE(model.enabled());
  EXPECT_FALSE(model.pendingValue().has_value());
}

TEST_F(SwitchModelTest, FlipsThatChangeNothingOrComeWhileDisabledAreIgnored) {
  model.userFlip(false);
  EXPECT_TRUE(flips.empty());
  model.applyUpdate(update(false, true));
  model.userFlip(true);
  EXPECT_TRUE(flips.empty());
  EXPECT_FALSE(model.checked());
  // With no callback set, a flip must still change the model.
  model.setOnChange(nullptr);
  model.applyUpdate(update(false, false));
  model.userFlip(true);
  EXPECT_TRUE(model.checked());
}

TEST_F(SwitchModelTest, OnlyChangedFieldsRender) {
  model.applyUpdate(update(false, false));
  EXPECT_EQ(renders, 0);
  model.applyUpdate(update(true, false, 32, 20));
  EXPECT_EQ(renders, 1);
  // Checked is already true, so the other five fields each render once: 1 + 5 = 6.
  model.applyUpdate({true, true, true, true, 40, 24});
  EXPECT_EQ(renders, 6);
}

TEST_F(SwitchModelTest, MeasuredSizeIsKeptOnlyWhenUsableAndNew) {
  model.measured({32, 20});
  EXPECT_EQ(renders, 0);
  for (Size bad : {Size{0, 20}, Size{32, -1}, Size{std::numeric_limits<double>::infinity(), 20}, Size{NAN, 20}}) {
    model.measured(bad);
  }
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(model.intrinsicSize(), (Size{32, 20}));
  // Both dimensions change here, yet a measurement renders once, unlike an update.
  model.measured({40, 24});
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(model.intrinsicSize(), (Size{40, 24}));
}

}  // namespace
}  // namespace corvio::toggle
