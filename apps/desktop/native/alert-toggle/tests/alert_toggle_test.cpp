// The library through its C interface, on the simulated desktop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "alert-toggle/alert_toggle.h"
#include "platform/geometry.h"
#include "platform/json.h"
#include "platform/sim_controls_control.h"
#include "platform/sim_desktop_control.h"
#include "platform/window_system.h"

namespace corvio::toggle {
namespace {

using platform::NativeRect;

NativeRect rect(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }
using platform::ViewPtr;

// Each recorder passes itself as the context, so an entry shows both the value reported and which
// recorder received it.
struct Flips {
  std::vector<std::pair<int, void*>> seen;
  static void record(int32_t value, void* context) { static_cast<Flips*>(context)->seen.emplace_back(value, context); }
};

// The defaults form a call the library accepts, so a test changes just the fields it is about.
struct Call {
  double x = 10, y = 20, width = 40, height = 24;
  bool checked = false, disabled = false, visible = true, dark = false, reduceMotion = false;
  double opacity = 1;
};

class AlertToggle : public ::testing::Test {
protected:
  void SetUp() override {
    corvio_sim_reset();
    host = corvio_sim_setup_host();
  }
  // The library's registry lives as long as the process, so switches left behind would leak into
  // the next test.
  void TearDown() override { corvio_alert_toggle_remove(nullptr); }

  // A null context is replaced by the fixture's own recorder. Tests that need a truly null context
  // call the C function directly.
  int update(const std::string& id, const Call& c, Flips* context = nullptr,
             corvio_alert_toggle_callback callback = Flips::record) {
    return corvio_alert_toggle_update(host, id.c_str(), c.x, c.y, c.width, c.height, c.checked, c.disabled,
                                      c.visible, c.dark, c.reduceMotion, c.opacity, context ? context : &flips,
                                      callback);
  }
  // The host view has other children too, such as the renderer, so switches are picked out by
  // class name. They come in subview order, which the tests use as creation order.
  std::vector<ViewPtr> switches() const {
    std::vector<ViewPtr> found;
    for (const ViewPtr& v : platform::viewFromHandle(host)->subviews) {
      if (v->className == "NSHostingView") found.push_back(v);
    }
    return found;
  }
  // The reference stays valid after the temporary vector is gone because the parent view still
  // owns the switch.
  const json::Value& rendered() const { return switches().at(0)->properties; }
  void* click(double x, double y) { return corvio_sim_click(host, x, y); }

  void* host = nullptr;
  Flips flips;
};

struct RefusedCase {
  const char* name;
  Call call;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class AlertToggleRefusals : public AlertToggle, public ::testing::WithParamInterface<RefusedCase> {};

// Each bad call is tried with a new id, which must create nothing, and with an existing one, which
// must keep its frame. The expected y is 556 because the content view is 600 points high and
// counts from the bottom: 600 - 20 - 24.
TEST_P(AlertToggleRefusals, ChangeNothing) {
  ASSERT_EQ(update("present", Call{}), 1);
  EXPECT_EQ(update("new", GetParam().call), 0);
  Call moved = GetParam().call;
  EXPECT_EQ(update("present", moved), 0);
  ASSERT_EQ(switches().size(), 1u);
  EXPECT_EQ(switches()[0]->frame, rect(10, 556, 40, 24));
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, AlertToggleRefusals,
                         ::testing::Values(RefusedCase{"width_zero", {10, 20, 0, 24}},
                                           RefusedCase{"height_negative", {10, 20, 40, -1}},
                                           RefusedCase{"x_infinite", {kInfinity, 20, 40, 24}},
                                           RefusedCase{"y_nan", {10, NAN, 40, 24}},
                                           RefusedCase{"opacity_above_one", [] { Call c; c.opacity = 1.01; return c; }()},
                                           RefusedCase{"opacity_negative", [] { Call c; c.opacity = -0.5; return c; }()},
                                           RefusedCase{"opacity_nan", [] { Call c; c.opacity = NAN; return c; }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers a null view, a null id, an address that is no view, a real view outside any window, and a
// call from another thread.
TEST_F(AlertToggle, RefusesMissingOrDeadHandlesAndIds) {
  int forged = 0;
  Call c;
  EXPECT_EQ(corvio_alert_toggle_update(nullptr, "a", 0, 0, 40, 24, 0, 0, 1, 0, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(corvio_alert_toggle_update(host, nullptr, 0, 0, 40, 24, 0, 0, 1, 0, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(corvio_alert_toggle_update(&forged, "a", 0, 0, 40, 24, 0, 0, 1, 0, 0, 1, nullptr, nullptr), 0);
  ViewPtr loose = platform::createView("NSView", rect(0, 0, 10, 10));
  EXPECT_EQ(corvio_alert_toggle_update(platform::viewHandle(loose), "a", 0, 0, 40, 24, 0, 0, 1, 0, 0, 1, nullptr,
                                       nullptr),
            0);
  // Starting at -1 shows that the 0 came from the call itself.
  int offThread = -1;
  std::thread([&] { offThread = update("a", c); }).join();
  EXPECT_EQ(offThread, 0);
  EXPECT_TRUE(switches().empty());
}

TEST_F(AlertToggle, GeometryAppearanceAndOpacity) {
  Call c;
  c.opacity = -0.0;
  c.dark = true;
  ASSERT_EQ(update("a", c), 1);
  ViewPtr view = switches()[0];
  EXPECT_EQ(view->frame, rect(10, 556, 40, 24));
  EXPECT_EQ(view->properties["alphaValue"], 0);
  // Negative zero compares equal to 0, so the check above cannot tell them apart; the sign bit
  // can.
  EXPECT_FALSE(std::signbit(view->properties["alphaValue"].get<double>()));
  EXPECT_EQ(view->properties["appearance"], "NSAppearanceNameDarkAqua");
  EXPECT_EQ(view->properties["colorScheme"], "dark");
  EXPECT_EQ(view->properties["clipsToBounds"], true);
  EXPECT_EQ(view->properties["sizingOptions"], json::Value::array());
  EXPECT_FALSE(view->hidden);

  // In a flipped view y counts from the top, so the requested 20 is used as it is instead of
  // becoming 556.
  corvio_sim_set_flipped(host, 1);
  c.visible = false;
  c.opacity = 0.5;
  ASSERT_EQ(update("a", c), 1);
  EXPECT_EQ(view->frame, rect(10, 20, 40, 24));
  EXPECT_EQ(view->properties["alphaValue"], 0.5);
  EXPECT_TRUE(view->hidden);
}

TEST_F(AlertToggle, NaturalSwitchIsStretchedAndSizedByHeight) {
  // A height of 22 is the last that gets the small control; 22.5 below already gets the regular
  // one. The differing natural sizes show that the switch is measured again when the control size
  // changes.
  Call small{0, 0, 64, 22};
  ASSERT_EQ(update("a", small), 1);
  const json::Value& p = rendered();
  EXPECT_EQ(p["controlSize"], "small");
  EXPECT_EQ(p["naturalSize"], json::Value({{"width", 32}, {"height", 18}}));
  EXPECT_DOUBLE_EQ(p["scale"]["x"].get<double>(), 2);
  EXPECT_DOUBLE_EQ(p["scale"]["y"].get<double>(), 22.0 / 18);

  Call regular{0, 0, 40, 22.5};
  ASSERT_EQ(update("a", regular), 1);
  EXPECT_EQ(rendered()["controlSize"], "regular");
  EXPECT_EQ(rendered()["naturalSize"], json::Value({{"width", 40}, {"height", 24}}));
  EXPECT_DOUBLE_EQ(rendered()["scale"]["x"].get<double>(), 1);
  EXPECT_DOUBLE_EQ(rendered()["scale"]["y"].get<double>(), 22.5 / 24);
  EXPECT_EQ(rendered()["tint"], "green");
  EXPECT_EQ(rendered()["labelsHidden"], true);
  EXPECT_EQ(rendered()["focusable"], false);
}

TEST_F(AlertToggle, ReducedMotionTurnsAnimationOff) {
  Call c;
  c.reduceMotion = true;
  ASSERT_EQ(update("a", c), 1);
  EXPECT_EQ(rendered()["animated"], false);
  EXPECT_EQ(rendered()["transactionDisablesAnimations"], true);
  c.reduceMotion = false;
  ASSERT_EQ(update("a", c), 1);
  EXPECT_EQ(rendered()["animated"], true);

  // A repeated update changes no observed field and renders nothing.
  std::int64_t renders = rendered()["renderCount"].get<std::int64_t>();
  // The render count is what proves this, since the other properties would look the same after a
  // needless render.
  ASSERT_EQ(update("a", c), 1);
  EXPECT_EQ(rendered()["renderCount"], renders);
}

TEST_F(AlertToggle, UserFlipReportsOnceAndWaitsForTheHost) {
  ASSERT_EQ(update("a", Call{}), 1);
  void* view = platform::viewHandle(switches()[0]);
  // The point lies inside the default rectangle, which covers x 10 to 50 and y 20 to 44.
  EXPECT_EQ(click(20, 30), view);
  ASSERT_EQ(flips.seen.size(), 1u);
  EXPECT_EQ(flips.seen[0], (std::pair<int, void*>{1, &flips}));
  EXPECT_EQ(rendered()["checked"], true);
  EXPECT_EQ(rendered()["disabled"], true);

  // Pending: clicks and binding writes do nothing, a stale update keeps the user's value.
  click(20, 30);
  corvio_sim_write_switch(view, 0);
  EXPECT_EQ(flips.seen.size(), 1u);
  // This update still says unchecked while the pending value is checked, and no disabled update
  // has come in between, so the model takes it as sent before the flip was seen. The new width is
  // applied all the same.
  Call stale;
  stale.width = 60;
  ASSERT_EQ(update("a", stale), 1);
  EXPECT_EQ(rendered()["checked"], true);
  EXPECT_EQ(rendered()["disabled"], true);
  EXPECT_EQ(switches()[0]->frame.size.width, 60);

  // Matching the pending value ends the wait and enables the switch, so the next click is
  // reported, this time as 0.
  Call confirmed;
  confirmed.checked = true;
  ASSERT_EQ(update("a", confirmed), 1);
  EXPECT_EQ(rendered()["checked"], true);
  EXPECT_EQ(rendered()["disabled"], false);
  click(20, 30);
  ASSERT_EQ(flips.seen.size(), 2u);
  EXPECT_EQ(flips.seen[1].first, 0);
}

TEST_F(AlertToggle, FirstCallbackAndContextStay) {
  ASSERT_EQ(update("a", Call{}), 1);
  // The second recorder stays empty because the callback and context are bound when the switch is
  // created.
  Flips later;
  ASSERT_EQ(update("a", Call{}, &later, Flips::record), 1);
  click(20, 30);
  EXPECT_EQ(flips.seen.size(), 1u);
  EXPECT_TRUE(later.seen.empty());

  // A null callback is allowed: the flip still holds the switch pending.
  Call other;
  other.x = 100;
  ASSERT_EQ(corvio_alert_toggle_update(host, "b", 100, 20, 40, 24, 0, 0, 1, 0, 0, 1, nullptr, nullptr), 1);
  click(110, 30);
  EXPECT_EQ(switches()[1]->properties["checked"], true);
  EXPECT_EQ(flips.seen.size(), 1u);
}

TEST_F(AlertToggle, RemovedSwitchesReportNothing) {
  Call b;
  b.x = 100;
  ASSERT_EQ(update("a", Call{}), 1);
  ASSERT_EQ(update("b", b), 1);
  corvio_alert_toggle_remove("absent");
  EXPECT_EQ(switches().size(), 2u);
  // Holding the view keeps it alive after removal, so its hidden flag and its cleared binding can
  // still be checked.
  ViewPtr first = switches()[0];
  corvio_alert_toggle_remove("a");
  EXPECT_EQ(switches().size(), 1u);
  EXPECT_TRUE(first->hidden);
  // With the switch gone, the same point now hits the renderer beneath it.
  EXPECT_EQ(click(20, 30), corvio_sim_renderer_handle());
  EXPECT_EQ(corvio_sim_write_switch(platform::viewHandle(first), 1), 0);
  corvio_alert_toggle_remove(nullptr);
  EXPECT_TRUE(switches().empty());
  click(110, 30);
  EXPECT_TRUE(flips.seen.empty());
}

void removeFromCallback(int32_t, void*) { corvio_alert_toggle_remove("a"); }

// The switch is destroyed while its own flip is still being reported. This works because the model
// runs a copy of the handler and touches none of its members afterwards.
TEST_F(AlertToggle, CallbackMayRemoveItsSwitch) {
  ASSERT_EQ(corvio_alert_toggle_update(host, "a", 10, 20, 40, 24, 0, 0, 1, 0, 0, 1, nullptr, removeFromCallback), 1);
  click(20, 30);
  EXPECT_TRUE(switches().empty());
}

TEST_F(AlertToggle, FiveHundredTwelveSwitchesAtMost) {
  // The ids s0 to s511 fill the registry. A new id is then refused, an existing one still updates,
  // and removing one makes room again.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(update("s" + std::to_string(i), Call{}), 1) << i;
  EXPECT_EQ(update("s512", Call{}), 0);
  EXPECT_EQ(update("s7", Call{}), 1);
  corvio_alert_toggle_remove("s7");
  EXPECT_EQ(update("s512", Call{}), 1);
}

// Swaps the window's content view for another with the same frame, so the same click point
// applies. The links are changed in both directions, because the library goes from view to window
// and back to the content view.
TEST_F(AlertToggle, ReplacedContentViewRebuildsWithTheNewCallback) {
  ASSERT_EQ(update("a", Call{}), 1);
  ViewPtr old = switches()[0];
  auto window = platform::windowWithNumber(101);
  ViewPtr fresh = platform::createView("BridgedContentView", window->contentView->frame);
  fresh->window = window;
  window->contentView->window.reset();
  window->contentView = fresh;
  host = platform::viewHandle(fresh);

  Flips later;
  // The same id now arrives under a different parent, so the old switch leaves its superview and
  // the new one reports to the later recorder.
  ASSERT_EQ(update("a", Call{}, &later), 1);
  EXPECT_EQ(old->superview.lock(), nullptr);
  click(20, 30);
  EXPECT_TRUE(flips.seen.empty());
  EXPECT_EQ(later.seen.size(), 1u);
}

}  // namespace
}  // namespace corvio::toggle
