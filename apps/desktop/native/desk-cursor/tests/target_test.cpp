// Target checks seen through the report's target diagnostic: the window list scan, the keyboard
// responder and the renderer's fit.
#include "desk-cursor/tests/desk_cursor_fixture.h"
#include "platform/app_state.h"
#include "platform/window_system.h"

namespace corvio::desk::testing {
namespace {

using json::Value;
namespace pf = corvio::platform;

class TargetChecks : public DeskCursorTest {
protected:
  // Begins a click and lets its first step check the target; returns the report, if any.
  Value firstStep(const char* action = kClick) {
    // EXPECT is used because ASSERT returns without a value and cannot appear in a function that
    // returns one.
    EXPECT_EQ(beginAction(action), 1) << diagnose().dump();
    corvio_sim_run();
    return lastReport();
  }
  // Covers the whole display, so wherever the click lands the window is over it; pid selects the
  // owning process.
  pf::WindowPtr frontWindow(std::int64_t number, std::int32_t pid) {
    return pf::createWindow(number, pf::NativeRect{{0, 0}, {1440, 900}}, pid);
  }
};

TEST_F(TargetChecks, TransparentOverlayIsSkipped) {
  // The last argument is the opacity. At 0 the overlay is passed over but still counted, so
  // checkedCount is 2: the overlay and the window behind it.
  corvio_sim_cover(0, 0, 1440, 900, 4242, 0);
  ASSERT_EQ(beginAction(kClick), 1);
  drive();
  Value report = lastReport();
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["targetDiagnostic"]["routing"]["transparentSkipped"], 1);
  EXPECT_EQ(report["targetDiagnostic"]["routing"]["checkedCount"], 2);
}

TEST_F(TargetChecks, EntryWithoutAlphaEndsTheScan) {
  auto odd = frontWindow(500, 4242);
  // The first member, the alpha, is missing. The scan stops at such an entry instead of treating
  // it as transparent and going on to the host window.
  odd->listEntry = pf::WindowListEntry{std::nullopt, true, pf::NativeRect{{0, 0}, {10, 10}}, 500, 4242, 0};
  Value report = firstStep();
  const Value& routing = report["targetDiagnostic"]["routing"];
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "window_route");
  EXPECT_EQ(routing["branch"], "alpha_invalid");
  EXPECT_EQ(routing["metadata"], (Value{{"alphaPresent", false}, {"alphaFinite", false}}));
}

TEST_F(TargetChecks, OddWindowListEntriesNameWhatIsMissing) {
  struct Case {
    pf::WindowListEntry entry;
    // Each entry has a valid alpha and one defect: no bounds, a NaN width or no window number. The
    // expected branch therefore names that defect alone.
    const char* branch;
  } cases[] = {
      {{1.0, false, {}, 500, 4242, 0}, "bounds_missing"},
      {{1.0, true, pf::NativeRect{{0, 0}, {NAN, 10}}, 500, 4242, 0}, "bounds_invalid"},
      {{1.0, true, pf::NativeRect{{0, 0}, {10, 10}}, std::nullopt, 4242, 0}, "identity_missing"},
  };
  for (const auto& c : cases) {
    auto odd = frontWindow(500, 4242);
    odd->listEntry = c.entry;
    EXPECT_EQ(firstStep()["targetDiagnostic"]["routing"]["branch"], c.branch);
    // Ends the action, removes the odd window and drops the report, so the next round can begin
    // again and cannot read this round's result.
    corvio_desk_cursor_end("op-1");
    pf::closeWindow(odd);
    host.reports.clear();
  }
}

TEST_F(TargetChecks, AnotherWindowOfTheHostCoveringThePointFails) {
  // The cover belongs to the host's own process, so the pid matches but the window does not. A
  // matching pid is not enough to accept the click.
  corvio_sim_cover(250, 200, 100, 100, pf::currentProcessId(), 1);
  Value routing = firstStep()["targetDiagnostic"]["routing"];
  EXPECT_EQ(routing["branch"], "first_covering");
  EXPECT_EQ(routing["firstCoveringPIDMatches"], true);
  EXPECT_EQ(routing["firstCoveringWindowMatches"], false);
  EXPECT_EQ(routing["firstCoveringBounds"], (Value{{"x", 250.0}, {"y", 200.0}, {"width", 100.0}, {"height", 100.0}}));
}

TEST_F(TargetChecks, OverlongWindowListFailsBeforeAnyEntry) {
  // With the host window this makes 513 entries. Their alpha of 0 would get them skipped one by
  // one, so the failure comes from the length alone, and checkedCount 0 shows that it is tested
  // before the scan.
  for (int i = 0; i < 512; ++i) frontWindow(2000 + i, 4242)->alpha = 0;
  Value routing = firstStep()["targetDiagnostic"]["routing"];
  EXPECT_EQ(routing["branch"], "list_bound");
  EXPECT_EQ(routing["listCount"], 513);
  EXPECT_EQ(routing["listWithinBound"], false);
  EXPECT_EQ(routing["checkedCount"], 0);
}

TEST_F(TargetChecks, KeyboardEventsNeedAViewAsResponder) {
  // Makes the window itself the responder, with no view to receive keys. A keypress has no
  // position, so hasPointerPoint is false and the responder decides the outcome.
  pf::windowWithNumber(101)->responderKind = pf::ResponderKind::window;
  Value report = firstStep(R"({"type":"keypress","keys":[{"code":4,"flag":0}]})");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "keyboard_responder_missing");
  EXPECT_EQ(report["targetDiagnostic"]["hasPointerPoint"], false);
  EXPECT_EQ(report["targetDiagnostic"]["checks"]["responderIsView"], false);
}

TEST_F(TargetChecks, ResponderInsideTheRendererPasses) {
  auto window = pf::windowWithNumber(101);
  auto renderer = pf::viewFromHandle(corvio_sim_renderer_handle());
  auto field = pf::createView("TextField", pf::NativeRect{{10, 10}, {100, 20}});
  pf::addSubview(renderer, field);
  // A descendant of the renderer is accepted as well, not just the renderer view itself.
  window->responderView = field;
  ASSERT_EQ(beginAction(R"({"type":"keypress","keys":[{"code":4,"flag":0}]})"), 1);
  drive();
  EXPECT_EQ(lastReport()["ok"], true);
  EXPECT_EQ(lastReport()["targetDiagnostic"]["checks"]["responderMatches"], true);
  window->responderView = pf::viewFromHandle(handle);  // the host view itself is outside the renderer
  // Clears what the first keypress left behind, so the report read below can only come from the
  // second.
  corvio_desk_cursor_end("op-1");
  host.reports.clear();
  authorized = 0;
  host.permits.clear();
  Value report = firstStep(R"({"type":"keypress","keys":[{"code":4,"flag":0}]})");
  // A responder that is a view in the wrong place gets its own branch, distinct from
  // keyboard_responder_missing.
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "keyboard_responder");
}

TEST_F(TargetChecks, RendererMustFillTheHostViewToWithinATenthOfAPoint) {
  auto renderer = pf::viewFromHandle(corvio_sim_renderer_handle());
  // The fit is checked when the action begins, so the refusal is the return value 0 and its cause
  // comes from diagnose(), not from a report. Against a width of 800, a gap of 0.1 is refused and
  // one of 0.05 accepted.
  renderer->frame.size.width = 799.9;
  EXPECT_EQ(beginAction(kClick), 0);
  EXPECT_EQ(diagnose()["branch"], "host_renderer_not_found");
  renderer->frame.size.width = 799.95;
  EXPECT_EQ(beginAction(kClick), 1) << diagnose().dump();
}

}  // namespace
}  // namespace corvio::desk::testing
