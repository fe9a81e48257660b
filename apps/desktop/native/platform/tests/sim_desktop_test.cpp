// The simulated desktop: geometry of views, the main queue and clock, and the path of events.
#include <gtest/gtest.h>

#include <vector>

#include "platform/app_state.h"
#include "platform/event_services.h"
#include "platform/main_thread.h"
#include "platform/sim_desktop_control.h"
#include "platform/window_system.h"

namespace corvio::platform {
namespace {

// The simulation is process-wide state, so it is reset both before the host is set up and after
// the test; otherwise windows, taps or queued events would carry over into the next test. The
// handle is the host window's content view.
class SimDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    corvio_sim_reset();
    handle = corvio_sim_setup_host();
  }
  void TearDown() override { corvio_sim_reset(); }
  void* handle = nullptr;
};

TEST_F(SimDesktop, HostViewsConvertToTheWindowAndScreen) {
  auto content = viewFromHandle(handle);
  ASSERT_TRUE(content);
  auto window = windowOf(content);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->number, 101);
  auto renderer = viewFromHandle(corvio_sim_renderer_handle());
  ASSERT_TRUE(renderer);
  EXPECT_EQ(windowOf(renderer), window);
  // The window's top-left is at global (100,100) on a 900-point-high display.
  EXPECT_EQ(window->frame, (NativeRect{{100, 200}, {800, 600}}));
  // The renderer fills the window, so its full bounds come back as the window's frame. The
  // bottom-left y is 900 - 100 - 600 = 200.
  EXPECT_EQ(convertRectToScreen(window, convertRectToWindow(renderer, boundsOf(renderer))), (NativeRect{{100, 200}, {800, 600}}));
  // A point 10 points below the top of the flipped renderer.
  auto local = convertPointFromWindow(renderer, NativePoint{5, 590});
  EXPECT_DOUBLE_EQ(local.x, 5);
  EXPECT_DOUBLE_EQ(local.y, 10);
  EXPECT_EQ(hitTest(content, NativePoint{5, 590}), renderer);
  EXPECT_EQ(hitTest(content, NativePoint{800, 590}), nullptr) << "the far edge is outside";
  // Hit testing skips a hidden view, so the same point now falls to another view of the host.
  renderer->hidden = true;
  EXPECT_EQ(hitTest(content, NativePoint{5, 590})->className, "WebContentsViewCocoa");
  EXPECT_TRUE(hiddenOrHasHiddenAncestor(renderer));
}

TEST_F(SimDesktop, FlippedChildFramesCountFromTheTop) {
  auto content = viewFromHandle(handle);
  auto flippedParent = createView("Parent", NativeRect{{0, 0}, {800, 600}});
  flippedParent->flipped = true;
  auto child = createView("Child", NativeRect{{10, 20}, {30, 40}});
  // Added last, this parent lies in front of the host's own views, so the hit test below reaches
  // its child and not the renderer.
  addSubview(content, flippedParent);
  addSubview(flippedParent, child);
  // The child's lower edge is 20 + 40 = 60 below the parent's top, which gives 600 - 60 = 540 in
  // window coordinates. It spans y 540 to 580, so the point (15, 560) is inside.
  EXPECT_EQ(convertRectToWindow(child, boundsOf(child)), (NativeRect{{10, 540}, {30, 40}}));
  EXPECT_EQ(hitTest(content, NativePoint{15, 560}), child);
}

TEST_F(SimDesktop, HandlesAreCheckedAgainstLiveViews) {
  auto view = createView("Temporary", NativeRect{{0, 0}, {1, 1}});
  void* h = viewHandle(view);
  EXPECT_EQ(viewFromHandle(h), view);
  // The view has no superview to own it, so dropping this reference destroys it and leaves the
  // handle stale.
  view.reset();
  EXPECT_EQ(viewFromHandle(h), nullptr);
  int notAView = 0;
  EXPECT_EQ(viewFromHandle(&notAView), nullptr);
  EXPECT_EQ(viewFromHandle(nullptr), nullptr);
}

TEST_F(SimDesktop, MainQueueRunsInOrderAndDelayedWorkWaitsForTheClock) {
  std::vector<int> order;
  EXPECT_TRUE(isMainThread());
  mainAfter(0.5, [&] { order.push_back(3); });
  // Posts further work from inside a delayed callback; it must run within the same clock advance,
  // before the item due at 0.5 seconds.
  mainAfter(0.2, [&] { order.push_back(2); mainAsync([&] { order.push_back(21); }); });
  mainAsync([&] { order.push_back(1); });
  // Running the queue does not move the simulated clock, so both delayed items stay pending.
  runMainQueue();
  EXPECT_EQ(order, (std::vector<int>{1}));
  auto start = monotonicNanoseconds();
  corvio_sim_advance_ms(200);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 21}));
  // The clock now stands at 200 + 299 = 499 ms, one short of the last item's due time.
  corvio_sim_advance_ms(299);
  EXPECT_EQ(order.size(), 3U);
  corvio_sim_advance_ms(1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 21, 3}));
  // Simulated time moves only by the amounts asked for: 200 + 299 + 1 = 500 ms, however long the
  // test really takes.
  EXPECT_EQ(monotonicNanoseconds() - start, 500'000'000U);
}

TEST_F(SimDesktop, OtherThreadsAreNotMain) {
  bool main = true;
  // The join comes before the check, so the other thread's write to the plain bool is complete
  // when it is read.
  std::thread([&] { main = isMainThread(); }).join();
  EXPECT_FALSE(main);
}

TEST_F(SimDesktop, EventsPassTheTapThenTheApplicationMonitor) {
  std::vector<std::string> seen;
  // The mask has all bits set, so it selects every event kind. A userData of 7 is this test's own
  // mark for an event the tap should drop.
  auto tap = createSessionTap(~0ULL, [&](std::uint32_t kind, InputEvent& event) {
    seen.push_back("tap " + std::to_string(kind));
    return event.userData == 7 ? TapVerdict::drop : TapVerdict::pass;
  });
  // Zero is the id that reports a failed creation. A new tap is then attached to the main run loop
  // and enabled before events are posted.
  ASSERT_NE(tap, 0U);
  ASSERT_TRUE(addTapToMainRunLoop(tap));
  enableTap(tap, true);
  auto monitor = addLocalMonitor(~0ULL, [&](const ApplicationEvent& event) {
    seen.push_back("app " + std::to_string(event.window ? event.window->number : 0));
    // The event being delivered is also the current application event for as long as the monitor
    // runs.
    EXPECT_EQ(currentApplicationEvent(), event.native);
    return true;
  });
  InputEvent move;
  move.type = InputEventType::mouseMoved;
  move.location = NativePoint{150, 150};
  move.sourceStateId = 0x100;
  postEvent(move);
  EXPECT_TRUE(seen.empty()) << "delivery waits for the main queue";
  runMainQueue();
  EXPECT_EQ(seen, (std::vector<std::string>{"tap 5", "app 101"}));
  move.userData = 7;
  postEvent(move);
  runMainQueue();
  // The third entry is the tap's own; without the drop, the monitor would have added a fourth.
  EXPECT_EQ(seen.size(), 3U) << "a dropped event never reaches the application";
  move.location = NativePoint{50, 50};  // outside the host window: not this application's
  move.userData = 0;
  postEvent(move);
  runMainQueue();
  // The tap sees events for the whole session, so it still gets this one; a delivery to the
  // application would have left an "app" entry last.
  EXPECT_EQ(seen.back(), "tap 5");
  // Dropped and outside events still count as posted: of the three, only the first reached the
  // application.
  EXPECT_EQ(corvio_sim_posted_count(), 3);
  EXPECT_EQ(corvio_sim_app_delivered_count(), 1);
  monitor.reset();
  EXPECT_EQ(corvio_sim_local_monitors(), 0);
  // The callback refers to this test's locals, so the tap is removed before they go out of scope.
  invalidateTap(tap);
}

TEST_F(SimDesktop, WithheldEventsWaitAndTapsCanBeDisabled) {
  int calls = 0;
  std::uint32_t lastKind = 0;
  // Declared ahead of the call so that the callback can capture it by reference and find the
  // finished id when it runs.
  TapId tap = 0;
  tap = createSessionTap(1ULL << 10, [&](std::uint32_t kind, InputEvent&) {
    ++calls;
    lastKind = kind;
    if (kind == kTapDisabledByTimeout) invalidateTap(tap);  // removing itself from inside is safe
    return TapVerdict::pass;
  });
  addTapToMainRunLoop(tap);
  enableTap(tap, true);
  corvio_sim_withhold(1);
  corvio_sim_inject_key(10, 56, 0x20000);
  corvio_sim_run();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(corvio_sim_withheld_count(), 1);
  EXPECT_TRUE(sourceKeyDown(hidSystemStateId, 56)) << "the hardware state changes at once";
  // Release only makes the event available again; the callback sees it on the next run.
  corvio_sim_release_withheld();
  corvio_sim_run();
  EXPECT_EQ(calls, 1);
  corvio_sim_disable_taps();
  EXPECT_FALSE(tapEnabled(tap));
  // Disabling takes effect at once, but its notice arrives with this run, and it reaches the
  // callback although the mask selects only kind 10.
  corvio_sim_run();
  EXPECT_EQ(lastKind, kTapDisabledByTimeout);
  EXPECT_EQ(corvio_sim_enabled_taps(), 0);
}

TEST_F(SimDesktop, PermissionsGateTheTap) {
  corvio_sim_set_permissions(0, 1);
  EXPECT_FALSE(accessibilityTrusted());
  // Without accessibility permission, creation fails by returning id 0.
  EXPECT_EQ(createSessionTap(~0ULL, [](std::uint32_t, InputEvent&) { return TapVerdict::pass; }), 0U);
}

TEST_F(SimDesktop, WindowListReportsOnScreenWindowsFrontToBack) {
  // The cover is fully transparent yet still listed, and it comes first because it was opened
  // after the host window.
  auto cover = corvio_sim_cover(10, 20, 30, 40, 4242, 0);
  auto list = onScreenWindowList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ((*list)[0].number, cover);
  EXPECT_EQ((*list)[0].bounds, (NativeRect{{10, 20}, {30, 40}}));
  EXPECT_EQ((*list)[0].alpha, 0);
  // The list uses top-left global space, so the host window's y is 100 here, while its own frame
  // has 200.
  EXPECT_EQ((*list)[1].bounds, (NativeRect{{100, 100}, {800, 600}}));
  EXPECT_EQ((*list)[1].ownerPid, currentProcessId());
}

}  // namespace
}  // namespace corvio::platform
