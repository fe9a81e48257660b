// The report's exact text, target diagnostic included, for operations that succeed and for checks
// that fail early or late: which keys are present, their values, a check recorded twice.
#include "desk-cursor/tests/desk_cursor_fixture.h"

namespace corvio::desk::testing {
namespace {

// The two types name each other: TextCase stores a function that takes a ReportText&, and
// ReportText takes TextCase as its test parameter. A declaration is enough for the reference. The
// case bodies, which need the members, come after the full class.
class ReportText;

struct TextCase {
  // Becomes the last part of the test's name through the generator at the end of the suite, as in
  // Operations/ReportText.IsExact/ClickSucceeds. GoogleTest needs these names to be unique,
  // non-empty and made of letters, digits or underscores.
  const char* name;
  // A plain function pointer, so a case's lambda can't capture anything and reaches the simulation
  // through the fixture it is handed or through global functions. The void return is what allows
  // ASSERT_ macros inside the lambdas. Each run has to leave exactly one report behind.
  void (*run)(ReportText&);
  // The whole report, compared character by character. Keys in every object stand in alphabetical
  // order and there is no whitespace, so a new key has to be inserted at its sorted place in each
  // case that produces it. The sourceRetirement block is the same in all the cases: no button or
  // key is still owned or down when the report is written.
  const char* text;
};

// The using-declarations make these fixture members public, because the case lambdas are not
// members of the class and call them from outside.
class ReportText : public DeskCursorTest, public ::testing::WithParamInterface<TextCase> {
public:
  using DeskCursorTest::authorizeLatest;
  using DeskCursorTest::beginAction;
  using DeskCursorTest::drive;
  using DeskCursorTest::host;

  // Begins a click and lets its first step ask for the permit.
  void clickUpToPermit() {
    // A failed ASSERT here returns from this helper only; the case that called it goes on with its
    // next line.
    ASSERT_EQ(beginAction(kClick), 1);
    // Runs the first step's checks and stops with the permit still unanswered, so nothing has been
    // posted. The caller answers with authorizeLatest, and whatever it changes before that is seen
    // by the authorize phase, not by the step phase.
    corvio_sim_run();
  }
};

// Runs one case and compares the single report it produced. The checks object lists only what was
// evaluated on the way, so an absent key means that check was not recorded, while false means it
// ran and failed.
TEST_P(ReportText, IsExact) {
  GetParam().run(*this);
  // Fatal on purpose: back() on an empty list is undefined. The exact count also catches an
  // operation that reports twice, for instance once for a failure and again when its source is
  // retired.
  ASSERT_EQ(host.reports.size(), 1U);
  EXPECT_EQ(host.reports.back(), GetParam().text);
}

// The failing cases differ in how far the operation got, and branch and phase in the diagnostic
// say where it stopped. Geometry and routing appear only once the checks that fill them have been
// reached, so moving a check earlier or later changes the expected text of several cases.
INSTANTIATE_TEST_SUITE_P(
    Operations, ReportText,
    ::testing::Values(
        TextCase{"ClickSucceeds",
                 [](ReportText& t) {
                   // Three events are posted and delivered, yet the diagnostic says
                   // deliveredEvents 2 and eventIndex 2: it was taken while the third event was
                   // being dispatched, before that delivery was counted. The branch stays
                   // "checking" because no check failed.
                   ASSERT_EQ(t.beginAction(kClick), 1);
                   // Carries the click all the way to its report, so the case gives no permit
                   // itself.
                   t.drive();
                 },
                 R"({"code":"","cursor":{"x":300,"y":250},"deliveredEvents":3,"humanEpoch":0,"ok":true,"postedEvents":3,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"checking","checks":{"accessibility":true,"contentMatches":true,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"hostRendererMatches":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":true,"listening":true,"monitorActive":true,"nativeHitMatches":true,"nativeHitPresent":true,"notEnded":true,"pointInViewport":true,"rendererBoundsMatch":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"topmostWindowMatches":true,"visible":true,"windowBoundsMatch":true,"windowMatches":true,"windowPresent":true},"deliveredEvents":2,"eventIndex":2,"geometry":{"actualContent":{"height":600,"width":800,"x":100,"y":100},"actualWindow":{"height":600,"width":800,"x":100,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"renderer":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":true,"phase":"app_dispatch","postedEvents":3,"requestId":"op-1","routing":{"branch":"first_covering","checkedCount":1,"firstCoveringBounds":{"height":600,"width":800,"x":100,"y":100},"firstCoveringLayer":0,"firstCoveringPIDMatches":true,"firstCoveringWindowMatches":true,"listAvailable":true,"listCount":1,"listWithinBound":true,"metadata":{"alphaFinite":true,"alphaPresent":true,"boundsPresent":true,"boundsValid":true,"ownerPIDPresent":true,"windowNumberPresent":true},"transparentSkipped":0}}})"},
        TextCase{"TypingSucceeds",
                 [](ReportText& t) {
                   // Two characters give two posted events, and the last snapshot has eventIndex
                   // 1. Typing has no pointer point: hasPointerPoint is false, the cursor stays at
                   // 0,0, and the responder checks take the place of pointInViewport and the
                   // native hit checks. Window routing is still checked.
                   ASSERT_EQ(t.beginAction(R"({"type":"type","text":"ab"})"), 1);
                   t.drive();
                 },
                 R"({"code":"","cursor":{"x":0,"y":0},"deliveredEvents":2,"humanEpoch":0,"ok":true,"postedEvents":2,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"checking","checks":{"accessibility":true,"contentMatches":true,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"hostRendererMatches":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":true,"listening":true,"monitorActive":true,"notEnded":true,"rendererBoundsMatch":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"responderIsView":true,"responderMatches":true,"topmostWindowMatches":true,"visible":true,"windowBoundsMatch":true,"windowMatches":true,"windowPresent":true},"deliveredEvents":1,"eventIndex":1,"geometry":{"actualContent":{"height":600,"width":800,"x":100,"y":100},"actualWindow":{"height":600,"width":800,"x":100,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"renderer":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":false,"phase":"app_dispatch","postedEvents":2,"requestId":"op-1","routing":{"branch":"first_covering","checkedCount":1,"firstCoveringBounds":{"height":600,"width":800,"x":100,"y":100},"firstCoveringLayer":0,"firstCoveringPIDMatches":true,"firstCoveringWindowMatches":true,"listAvailable":true,"listCount":1,"listWithinBound":true,"metadata":{"alphaFinite":true,"alphaPresent":true,"boundsPresent":true,"boundsValid":true,"ownerPIDPresent":true,"windowNumberPresent":true},"transparentSkipped":0}}})"},
        TextCase{"CancelledBeforeAnyCheck",
                 [](ReportText& t) {
                   // The simulation is not run after this, so the first step has not happened when
                   // the cancel arrives.
                   ASSERT_EQ(t.beginAction(kClick), 1);
                   // The id is the one the fixture's first operation carries, the same op-1 seen
                   // as requestId in the other reports. With no check made, targetDiagnostic is
                   // null rather than an object with empty checks. The report is expected without
                   // a further run of the simulation.
                   corvio_desk_cursor_cancel("op-1");
                 },
                 R"({"code":"office_operation_canceled","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":null})"},
        TextCase{"WindowMovedBeforeTheStep",
                 [](ReportText& t) {
                   // The operation has to begin before the window moves, so that the expected
                   // bounds are those at 100,100.
                   ASSERT_EQ(t.beginAction(kClick), 1);
                   // The last two arguments are the new origin, 101,100. One unit of shift is
                   // enough: windowBoundsMatch, contentMatches and layoutMatches all turn false,
                   // so the diagnostic holds every failed comparison and not just the first.
                   corvio_sim_move_window(101, 101, 100);
                   // The step fails at layout_native, before the renderer's bounds and the window
                   // list are looked at. That is why the report has no renderer rectangle, no
                   // routing and no rendererBoundsMatch, though the renderer's presence and
                   // visibility were already recorded.
                   corvio_sim_run();
                 },
                 R"({"code":"office_native_target_changed","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"layout_native","checks":{"accessibility":true,"contentMatches":false,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":false,"listening":true,"monitorActive":true,"notEnded":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"visible":true,"windowBoundsMatch":false,"windowMatches":true,"windowPresent":true},"deliveredEvents":0,"eventIndex":0,"geometry":{"actualContent":{"height":600,"width":800,"x":101,"y":100},"actualWindow":{"height":600,"width":800,"x":101,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":true,"phase":"step","postedEvents":0,"requestId":"op-1"}})"},
        TextCase{"AnotherProcessWindowCoversThePoint",
                 [](ReportText& t) {
                   ASSERT_EQ(t.beginAction(kClick), 1);
                   // This window also contains the click point but is not the one reported, which
                   // shows that routing names the first covering window in the list and doesn't
                   // collect them all.
                   corvio_sim_cover(0, 0, 1440, 900, 4242, 0);
                   // Spans 250 to 350 across and 200 to 300 down, so it contains the point
                   // 300,250. It is found at once: checkedCount is 1 while listCount is 3, the two
                   // covers plus the target window.
                   corvio_sim_cover(250, 200, 100, 100, 4242, 1);
                   // The step fails at window_route because neither the process nor the window
                   // matches. The point and native hit checks come after routing, so their keys
                   // are absent.
                   corvio_sim_run();
                 },
                 R"({"code":"office_native_target_changed","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"window_route","checks":{"accessibility":true,"contentMatches":true,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"hostRendererMatches":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":true,"listening":true,"monitorActive":true,"notEnded":true,"rendererBoundsMatch":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"topmostWindowMatches":false,"visible":true,"windowBoundsMatch":true,"windowMatches":true,"windowPresent":true},"deliveredEvents":0,"eventIndex":0,"geometry":{"actualContent":{"height":600,"width":800,"x":100,"y":100},"actualWindow":{"height":600,"width":800,"x":100,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"renderer":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":true,"phase":"step","postedEvents":0,"requestId":"op-1","routing":{"branch":"first_covering","checkedCount":1,"firstCoveringBounds":{"height":100,"width":100,"x":250,"y":200},"firstCoveringLayer":0,"firstCoveringPIDMatches":false,"firstCoveringWindowMatches":false,"listAvailable":true,"listCount":3,"listWithinBound":true,"metadata":{"alphaFinite":true,"alphaPresent":true,"boundsPresent":true,"boundsValid":true,"ownerPIDPresent":true,"windowNumberPresent":true},"transparentSkipped":0}}})"},
        TextCase{"RendererHiddenBeforeAuthorize",
                 [](ReportText& t) {
                   t.clickUpToPermit();
                   // Must follow clickUpToPermit: hidden any earlier, the renderer would fail the
                   // step phase and no permit would be asked for.
                   corvio_sim_set_hidden(corvio_sim_renderer_handle(), 1);
                   // Authorizing checks the target again from the start with a new diagnostic.
                   // Only the six checks up to rendererVisible are listed, and nothing is carried
                   // over from the step that passed, not even its geometry.
                   EXPECT_EQ(t.authorizeLatest(), 0);
                 },
                 R"({"code":"office_native_permit_rejected","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"layout_renderer","checks":{"handlePresent":true,"notEnded":true,"rendererPresent":true,"rendererVisible":false,"rendererWindowMatches":true,"windowPresent":true},"deliveredEvents":0,"eventIndex":0,"hasPointerPoint":true,"phase":"authorize","postedEvents":0,"requestId":"op-1"}})"},
        TextCase{"AuthorizationRefused",
                 [](ReportText& t) {
                   t.clickUpToPermit();
                   // The argument 0 refuses the permit. The refusal is found before the target is
                   // examined, so only the three permit_sequence checks appear. The code is the
                   // same as for a hidden renderer; only the branch tells the two apart.
                   EXPECT_EQ(t.authorizeLatest(0), 0);
                 },
                 R"({"code":"office_native_permit_rejected","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"permit_sequence","checks":{"deliverySettled":true,"pendingEmpty":true,"permitAllowed":false},"deliveredEvents":0,"eventIndex":0,"hasPointerPoint":true,"phase":"authorize","postedEvents":0,"requestId":"op-1"}})"},
        TextCase{"BeforePostRefused",
                 [](ReportText& t) {
                   // Set before the click begins, but it has no effect until the authorize phase,
                   // where the report shows it.
                   t.host.beforePostAnswer = 0;
                   t.clickUpToPermit();
                   // The host's answer is asked for last, after the target, notFinished and
                   // notHalted checks have all passed, so beforePostAllowed is the only false
                   // entry. Nothing was posted and the cursor is still at 0,0. The permit_sequence
                   // checks passed and are not listed.
                   EXPECT_EQ(t.authorizeLatest(), 0);
                 },
                 R"({"code":"office_native_permit_rejected","cursor":{"x":0,"y":0},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":0,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"before_post","checks":{"accessibility":true,"beforePostAllowed":false,"contentMatches":true,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"hostRendererMatches":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":true,"listening":true,"monitorActive":true,"nativeHitMatches":true,"nativeHitPresent":true,"notEnded":true,"notFinished":true,"notHalted":true,"pointInViewport":true,"rendererBoundsMatch":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"topmostWindowMatches":true,"visible":true,"windowBoundsMatch":true,"windowMatches":true,"windowPresent":true},"deliveredEvents":0,"eventIndex":0,"geometry":{"actualContent":{"height":600,"width":800,"x":100,"y":100},"actualWindow":{"height":600,"width":800,"x":100,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"renderer":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":true,"phase":"authorize","postedEvents":0,"requestId":"op-1","routing":{"branch":"first_covering","checkedCount":1,"firstCoveringBounds":{"height":600,"width":800,"x":100,"y":100},"firstCoveringLayer":0,"firstCoveringPIDMatches":true,"firstCoveringWindowMatches":true,"listAvailable":true,"listCount":1,"listWithinBound":true,"metadata":{"alphaFinite":true,"alphaPresent":true,"boundsPresent":true,"boundsValid":true,"ownerPIDPresent":true,"windowNumberPresent":true},"transparentSkipped":0}}})"},
        TextCase{"EventArrivesInAnotherWindow",
                 [](ReportText& t) {
                   t.clickUpToPermit();
                   // Set while the permit is pending, so that it applies to the click's first
                   // event, the next one to be posted.
                   corvio_sim_misroute_next(0);
                   // The permit is accepted here, since the target itself is in order; the fault
                   // shows only when the event arrives.
                   ASSERT_EQ(t.authorizeLatest(), 1);
                   // Lets the posted event arrive. It counts as posted but not delivered, 1
                   // against 0, and the cursor has already moved to 300,250. Every target check is
                   // true, and applicationWindowMatches is the one that fails; the successful
                   // click does not list that key.
                   corvio_sim_run();
                 },
                 R"({"code":"office_native_target_changed","cursor":{"x":300,"y":250},"deliveredEvents":0,"humanEpoch":0,"ok":false,"postedEvents":1,"sourceRetirement":{"applicationReleaseConfirmed":false,"cleanupEventsPosted":0,"hardwareButtonsDown":0,"hardwareKeysDown":0,"heldInputQuarantined":false,"humanButtonTransfers":0,"humanKeyTransfers":0,"ownedButtons":0,"ownedKeys":0,"privateButtonsDown":0,"privateKeysDown":0,"sourceReferencesReleased":true,"strategy":"private_source_disposal","unconfirmedApplicationButtons":0,"unconfirmedApplicationKeys":0,"unreadableButtons":0},"targetDiagnostic":{"branch":"application_window","checks":{"accessibility":true,"applicationWindowMatches":false,"contentMatches":true,"displayMatches":true,"expectedMonitorActive":true,"foreground":true,"handlePresent":true,"hostRendererMatches":true,"humanEpochMatches":true,"keyWindow":true,"layoutMatches":true,"listening":true,"monitorActive":true,"nativeHitMatches":true,"nativeHitPresent":true,"notEnded":true,"pointInViewport":true,"rendererBoundsMatch":true,"rendererPresent":true,"rendererVisible":true,"rendererWindowMatches":true,"topmostWindowMatches":true,"visible":true,"windowBoundsMatch":true,"windowMatches":true,"windowPresent":true},"deliveredEvents":0,"eventIndex":0,"geometry":{"actualContent":{"height":600,"width":800,"x":100,"y":100},"actualWindow":{"height":600,"width":800,"x":100,"y":100},"expectedContent":{"height":600,"width":800,"x":100,"y":100},"expectedWindow":{"height":600,"width":800,"x":100,"y":100},"renderer":{"height":600,"width":800,"x":100,"y":100},"viewport":{"height":600,"width":800,"x":100,"y":100}},"hasPointerPoint":true,"phase":"app_dispatch","postedEvents":1,"requestId":"op-1","routing":{"branch":"first_covering","checkedCount":1,"firstCoveringBounds":{"height":600,"width":800,"x":100,"y":100},"firstCoveringLayer":0,"firstCoveringPIDMatches":true,"firstCoveringWindowMatches":true,"listAvailable":true,"listCount":1,"listWithinBound":true,"metadata":{"alphaFinite":true,"alphaPresent":true,"boundsPresent":true,"boundsValid":true,"ownerPIDPresent":true,"windowNumberPresent":true},"transparentSkipped":0}}})"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvio::desk::testing
