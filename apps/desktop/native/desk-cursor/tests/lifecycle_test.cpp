// The operation lifecycle through the C interface: begin branches, permits, time-outs, every
// finish code, the report, state, cancel, end and the begin diagnostic.
#include <thread>

#include "desk-cursor/tests/desk_cursor_fixture.h"
#include "platform/window_system.h"

namespace corvio::desk::testing {
namespace {

using json::Value;

// Compares the permits, the report and the state as whole values, so a key added, dropped or
// renamed in them fails here. A click with count 1 takes three events, each with its own permit at
// the same point.
TEST_F(DeskCursorTest, ClickRunsToAnExactReport) {
  ASSERT_EQ(beginAction(kClick), 1);
  EXPECT_EQ(diagnose()["branch"], "accepted");
  drive();
  ASSERT_EQ(host.reports.size(), 1U);
  EXPECT_EQ(host.permits, (std::vector<std::string>{R"({"index":0,"point":{"x":300,"y":250}})",
                                                    R"({"index":1,"point":{"x":300,"y":250}})",
                                                    R"({"index":2,"point":{"x":300,"y":250}})"}));
  Value report = lastReport();
  Value checks{{"notEnded", true}, {"handlePresent", true}, {"rendererPresent", true}, {"windowPresent", true},
               {"rendererWindowMatches", true}, {"rendererVisible", true}, {"layoutMatches", true},
               {"windowMatches", true}, {"contentMatches", true}, {"windowBoundsMatch", true},
               {"displayMatches", true}, {"humanEpochMatches", true}, {"monitorActive", true},
               {"expectedMonitorActive", true}, {"foreground", true}, {"keyWindow", true}, {"visible", true},
               {"accessibility", true}, {"listening", true}, {"hostRendererMatches", true},
               {"rendererBoundsMatch", true}, {"topmostWindowMatches", true}, {"pointInViewport", true},
               {"nativeHitPresent", true}, {"nativeHitMatches", true}};
  // The simulated window, its content, the viewport and the renderer coincide at 100,100 with 800
  // by 600, so one rectangle serves all six geometry entries and the covering bounds. The click at
  // 300,250 lies inside it.
  Value rect{{"x", 100.0}, {"y", 100.0}, {"width", 800.0}, {"height", 600.0}};
  Value routing{{"branch", "first_covering"}, {"listAvailable", true}, {"checkedCount", 1}, {"transparentSkipped", 0},
                {"listCount", 1}, {"listWithinBound", true}, {"firstCoveringBounds", rect},
                {"firstCoveringWindowMatches", true}, {"firstCoveringPIDMatches", true}, {"firstCoveringLayer", 0},
                {"metadata", {{"alphaPresent", true}, {"alphaFinite", true}, {"boundsPresent", true}, {"boundsValid", true},
                              {"windowNumberPresent", true}, {"ownerPIDPresent", true}}}};
  // The diagnostic dates from the application dispatch of the last event, index 2. Three events
  // are posted but this one's delivery is not counted yet, so deliveredEvents is 2 here and 3 in
  // the report. The branch keeps its initial value because no check failed.
  Value diagnostic{{"requestId", "op-1"}, {"phase", "app_dispatch"}, {"branch", "checking"}, {"checks", checks},
                   {"postedEvents", 3}, {"deliveredEvents", 2}, {"hasPointerPoint", true}, {"eventIndex", 2},
                   {"geometry", {{"expectedContent", rect}, {"actualContent", rect}, {"expectedWindow", rect},
                                 {"actualWindow", rect}, {"viewport", rect}, {"renderer", rect}}},
                   {"routing", routing}};
  // The button went down and came up again, so nothing is left owned, down or unconfirmed.
  // applicationReleaseConfirmed is false even after a successful click, so it is no sign of
  // failure.
  Value retirement{{"strategy", "private_source_disposal"}, {"ownedKeys", 0}, {"ownedButtons", 0},
                   {"privateKeysDown", 0}, {"privateButtonsDown", 0}, {"hardwareKeysDown", 0},
                   {"hardwareButtonsDown", 0}, {"unreadableButtons", 0}, {"humanKeyTransfers", 0},
                   {"humanButtonTransfers", 0}, {"unconfirmedApplicationKeys", 0},
                   {"unconfirmedApplicationButtons", 0}, {"cleanupEventsPosted", 0},
                   {"sourceReferencesReleased", true}, {"applicationReleaseConfirmed", false},
                   {"heldInputQuarantined", false}};
  Value expected{{"ok", true}, {"code", ""}, {"postedEvents", 3}, {"deliveredEvents", 3}, {"humanEpoch", 0},
                 {"cursor", {{"x", 300.0}, {"y", 250.0}}}, {"sourceRetirement", retirement},
                 {"targetDiagnostic", diagnostic}};
  EXPECT_EQ(report, expected) << report.dump();
  EXPECT_EQ(corvio_sim_posted_count(), 3);
  EXPECT_EQ(corvio_sim_app_delivered_count(), 3);
  // The events carry the stamp tag + index, in posting order.
  char event[2048];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(corvio_sim_posted_event(i, event, sizeof event), 1);
    EXPECT_EQ(json::read(event)["fields"]["userData"], 1000 + i);
  }
  EXPECT_EQ(state(), (Value{{"ownsCurrentEvent", false}, {"humanEpoch", 0}, {"interrupted", false},
                            {"postedEvents", 3}, {"deliveredEvents", 3}}));
  // A finished operation keeps its place until the host ends it.
  EXPECT_EQ(beginAction(kMove), 0);
  EXPECT_EQ(diagnose()["branch"], "native_busy");
  corvio_desk_cursor_end("op-1");
  EXPECT_EQ(state(), nullptr);
  EXPECT_EQ(corvio_sim_local_monitors(), 0);
  EXPECT_EQ(corvio_sim_enabled_taps(), 0) << "no operation and no human callback: the tap goes";
}

TEST_F(DeskCursorTest, PermitCallbackMayAuthorizeAtOnce) {
  host.authorizeInPermit = true;
  ASSERT_EQ(beginAction(kClick), 1);
  // drive is not used here, because it would answer each recorded permit a second time through
  // authorizeLatest. The loop only moves the clock, by at most 100 steps of 5 ms, that is 500 ms.
  for (int i = 0; i < 100 && host.reports.empty(); ++i) corvio_sim_advance_ms(5);
  ASSERT_EQ(host.reports.size(), 1U);
  EXPECT_EQ(lastReport()["ok"], true);
  EXPECT_EQ(lastReport()["deliveredEvents"], 3);
}

// --- begin branches ---

struct BeginCase {
  const char* name;
  const char* branch;
  // Changes the request text or the desktop after inspect; returns the request to begin with.
  std::string (*arrange)(DeskCursorTest& test, const std::string& request);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const BeginCase& c, std::ostream* out) { *out << c.name; }

class BeginBranches : public DeskCursorTest, public ::testing::WithParamInterface<BeginCase> {
public:
  std::string requestFor(const std::string& action) { return request(action); }
};

// Replaces the first match only and returns the text unchanged when nothing matches; the case
// would then begin with a valid request and fail. The patterns rely on how json::write lays out
// the request: no spaces, and height as the first key of the viewport.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_P(BeginBranches, RefusesWithItsBranch) {
  // request() measures the desktop through inspect before arrange runs. In the cases that change
  // the desktop, the expected geometry is therefore out of date by the time begin compares it.
  std::string text = GetParam().arrange(*this, request(kClick));
  EXPECT_EQ(begin(text), 0);
  Value diagnostic = diagnose();
  EXPECT_EQ(diagnostic["branch"], GetParam().branch) << diagnostic.dump();
  EXPECT_EQ(diagnostic["effects"], "not_started");
  EXPECT_EQ(diagnostic["bridgeBranch"], "native");
  EXPECT_EQ(state(), nullptr) << "a refused begin registers nothing";
  EXPECT_EQ(corvio_sim_local_monitors(), 0);
  EXPECT_TRUE(host.reports.empty());
}

// The first eight cases alter the text and leave the desktop alone; the rest keep the text and
// alter the desktop. In ViewportBeyondContent the bottom edge becomes 100 + 600.5 = 700.5, half a
// unit past the content's 700. TagTooLarge is one above the tag that
// LargestTagStampsWithoutOverflow begins with.
INSTANTIATE_TEST_SUITE_P(
    Branches, BeginBranches,
    ::testing::Values(
        BeginCase{"NotJson", "request_invalid", [](DeskCursorTest&, const std::string&) { return std::string("{"); }},
        BeginCase{"EmptyId", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("id":"op-1")", R"("id":"")"); }},
        BeginCase{"IdWithZero", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("id":"op-1")", R"("id":"op\u00001")"); }},
        BeginCase{"IdOf129Bytes", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("id":"op-1")", "\"id\":\"" + std::string(129, 'a') + "\""); }},
        BeginCase{"TagZero", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("tag":"1000")", R"("tag":"0")"); }},
        BeginCase{"TagTooLarge", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("tag":"1000")", R"("tag":"9223372036854767615")"); }},
        BeginCase{"ViewportBeyondContent", "request_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("viewport":{"height":600)", R"("viewport":{"height":600.5)"); }},
        BeginCase{"UnknownAction", "event_plan_invalid",
                  [](DeskCursorTest&, const std::string& r) { return replaced(r, R"("type":"click")", R"("type":"fly")"); }},
        BeginCase{"RendererHidden", "host_renderer_not_found",
                  [](DeskCursorTest&, const std::string& r) {
                    corvio_sim_set_hidden(corvio_sim_renderer_handle(), 1);
                    return r;
                  }},
        BeginCase{"WindowMovedAfterInspect", "layout_changed",
                  [](DeskCursorTest&, const std::string& r) {
                    // x goes from 100 to 101. One unit is past the tenth that rectangle nearness
                    // allows, so the bounds no longer match the measured ones.
                    corvio_sim_move_window(101, 101, 100);
                    return r;
                  }},
        BeginCase{"NotFrontmost", "layout_changed",
                  [](DeskCursorTest&, const std::string& r) {
                    // sameLayout ignores the foreground flag, so this case shows that begin also
                    // demands a foreground window and reports the lack of it under the same
                    // branch.
                    corvio_sim_set_frontmost(4242, 0);
                    return r;
                  }},
        BeginCase{"NoAccessibility", "monitor_install_failed",
                  [](DeskCursorTest&, const std::string& r) {
                    // The grant goes away after inspect has set up the tap, so begin has to look
                    // at the grants again instead of relying on the tap it finds.
                    corvio_sim_set_permissions(0, 1);
                    return r;
                  }},
        BeginCase{"NoListening", "monitor_install_failed",
                  [](DeskCursorTest&, const std::string& r) {
                    corvio_sim_set_permissions(1, 0);
                    return r;
                  }}),
    [](const ::testing::TestParamInfo<BeginCase>& info) { return std::string(info.param.name); });

TEST_F(DeskCursorTest, NullArgumentsAreInvalidWithAnExactDiagnostic) {
  EXPECT_EQ(corvio_desk_cursor_begin(nullptr, nullptr, &host, hostPermit, hostBeforePost, hostResult), 0);
  EXPECT_EQ(diagnose(), json::read(R"({"bridgeBranch":"native","branch":"request_invalid","checks":{"heldInputQuarantined":false,)"
                                   R"("hostRendererFound":false,"localMonitorInstalled":false,"requestValid":false},)"
                                   R"("effects":"not_started"})"));
  // Each of the calls below leaves out one required argument. diagnose describes the latest begin,
  // so the first reading belongs to the call without a handle and the second to the call without
  // the before-post callback.
  auto text = request(kClick);
  EXPECT_EQ(corvio_desk_cursor_begin(handle, text.c_str(), &host, nullptr, hostBeforePost, hostResult), 0);
  EXPECT_EQ(corvio_desk_cursor_begin(nullptr, text.c_str(), &host, hostPermit, hostBeforePost, hostResult), 0);
  Value diagnostic = diagnose();
  EXPECT_EQ(diagnostic["branch"], "request_invalid");
  EXPECT_FALSE(diagnostic.contains("requestId")) << "nothing was decoded yet";
  EXPECT_FALSE(diagnostic.contains("target"));
  EXPECT_EQ(corvio_desk_cursor_begin(handle, text.c_str(), &host, hostPermit, nullptr, hostResult), 0);
  diagnostic = diagnose();
  EXPECT_EQ(diagnostic["checks"]["foreground"], true) << "a measurable handle adds its geometry";
  EXPECT_FALSE(diagnostic.contains("target")) << "but without a request there is no target";
}

TEST_F(DeskCursorTest, WithoutGrantsInspectReportsThemAndBeginBlamesTheMonitor) {
  // Taken away before inspect, so the request itself carries monitorActive as false, which
  // sameLayout does not accept. Begin still names the monitor, so that failure has to be found
  // before the layouts are compared.
  corvio_sim_set_permissions(0, 1);
  Value geometry = json::read(inspect());
  EXPECT_EQ(geometry["accessibility"], false);
  EXPECT_EQ(geometry["monitorActive"], false);
  EXPECT_EQ(corvio_sim_enabled_taps(), 0);
  EXPECT_EQ(beginAction(kClick), 0);
  Value diagnostic = diagnose();
  EXPECT_EQ(diagnostic["branch"], "monitor_install_failed");
  EXPECT_EQ(diagnostic["checks"]["accessibility"], false);
  EXPECT_EQ(diagnostic["checks"]["localMonitorInstalled"], false);
}

TEST_F(DeskCursorTest, AcceptedDiagnosticDescribesTheViewsAtTheCentre) {
  ASSERT_EQ(beginAction(kClick), 1);
  Value diagnostic = diagnose();
  EXPECT_EQ(diagnostic["effects"], "accepted");
  EXPECT_EQ(diagnostic["checks"]["localMonitorInstalled"], true);
  EXPECT_EQ(diagnostic["checks"]["layoutMatches"], true);
  EXPECT_EQ(diagnostic["checks"]["viewportInContent"], true);
  const Value& target = diagnostic["target"];
  EXPECT_EQ(target["handleClass"], "BridgedContentView");
  EXPECT_EQ(target["centerHitClass"], "RenderWidgetHostViewCocoa");
  EXPECT_EQ(target["truncated"], false);
  // The list runs upwards from the view hit at the viewport's centre: entry 0 is the renderer and
  // entry 2 is the handle itself. The deltas are zero because renderer and viewport have the same
  // rectangle.
  ASSERT_EQ(target["ancestors"].size(), 3U);
  EXPECT_EQ(target["ancestors"][0]["className"], "RenderWidgetHostViewCocoa");
  EXPECT_EQ(target["ancestors"][0]["matchesViewport"], true);
  EXPECT_EQ(target["ancestors"][0]["delta"], (Value{{"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 0.0}}));
  EXPECT_EQ(target["ancestors"][2]["isHandle"], true);
}

TEST_F(DeskCursorTest, BusyBeginNamesTheNewRequest) {
  ASSERT_EQ(beginAction(kClick), 1);
  // The first operation is still registered, so this one is refused. The request is decoded before
  // the busy check, which is why the diagnostic can name op-2.
  EXPECT_EQ(begin(request(kMove, "op-2")), 0);
  EXPECT_EQ(diagnose()["branch"], "native_busy");
  EXPECT_EQ(diagnose()["requestId"], "op-2");
}

TEST_F(DeskCursorTest, OffTheMainThreadNothingActsAndBeginRecordsWhy) {
  auto text = request(kClick);
  // Starting from -1 tells a call that returned 0 from one whose result was not stored. The thread
  // is joined before the main thread reads the results and the buffer.
  std::int32_t results[6] = {-1, -1, -1, -1, -1, -1};
  char buffer[512] = "untouched";
  std::thread([&] {
    results[0] = corvio_desk_cursor_available();
    results[1] = corvio_desk_cursor_inspect(handle, buffer, sizeof buffer);
    results[2] = corvio_desk_cursor_begin(handle, text.c_str(), &host, hostPermit, hostBeforePost, hostResult);
    results[3] = corvio_desk_cursor_authorize("op-1", 0, 1);
    results[4] = corvio_desk_cursor_state("op-1", buffer, sizeof buffer);
    results[5] = corvio_desk_cursor_diagnose(buffer, sizeof buffer);
    corvio_desk_cursor_dispose();
  }).join();
  for (auto result : results) EXPECT_EQ(result, 0);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(corvio_desk_cursor_available(), 1);
  EXPECT_EQ(diagnose()["branch"], "native_not_main");
}

TEST_F(DeskCursorTest, DiagnoseBeforeAnyBeginWritesTheFallbackWholeOrNot) {
  const std::string fallback = R"({"bridgeBranch":"native","branch":"not_attempted","effects":"not_started"})";
  ASSERT_EQ(fallback.size(), 74U);
  char buffer[128] = "x";
  // The 74 characters need 75 bytes with the terminating zero. With 74 the buffer keeps its old
  // content, so the text is not cut short to fit.
  EXPECT_EQ(corvio_desk_cursor_diagnose(buffer, 74), 0);
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(corvio_desk_cursor_diagnose(buffer, 75), 1);
  EXPECT_EQ(buffer, fallback);
  EXPECT_EQ(corvio_desk_cursor_diagnose(nullptr, 75), 0);
}

TEST_F(DeskCursorTest, AuthorizeAndStateCheckTheirArguments) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  ASSERT_EQ(host.permits.size(), 1U);
  EXPECT_EQ(corvio_desk_cursor_authorize("op-1", -1, 1), 0);
  EXPECT_EQ(corvio_desk_cursor_authorize("op-1", 4096, 1), 0);
  EXPECT_EQ(corvio_desk_cursor_authorize(nullptr, 0, 1), 0);
  EXPECT_EQ(corvio_desk_cursor_authorize("other", 0, 1), 0);
  char buffer[64] = "untouched";
  EXPECT_EQ(corvio_desk_cursor_state("other", buffer, sizeof buffer), 0);
  EXPECT_EQ(corvio_desk_cursor_state(nullptr, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
  corvio_desk_cursor_cancel(nullptr);
  corvio_desk_cursor_end(nullptr);
  EXPECT_EQ(state()["postedEvents"], 0) << "the operation is untouched";
  EXPECT_EQ(corvio_desk_cursor_authorize("op-1", 0, 1), 1);
}

TEST_F(DeskCursorTest, InspectWithoutHandleStillInstallsTheTap) {
  char buffer[64];
  EXPECT_EQ(corvio_desk_cursor_inspect(nullptr, buffer, sizeof buffer), 0);
  // inspect returned 0 and the tap is enabled all the same, so watching for human input does not
  // depend on a valid handle.
  EXPECT_EQ(corvio_sim_enabled_taps(), 1);
  int notAView = 0;
  EXPECT_EQ(corvio_desk_cursor_inspect(&notAView, buffer, sizeof buffer), 0) << "unknown handles are refused";
}

// --- finish codes ---

TEST_F(DeskCursorTest, PermitCallbackRefusalRejectsWithoutHalting) {
  host.permitAnswer = 0;
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_permit_rejected");
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["targetDiagnostic"]["phase"], "step");
  // The step's target checks passed and the refusal came from the host, so the branch still has
  // its initial value. Unlike a refused authorize call, a refusal by the callback also leaves
  // interrupted false.
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "checking");
  EXPECT_EQ(state()["interrupted"], false);
}

TEST_F(DeskCursorTest, RefusedAuthorizationIsAPermitSequenceFailure) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  EXPECT_EQ(authorizeLatest(0), 0);
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_permit_rejected");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "permit_sequence");
  // Exactly these three checks are present, so authorize starts a fresh diagnostic and the step's
  // target facts do not carry over. The two true ones show that no earlier event was outstanding.
  EXPECT_EQ(report["targetDiagnostic"]["checks"], (Value{{"permitAllowed", false}, {"pendingEmpty", true}, {"deliverySettled", true}}));
  EXPECT_EQ(state()["interrupted"], true);
}

TEST_F(DeskCursorTest, BeforePostRefusalPostsNothing) {
  // This callback is asked after the permit has been accepted and before anything is posted, so a
  // refusal leaves both the report's count and the simulator's count at 0.
  host.beforePostAnswer = 0;
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  EXPECT_EQ(authorizeLatest(), 0);
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_permit_rejected");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "before_post");
  EXPECT_EQ(report["targetDiagnostic"]["checks"]["beforePostAllowed"], false);
  EXPECT_EQ(report["postedEvents"], 0);
  EXPECT_EQ(corvio_sim_posted_count(), 0);
}

TEST_F(DeskCursorTest, WrongIndexChangesNothingAndThePermitTimesOut) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  // Index 0 is awaited, so authorizing index 1 returns 0 and leaves the permit open with its timer
  // still running. The steps of 1999 and 1 ms then reach the 2000 ms limit exactly.
  EXPECT_EQ(corvio_desk_cursor_authorize("op-1", 1, 1), 0);
  EXPECT_TRUE(host.reports.empty());
  corvio_sim_advance_ms(1999);
  EXPECT_TRUE(host.reports.empty());
  corvio_sim_advance_ms(1);
  EXPECT_EQ(lastReport()["code"], "office_native_permit_timeout");
  EXPECT_EQ(corvio_desk_cursor_authorize("op-1", 0, 1), 0) << "too late";
}

TEST_F(DeskCursorTest, TargetChangeAtAStepFinishesTheOperation) {
  ASSERT_EQ(beginAction(kClick), 1);
  // The cover spans x 250 to 350 and y 200 to 300, so it lies over the click at 300,250, and it
  // belongs to another process. The step finds it before asking, which is why no permit is
  // recorded.
  corvio_sim_cover(250, 200, 100, 100, 4242, 1);
  corvio_sim_run();
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_target_changed");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "window_route");
  EXPECT_EQ(report["targetDiagnostic"]["routing"]["firstCoveringPIDMatches"], false);
  EXPECT_TRUE(host.permits.empty());
}

TEST_F(DeskCursorTest, LostDeliveryTimesOutAndNoLongerBlocksRetirement) {
  ASSERT_EQ(beginAction(kClick), 1);
  // Holds back what is posted from here on, so event 0 counts as posted but does not reach the
  // application. Its delivery is given up after 999 + 1 = 1000 ms.
  corvio_sim_withhold(1);
  corvio_sim_run();
  ASSERT_EQ(authorizeLatest(), 1);
  corvio_sim_advance_ms(999);
  EXPECT_TRUE(host.reports.empty());
  corvio_sim_advance_ms(1);
  EXPECT_EQ(lastReport()["code"], "office_native_delivery_unconfirmed");
  EXPECT_EQ(lastReport()["postedEvents"], 1);
  EXPECT_EQ(lastReport()["deliveredEvents"], 0);
  corvio_desk_cursor_end("op-1");
  EXPECT_EQ(state(), nullptr) << "the lost event no longer holds the operation";
  // The event turns up after all: it is dropped, never delivered.
  corvio_sim_withhold(0);
  corvio_sim_release_withheld();
  corvio_sim_run();
  EXPECT_EQ(corvio_sim_app_delivered_count(), 0);
  host.reports.clear();
  host.permits.clear();
  authorized = 0;
  EXPECT_EQ(beginAction(kMove), 1) << diagnose().dump();
}

TEST_F(DeskCursorTest, EndWhileInFlightWaitsForTheEvent) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_withhold(1);
  corvio_sim_run();
  ASSERT_EQ(authorizeLatest(), 1);
  corvio_desk_cursor_end("op-1");
  EXPECT_TRUE(host.reports.empty()) << "end suppresses the report";
  EXPECT_NE(state(), nullptr) << "still registered while its event travels";
  corvio_sim_withhold(0);
  corvio_sim_release_withheld();
  // The clock is not advanced in this test: the arrival of the event lets the ended operation
  // retire, not the delivery time-out.
  corvio_sim_run();
  EXPECT_EQ(state(), nullptr);
  EXPECT_EQ(corvio_sim_app_delivered_count(), 0) << "dropped on arrival";
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(DeskCursorTest, CancelledOperationWhoseEventIsLostStillRetires) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_withhold(1);
  corvio_sim_run();
  ASSERT_EQ(authorizeLatest(), 1);
  // cancel reports at once although an event is still out, and end then has to wait for it. The
  // time-out 1000 ms later only retires the operation and adds no second report.
  corvio_desk_cursor_cancel("op-1");
  EXPECT_EQ(lastReport()["code"], "office_operation_canceled");
  corvio_desk_cursor_end("op-1");
  EXPECT_NE(state(), nullptr) << "its event is still travelling";
  corvio_sim_advance_ms(1000);
  EXPECT_EQ(state(), nullptr) << "given up after the delivery time-out";
  EXPECT_EQ(host.reports.size(), 1U);
  corvio_sim_discard_withheld();
}

TEST_F(DeskCursorTest, CancelReportsOnce) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  corvio_desk_cursor_cancel("op-1");
  corvio_desk_cursor_cancel("op-1");
  ASSERT_EQ(host.reports.size(), 1U);
  EXPECT_EQ(lastReport()["code"], "office_operation_canceled");
  corvio_sim_advance_ms(3000);
  EXPECT_EQ(host.reports.size(), 1U) << "the permit timer does nothing once finished";
}

TEST_F(DeskCursorTest, UnreadableCursorTurnsSuccessIntoCursorUnconfirmed) {
  ASSERT_EQ(beginAction(kMove), 1);
  // The first round answers the only permit and the second lets the event arrive. The cursor thus
  // becomes unreadable after the delivery but before the operation reads it for the report.
  drive(2);
  corvio_sim_set_cursor_readable(0);
  drive();
  Value report = lastReport();
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["code"], "office_cursor_unconfirmed");
  // A failed read is written as 0,0, which is also a possible position, so ok and code have to be
  // looked at first.
  EXPECT_EQ(report["cursor"], (Value{{"x", 0.0}, {"y", 0.0}}));
  EXPECT_EQ(report["deliveredEvents"], 1);
}

TEST_F(DeskCursorTest, DisabledTapLosesTheMonitor) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  corvio_sim_disable_taps();
  corvio_sim_run();
  EXPECT_EQ(lastReport()["code"], "office_input_monitor_lost");
  EXPECT_EQ(lastReport()["humanEpoch"], 0) << "the report precedes the notice of the loss";
  // The next inspect rebuilds the tap; the loss counted as human input.
  corvio_desk_cursor_end("op-1");
  Value geometry = json::read(inspect());
  EXPECT_EQ(geometry["monitorActive"], true);
  // A request measured before the loss carries epoch 0 and no longer matches this layout, so the
  // host has to inspect again before its next begin.
  EXPECT_EQ(geometry["humanEpoch"], 1);
}

TEST_F(DeskCursorTest, EventInAnotherWindowIsDropped) {
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_run();
  // The checks before posting all pass; only the handling in the application shows that the event
  // landed in another window. It is therefore posted, yet the application's delivered count stays
  // 0.
  corvio_sim_misroute_next(0);
  ASSERT_EQ(authorizeLatest(), 1);
  corvio_sim_run();
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_target_changed");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "application_window");
  EXPECT_EQ(report["targetDiagnostic"]["checks"]["applicationWindowMatches"], false);
  EXPECT_EQ(corvio_sim_app_delivered_count(), 0);
}

TEST_F(DeskCursorTest, LargestTagStampsWithoutOverflow) {
  // Forty letters make enough events to look at index 3. Its stamp is 9223372036854767614 + 3 =
  // 9223372036854767617, which is 8190 below the largest signed 64-bit value.
  auto text = request(R"({"type":"type","text":")" + std::string(40, 'a') + R"("})", "op-1", "9223372036854767614");
  ASSERT_EQ(begin(text), 1);
  drive();
  EXPECT_EQ(lastReport()["ok"], true);
  char event[2048];
  ASSERT_EQ(corvio_sim_posted_event(3, event, sizeof event), 1);
  EXPECT_EQ(json::read(event)["fields"]["userData"], 9223372036854767617LL);
}

}  // namespace
}  // namespace corvio::desk::testing
