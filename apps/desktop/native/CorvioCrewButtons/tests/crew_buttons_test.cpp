// The library through its C interface, on the simulated desktop.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CorvioCrewButtons/crew_buttons.h"
#include "platform/json.h"
#include "platform/sim_controls_control.h"
#include "platform/sim_desktop_control.h"
#include "platform/window_system.h"

namespace corvio::crew {
namespace {

using platform::NativeRect;

NativeRect rect(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }
using platform::ViewPtr;

constexpr std::int64_t kHostWindow = 101;

// A valid button that each test adjusts. Its symbol is empty and its title is not, so by default
// it is a text button without an image.
json::Value control(const std::string& id, const std::string& type = "button") {
  return {{"id", id},
          {"type", type},
          {"bounds", {{"x", 10}, {"y", 20}, {"width", 80}, {"height", 24}}},
          {"title", "Stop"},
          {"accessibilityLabel", "Stop the agent"},
          {"symbol", ""},
          {"enabled", true},
          {"visible", true},
          {"focused", false},
          {"dark", false},
          {"prominent", false},
          {"cornerRadius", 8}};
}

// Takes the control by value, so the caller's original keeps its bounds.
json::Value at(json::Value c, double x, double y, double width, double height) {
  c["bounds"] = {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  return c;
}

// Records each callback with its context. The context is the Clicks object itself, so a test can
// tell which sync's binding was used.
struct Clicks {
  std::vector<std::pair<std::string, void*>> seen;
  static void record(const char* id, void* context) {
    static_cast<Clicks*>(context)->seen.emplace_back(id, context);
  }
};

// Starts each test on a fresh simulated desktop with a host window and calls the library only
// through its C functions. The results are read back from the subviews of the content view, in
// stacking order.
class CrewButtons : public ::testing::Test {
protected:
  void SetUp() override {
    corvio_sim_reset();
    // Exactly the oldest supported release; one lower and the library would refuse every call.
    corvio_sim_set_platform_release(26);
    host = corvio_sim_setup_host();
  }
  // The scope registry lives as long as the process, so scopes left behind would count towards the
  // limit of the next test. This works only while the simulated release is a supported one.
  void TearDown() override { corvio_crew_buttons_remove_all(); }

  // A null context stands for the fixture's own clicks, so a test that needs a null context must
  // call the C function directly.
  int sync(const std::string& scope, const json::Value& controls, void* context = nullptr,
           corvio_crew_buttons_callback callback = Clicks::record) {
    return corvio_crew_buttons_sync(host, scope.c_str(), json::write(controls).c_str(),
                                    context ? context : &clicks, callback);
  }
  ViewPtr content() const { return platform::viewFromHandle(host); }
  // Returns views bottom to top. New controls are added on top, so after a first sync the index
  // matches the order of the JSON.
  std::vector<ViewPtr> views(const std::string& className) const {
    std::vector<ViewPtr> found;
    for (const ViewPtr& v : content()->subviews) {
      if (v->className == className) found.push_back(v);
    }
    return found;
  }
  // Lists class names from bottom to top, with the title where there is one. Rings have no title
  // property and appear by class name alone.
  std::vector<std::string> stacking() const {
    std::vector<std::string> names;
    for (const ViewPtr& v : content()->subviews) {
      std::string title = v->properties.value("title", std::string());
      names.push_back(v->className + (title.empty() ? "" : ":" + title));
    }
    return names;
  }
  void* click(double x, double y) { return corvio_sim_click(host, x, y); }

  void* host = nullptr;
  Clicks clicks;
};

// Checks the properties against literal numbers, because the constants are local to the
// implementation. A changed constant therefore fails here instead of passing unnoticed.
TEST_F(CrewButtons, ButtonCarriesItsPlatformValues) {
  json::Value prominent = control("send");
  prominent["title"] = "Send";
  prominent["symbol"] = "paperplane";
  prominent["prominent"] = true;
  prominent["dark"] = true;
  // The opposite case in every choice: no title, a symbol, disabled, not prominent and light. It
  // sits to the right of the first button, clear of its 10 to 90 range.
  json::Value icon = at(control("stop"), 100, 20, 24, 24);
  icon["title"] = "";
  icon["symbol"] = "stop.fill";
  icon["enabled"] = false;
  ASSERT_EQ(sync("agent", json::Value::array({prominent, icon})), 1);

  auto buttons = views("AgentButton");
  ASSERT_EQ(buttons.size(), 2u);
  const json::Value& p = buttons[0]->properties;
  EXPECT_EQ(p["title"], "Send");
  EXPECT_EQ(p["borderShape"], 1);
  EXPECT_EQ(p["imageName"], "paperplane");
  EXPECT_EQ(p["imagePosition"], 8);
  EXPECT_EQ(p["tintProminence"], 2);
  EXPECT_EQ(p["bezelColor"], "white");
  EXPECT_DOUBLE_EQ(p["contentTintColor"]["red"].get<double>(), 10.0 / 255);
  EXPECT_EQ(p["appearance"], "NSAppearanceNameDarkAqua");
  EXPECT_EQ(p["toolTip"], "Stop the agent");
  EXPECT_EQ(p["bezelStyle"], 16);
  EXPECT_EQ(p["buttonType"], 7);
  EXPECT_EQ(p["focusRingType"], 1);
  EXPECT_EQ(p["controlSize"], 0);
  EXPECT_EQ(p["imageScaling"], 0);
  EXPECT_EQ(p["symbolConfiguration"]["pointSize"], 14);
  EXPECT_EQ(p["accessibilityHidden"], true);
  EXPECT_EQ(p["accessibilityElement"], false);
  EXPECT_EQ(p["enabled"], true);

  const json::Value& q = buttons[1]->properties;
  EXPECT_EQ(q["borderShape"], 3);
  EXPECT_EQ(q["imagePosition"], 1);
  EXPECT_EQ(q["tintProminence"], 1);
  // The colours must be present as null, which is what resets a button that was prominent before.
  EXPECT_TRUE(q["bezelColor"].is_null());
  EXPECT_TRUE(q["contentTintColor"].is_null());
  EXPECT_EQ(q["appearance"], "NSAppearanceNameAqua");
  EXPECT_EQ(q["enabled"], false);

  // Each button brings its own ring, even though neither control is focused.
  auto rings = views("AgentFocusRing");
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0]->properties["glassStyle"], 0);
  EXPECT_EQ(rings[0]->properties["cornerRadius"], 8);
  EXPECT_EQ(rings[0]->properties["rimMask"]["fillRule"], "evenOdd");
  EXPECT_EQ(rings[0]->properties["hitTestFindsNothing"], true);
}

// Follows the same two controls through four syncs, since what matters is which views survive each
// step and where they lie.
TEST_F(CrewButtons, RingLiesAboveItsButtonAndSyncKeepsViewsAndOrder) {
  json::Value a = control("a");
  a["title"] = "A";
  json::Value b = at(control("b"), 100, 20, 80, 24);
  b["title"] = "B";
  ASSERT_EQ(sync("agent", json::Value::array({a, b})), 1);
  // The web content is at the bottom, then each button directly followed by its ring.
  std::vector<std::string> expected{"WebContentsViewCocoa", "AgentButton:A", "AgentFocusRing", "AgentButton:B",
                                    "AgentFocusRing"};
  EXPECT_EQ(stacking(), expected);
  // Keeps the view itself, so later steps can tell a moved button from a new one with the same
  // title.
  ViewPtr buttonB = views("AgentButton")[1];

  // The same controls in the other order: moved and re-bound, not re-created or restacked.
  b["bounds"]["x"] = 300;
  ASSERT_EQ(sync("agent", json::Value::array({b, a})), 1);
  EXPECT_EQ(stacking(), expected);
  EXPECT_EQ(views("AgentButton")[1], buttonB);
  EXPECT_EQ(buttonB->frame.origin.x, 300);

  // Omitted controls go; a control that changes type loses its button and gets a new ring.
  ViewPtr ringB = views("AgentFocusRing")[1];
  json::Value ringOnly = b;
  ringOnly["type"] = "focus-ring";
  ASSERT_EQ(sync("agent", json::Value::array({ringOnly})), 1);
  EXPECT_EQ(stacking(), (std::vector<std::string>{"WebContentsViewCocoa", "AgentFocusRing"}));
  EXPECT_NE(views("AgentFocusRing")[0], ringB);
  // The button that lost its control is hidden as well as detached, which can be seen only because
  // this test still holds it.
  EXPECT_TRUE(buttonB->hidden);
  EXPECT_EQ(buttonB->superview.lock(), nullptr);

  // An empty set tears everything down and keeps the scope.
  ASSERT_EQ(sync("agent", json::Value::array()), 1);
  EXPECT_EQ(stacking(), (std::vector<std::string>{"WebContentsViewCocoa"}));
}

// Sends one faulty argument at a time to a scope that already has a button, then checks that
// stacking and button are the same as before.
TEST_F(CrewButtons, RefusedSyncLeavesTheScopeAsItWas) {
  ASSERT_EQ(sync("agent", json::Value::array({control("a")})), 1);
  std::vector<std::string> before = stacking();
  ViewPtr button = views("AgentButton")[0];

  EXPECT_EQ(sync("agent", json::Value::array({control("x"), control("x")})), 0);
  json::Value zero = control("a");
  // The length is given explicitly; without it the string would end at the zero byte and be the
  // valid id "a".
  zero["id"] = std::string("a\0b", 3);
  EXPECT_EQ(sync("agent", json::Value::array({zero})), 0);
  EXPECT_EQ(corvio_crew_buttons_sync(host, "agent", "[", &clicks, Clicks::record), 0);
  EXPECT_EQ(corvio_crew_buttons_sync(host, "agent", nullptr, &clicks, Clicks::record), 0);
  EXPECT_EQ(corvio_crew_buttons_sync(nullptr, "agent", "[]", &clicks, Clicks::record), 0);
  EXPECT_EQ(corvio_crew_buttons_sync(host, nullptr, "[]", &clicks, Clicks::record), 0);
  EXPECT_EQ(corvio_crew_buttons_sync(host, "", "[]", &clicks, Clicks::record), 0);
  // One byte over the limit for scope ids; the last line of the test shows that 128 is accepted.
  EXPECT_EQ(corvio_crew_buttons_sync(host, std::string(129, 's').c_str(), "[]", &clicks, Clicks::record), 0);

  // Handles that are not live views, or views outside any window, are refused without use.
  int forged = 0;
  EXPECT_EQ(corvio_crew_buttons_sync(&forged, "agent", "[]", &clicks, Clicks::record), 0);
  // A live view that was never placed in a window, so there is no content view to put controls
  // into.
  ViewPtr loose = platform::createView("NSView", rect(0, 0, 10, 10));
  EXPECT_EQ(corvio_crew_buttons_sync(platform::viewHandle(loose), "agent", "[]", &clicks, Clicks::record), 0);

  EXPECT_EQ(stacking(), before);
  EXPECT_EQ(views("AgentButton")[0], button);
  EXPECT_EQ(corvio_crew_buttons_sync(host, std::string(128, 's').c_str(), "[]", &clicks, Clicks::record), 1);
}

// Empty scopes count as well: sixteen syncs without controls fill the registry.
TEST_F(CrewButtons, SixteenScopesAtMost) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(sync("scope" + std::to_string(i), json::Value::array()), 1) << i;
  EXPECT_EQ(sync("scope16", json::Value::array({control("a")})), 0);
  // At the limit an existing scope can still be synced; only a new one is refused.
  EXPECT_EQ(sync("scope3", json::Value::array({control("a")})), 1);
  corvio_crew_buttons_remove("scope0");
  // Removing a name that was never used has no effect and must not disturb the others.
  corvio_crew_buttons_remove("never-synced");
  EXPECT_EQ(sync("scope16", json::Value::array()), 1);
  // The one button belongs to scope3. The refused sync of scope16 left nothing behind, and its
  // later sync was empty.
  EXPECT_EQ(views("AgentButton").size(), 1u);
  corvio_crew_buttons_remove("scope3");
  EXPECT_TRUE(views("AgentButton").empty());
}

// Sends the same bounds to an unflipped and a flipped content view and expects the same place on
// screen.
TEST_F(CrewButtons, WindowContentCoordinates) {
  json::Value c = at(control("a"), 30, 10, 80, 20);
  ASSERT_EQ(sync("agent", json::Value::array({c})), 1);
  // Unflipped views count y upwards from the bottom: with a content height of 600, a top of 10 and
  // a height of 20 give 600 - 10 - 20 = 570.
  EXPECT_EQ(views("AgentButton")[0]->frame, rect(30, 570, 80, 20));
  EXPECT_EQ(views("AgentFocusRing")[0]->frame, rect(30, 570, 80, 20));

  corvio_sim_set_flipped(host, 1);
  ASSERT_EQ(sync("agent", json::Value::array({c})), 1);
  // In a flipped view y already runs downwards, so the bounds are used as they were sent.
  EXPECT_EQ(views("AgentButton")[0]->frame, rect(30, 10, 80, 20));
  // Either way the control sits 10 points below the top of the content.
  EXPECT_EQ(click(35, 15), platform::viewHandle(views("AgentButton")[0]));
}

// Visibility is followed across key-window changes without a new sync in between, so it must come
// from the observer and not from update().
TEST_F(CrewButtons, RingShowsOnlyWhileRequestedAndTheWindowIsKey) {
  json::Value focused = control("ring", "focus-ring");
  focused["focused"] = true;
  // Focused but not visible: the ring needs both, so it must stay hidden even while the window is
  // key.
  json::Value hiddenRing = control("other", "focus-ring");
  hiddenRing["focused"] = true;
  hiddenRing["visible"] = false;
  ASSERT_EQ(sync("agent", json::Value::array({focused, hiddenRing})), 1);
  auto rings = views("AgentFocusRing");
  EXPECT_FALSE(rings[0]->hidden);
  EXPECT_TRUE(rings[1]->hidden);

  corvio_sim_make_key_window(0);
  EXPECT_TRUE(rings[0]->hidden);
  std::int64_t other = corvio_sim_cover(0, 0, 100, 100, 4242, 1);
  corvio_sim_make_key_window(other);
  EXPECT_TRUE(rings[0]->hidden);
  // Only the requested ring comes back, which shows that the request was remembered while the
  // window was not key.
  corvio_sim_make_key_window(kHostWindow);
  EXPECT_FALSE(rings[0]->hidden);
  EXPECT_TRUE(rings[1]->hidden);

  // The other ring is left out of this sync and removed, so index 0 is certain to be the one that
  // lost focus.
  focused["focused"] = false;
  ASSERT_EQ(sync("agent", json::Value::array({focused})), 1);
  EXPECT_TRUE(views("AgentFocusRing")[0]->hidden);
}

// Reads the mask path: two shapes make a rim, one makes a filled area.
TEST_F(CrewButtons, RimIsOnePointOfGlassOrAFilledShapeWhenTooSmall) {
  json::Value wide = at(control("wide", "focus-ring"), 0, 0, 100, 40);
  // More than half the height of 40, so the outer radius is capped at 20. The inner shape is 98 by
  // 38 with radius 19.
  wide["cornerRadius"] = 50;
  // A width of 2 leaves nothing after one point is taken from each side, so there is no inner
  // shape. The radius of 0.5 is below the cap of 1 and stays.
  json::Value tiny = at(control("tiny", "focus-ring"), 0, 0, 2, 30);
  tiny["cornerRadius"] = 0.5;
  ASSERT_EQ(sync("agent", json::Value::array({wide, tiny})), 1);
  auto rings = views("AgentFocusRing");
  const json::Value& mask = rings[0]->properties["rimMask"];
  EXPECT_EQ(mask["frame"], json::Value({{"x", 0}, {"y", 0}, {"width", 100}, {"height", 40}}));
  ASSERT_EQ(mask["path"].size(), 2u);
  EXPECT_EQ(mask["path"][0]["cornerRadius"], 20);
  EXPECT_EQ(mask["path"][1]["rect"], json::Value({{"x", 1}, {"y", 1}, {"width", 98}, {"height", 38}}));
  EXPECT_EQ(mask["path"][1]["cornerRadius"], 19);
  EXPECT_EQ(mask["actionsDisabled"], true);
  const json::Value& small = rings[1]->properties["rimMask"];
  ASSERT_EQ(small["path"].size(), 1u);
  EXPECT_EQ(small["path"][0]["cornerRadius"], 0.5);
}

// Syncs the same button three times with different bindings and clicks the same point after each
// one.
TEST_F(CrewButtons, ClicksReachTheCallbackOfTheLatestSync) {
  json::Value a = at(control("a"), 10, 10, 80, 24);
  json::Value ring = at(control("ring", "focus-ring"), 200, 10, 80, 24);
  ring["focused"] = true;
  ASSERT_EQ(sync("agent", json::Value::array({a, ring})), 1);
  void* button = platform::viewHandle(views("AgentButton")[0]);

  // The button covers x 10 to 90 and y 10 to 34, so this point is inside it.
  EXPECT_EQ(click(50, 20), button);
  ASSERT_EQ(clicks.seen.size(), 1u);
  EXPECT_EQ(clicks.seen[0].first, "a");
  EXPECT_EQ(clicks.seen[0].second, &clicks);

  // A visible ring takes no clicks: they reach the web content underneath.
  EXPECT_EQ(click(240, 20), corvio_sim_renderer_handle());

  Clicks later;
  ASSERT_EQ(sync("agent", json::Value::array({a, ring}), &later), 1);
  click(50, 20);
  // The first recorder still has one click: the second sync replaced the binding and did not add
  // to it.
  EXPECT_EQ(clicks.seen.size(), 1u);
  ASSERT_EQ(later.seen.size(), 1u);
  EXPECT_EQ(later.seen[0].second, &later);

  // A null callback is allowed: the click does nothing.
  ASSERT_EQ(sync("agent", json::Value::array({a}), &later, nullptr), 1);
  click(50, 20);
  EXPECT_EQ(later.seen.size(), 1u);
}

// Covers each way a button can be out of action: disabled, hidden, its scope removed, and all
// scopes removed.
TEST_F(CrewButtons, DisabledHiddenOrRemovedButtonsReportNothing) {
  json::Value disabled = at(control("disabled"), 10, 10, 80, 24);
  disabled["enabled"] = false;
  json::Value hidden = at(control("hidden"), 100, 10, 80, 24);
  hidden["visible"] = false;
  json::Value shown = at(control("shown"), 200, 10, 80, 24);
  ASSERT_EQ(sync("agent", json::Value::array({disabled, hidden, shown})), 1);
  // Falls on the disabled button, which is still visible; the check that nothing was recorded
  // follows below.
  click(50, 20);
  // A hidden button does not catch the click either, so it reaches the web content.
  EXPECT_EQ(click(140, 20), corvio_sim_renderer_handle());
  EXPECT_TRUE(clicks.seen.empty());

  corvio_crew_buttons_remove("agent");
  EXPECT_EQ(click(240, 20), corvio_sim_renderer_handle());
  // Puts a working button at the same place again, so the silence after the second removal is not
  // left over from the first.
  ASSERT_EQ(sync("other", json::Value::array({shown})), 1);
  corvio_crew_buttons_remove_all();
  click(240, 20);
  EXPECT_TRUE(clicks.seen.empty());
  EXPECT_TRUE(views("AgentButton").empty());
  EXPECT_TRUE(views("AgentFocusRing").empty());
}

// Uses the context as the name of the scope to remove, so the button is torn down while its own
// click is still being handled.
void removeFromCallback(const char*, void* context) { corvio_crew_buttons_remove(static_cast<const char*>(context)); }

TEST_F(CrewButtons, CallbackMayRemoveItsOwnScope) {
  // Static storage outlives the sync call, as the bound context must. The cast is needed only
  // because the context parameter is a pointer to non-const; nothing writes to it.
  static const char scope[] = "agent";
  ASSERT_EQ(sync("agent", json::Value::array({at(control("a"), 10, 10, 80, 24)}), const_cast<char*>(scope),
                 removeFromCallback),
            1);
  click(50, 20);
  EXPECT_TRUE(views("AgentButton").empty());
}

// Swaps the content view of the host window and syncs the same scope again. The controls must move
// to the new view and leave none behind in the old one.
TEST_F(CrewButtons, ReplacedContentViewRebuildsTheScope) {
  ASSERT_EQ(sync("agent", json::Value::array({control("a")})), 1);
  ViewPtr old = content();
  ViewPtr oldButton = views("AgentButton")[0];
  // The swap is done by hand on the simulated window: the new view gets its window, the old one
  // loses it, and the window then points to the new view.
  auto window = platform::windowWithNumber(kHostWindow);
  ViewPtr fresh = platform::createView("BridgedContentView", old->frame);
  fresh->window = window;
  old->window.reset();
  window->contentView = fresh;

  // The old content view's handle still leads to the window only while it is in it.
  host = platform::viewHandle(fresh);
  ASSERT_EQ(sync("agent", json::Value::array({control("a")})), 1);
  EXPECT_EQ(oldButton->superview.lock(), nullptr);
  ASSERT_EQ(views("AgentButton").size(), 1u);
  // A rebuilt scope has new views; the old button is not carried over, even though the id is the
  // same.
  EXPECT_NE(views("AgentButton")[0], oldButton);
}

// Tries both conditions that disable the library while a button is on screen; the button's
// survival shows that the remove functions did nothing either.
TEST_F(CrewButtons, OlderReleaseOrAnotherThreadDoesNothing) {
  ASSERT_EQ(corvio_crew_buttons_available(), 1);
  ASSERT_EQ(sync("agent", json::Value::array({control("a")})), 1);

  // Starts at -1, so a thread body that never ran could not pass for the expected 0.
  int offThread = -1;
  std::thread([&] {
    // Neither call can answer below 0, so a sum of 0 means that both refused.
    offThread = corvio_crew_buttons_available() + corvio_crew_buttons_sync(host, "other", "[]", nullptr, nullptr);
    corvio_crew_buttons_remove("agent");
    corvio_crew_buttons_remove_all();
  }).join();
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(views("AgentButton").size(), 1u);

  // One release below the minimum, now on the main thread, so the release alone decides.
  corvio_sim_set_platform_release(25);
  EXPECT_EQ(corvio_crew_buttons_available(), 0);
  EXPECT_EQ(sync("agent", json::Value::array()), 0);
  corvio_crew_buttons_remove_all();
  EXPECT_EQ(views("AgentButton").size(), 1u);
  // Restored so that TearDown() can clear the registry; at release 25 its call would do nothing
  // and the scope would remain for the next test.
  corvio_sim_set_platform_release(26);
}

}  // namespace
}  // namespace corvio::crew
