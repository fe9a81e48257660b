// Human input against a running operation: halting, taking over held keys and buttons, the
// quarantine of held input, notices, and own events out of sequence.
#include "desk-cursor/tests/desk_cursor_fixture.h"
#include "platform/event_services.h"

namespace corvio::desk::testing {
namespace {

using json::Value;

class HumanInput : public DeskCursorTest {
protected:
  // Authorizes the awaited event, lets it arrive and waits out its pause.
  void deliverNext() {
    corvio_sim_run();
    // authorizeLatest reads the last entry of host.permits, so the run before it must have made
    // the operation ask. If this assertion fails, only the helper returns and the calling test
    // goes on.
    ASSERT_EQ(authorizeLatest(), 1);
    corvio_sim_run();
    corvio_sim_advance_ms(30);
  }
};

TEST_F(HumanInput, HumanMoveDuringADragReportsTheHeldButtonAndQuarantines) {
  ASSERT_EQ(beginAction(R"({"type":"drag","path":[{"x":200,"y":200},{"x":300,"y":300}]})"), 1);
  deliverNext();  // move
  deliverNext();  // left button down
  ASSERT_TRUE(host.reports.empty());
  corvio_sim_inject_mouse(5, 600, 600, 0);
  corvio_sim_run();
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_user_input");
  // The button was pressed through the private source and its release was not sent, hence one
  // owned, one down privately and one unconfirmed in the application. The hardware count is 0
  // because the human holds no button. The press without a release is what puts the operation in
  // quarantine.
  EXPECT_EQ(report["sourceRetirement"], (Value{{"strategy", "private_source_disposal"}, {"ownedKeys", 0}, {"ownedButtons", 1},
                                               {"privateKeysDown", 0}, {"privateButtonsDown", 1}, {"hardwareKeysDown", 0},
                                               {"hardwareButtonsDown", 0}, {"unreadableButtons", 0},
                                               {"humanKeyTransfers", 0}, {"humanButtonTransfers", 0},
                                               {"unconfirmedApplicationKeys", 0}, {"unconfirmedApplicationButtons", 1},
                                               {"cleanupEventsPosted", 0}, {"sourceReferencesReleased", true},
                                               {"applicationReleaseConfirmed", false}, {"heldInputQuarantined", true}}));
  EXPECT_EQ(corvio_sim_posted_count(), 2) << "no release is synthesised";
  // Quarantined: it never leaves the registry, not on end and not on dispose.
  corvio_desk_cursor_end("op-1");
  EXPECT_NE(state(), nullptr);
  corvio_desk_cursor_dispose();
  EXPECT_NE(state(), nullptr);
  EXPECT_EQ(corvio_sim_enabled_taps(), 1) << "the quarantined operation keeps the tap";
  EXPECT_EQ(begin(request(kClick, "op-2")), 0);
  Value diagnostic = diagnose();
  EXPECT_EQ(diagnostic["branch"], "native_busy");
  EXPECT_EQ(diagnostic["checks"]["heldInputQuarantined"], true);
}

TEST_F(HumanInput, HumanPressingAHeldModifierTakesItOver) {
  ASSERT_EQ(beginAction(R"({"type":"keypress","keys":[{"code":56,"flag":131072},{"code":0,"flag":0}]})"), 1);
  deliverNext();  // Shift down
  // 0x20000 is 131072, the flag the request gives for key 56. The event carries it, so it reads as
  // a press; the release in the next test carries 0.
  corvio_sim_inject_key(12, 56, 0x20000);
  corvio_sim_run();
  Value report = lastReport();
  Value retirement = report["sourceRetirement"];
  EXPECT_EQ(lastReport()["code"], "office_user_input");
  // The transfer takes the key out of ownedKeys, from 1 to 0, and counts it here. The application
  // has still seen a press without a release from this operation, so the key stays unconfirmed and
  // quarantined.
  EXPECT_EQ(retirement["humanKeyTransfers"], 1);
  EXPECT_EQ(retirement["ownedKeys"], 0) << "the key is the human's now";
  EXPECT_EQ(retirement["hardwareKeysDown"], 0);
  EXPECT_EQ(retirement["unconfirmedApplicationKeys"], 1);
  EXPECT_EQ(retirement["heldInputQuarantined"], true);
}

TEST_F(HumanInput, HumanReleasingAHeldModifierIsNoTransfer) {
  ASSERT_EQ(beginAction(R"({"type":"keypress","keys":[{"code":56,"flag":131072},{"code":0,"flag":0}]})"), 1);
  deliverNext();
  corvio_sim_inject_key(12, 56, 0);
  corvio_sim_run();
  Value report = lastReport();
  Value retirement = report["sourceRetirement"];
  EXPECT_EQ(lastReport()["code"], "office_user_input");
  // The human let go of a key that the operation itself had pressed, so there is nothing to hand
  // over: the key is still owned and still down in the private source.
  EXPECT_EQ(retirement["humanKeyTransfers"], 0);
  EXPECT_EQ(retirement["ownedKeys"], 1);
  EXPECT_EQ(retirement["privateKeysDown"], 1);
  EXPECT_EQ(retirement["heldInputQuarantined"], true);
}

TEST_F(HumanInput, HumanMoveWithNothingHeldHaltsWithoutQuarantine) {
  ASSERT_EQ(beginAction(R"({"type":"type","text":"hello"})"), 1);
  // This run only gets as far as asking for the first permit. Nothing has been posted, so no key
  // is held and end can remove the operation at once.
  corvio_sim_run();
  corvio_sim_inject_mouse(5, 600, 600, 0);
  corvio_sim_run();
  EXPECT_EQ(lastReport()["code"], "office_user_input");
  EXPECT_EQ(lastReport()["sourceRetirement"]["heldInputQuarantined"], false);
  EXPECT_EQ(state()["interrupted"], true);
  corvio_desk_cursor_end("op-1");
  EXPECT_EQ(state(), nullptr);
}

TEST_F(HumanInput, EachHumanEventCountsOnceAndNoticesCoalesce) {
  corvio_desk_cursor_monitor(&host, hostHuman);
  ASSERT_EQ(beginAction(kClick), 1);
  corvio_sim_inject_key(10, 4, 0);
  corvio_sim_inject_key(11, 4, 0);
  corvio_sim_run();
  // Both human events are counted before the main queue delivers the notice, so one notice carries
  // epoch 2. The report was made on the first event and therefore says 1.
  EXPECT_EQ(host.notices, (std::vector<std::string>{R"({"humanEpoch":2})"}));
  EXPECT_EQ(lastReport()["humanEpoch"], 1) << "the first event finished the operation";
  EXPECT_EQ(json::read(inspect())["humanEpoch"], 2) << "seen by the tap and the application, counted once";
  corvio_desk_cursor_monitor(nullptr, nullptr);
}

TEST_F(HumanInput, OwnEventOutOfSequenceIsDroppedAndEndsTheOperation) {
  ASSERT_EQ(beginAction(kClick), 1);
  deliverNext();
  corvio_sim_run();
  ASSERT_EQ(authorizeLatest(), 1);
  corvio_sim_run();  // index 1 delivered; its pause is running
  // Indices 0 and 1 have arrived, so index 2 is expected next and the repeated event 0 does not
  // fit. The diagnostic's eventIndex names the expected index, not that of the repeated event.
  corvio_sim_redeliver(0);
  corvio_sim_run();
  Value report = lastReport();
  EXPECT_EQ(report["code"], "office_native_target_changed");
  EXPECT_EQ(report["targetDiagnostic"]["branch"], "event_sequence");
  EXPECT_EQ(report["targetDiagnostic"]["phase"], "session_dispatch");
  EXPECT_EQ(report["targetDiagnostic"]["eventIndex"], 2);
  EXPECT_EQ(corvio_sim_app_delivered_count(), 2) << "the duplicate never reached the application";
}

TEST_F(HumanInput, OwnsCurrentEventOnlyWhileTheApplicationHandlesIt) {
  ASSERT_EQ(beginAction(kClick), 1);
  std::vector<bool> owned;
  // A later monitor of the application asks while the event is being handled.
  auto probe = platform::addLocalMonitor(~0ULL, [&](const platform::ApplicationEvent&) {
    // Asks from inside the dispatch, so each entry tells whether the event being handled at that
    // moment is the operation's own.
    owned.push_back(state()["ownsCurrentEvent"].get<bool>());
    return true;
  });
  deliverNext();
  corvio_sim_inject_key(10, 4, 0);
  corvio_sim_run();
  EXPECT_EQ(owned, (std::vector<bool>{true, false})) << "own move, then the human key";
  EXPECT_EQ(state()["ownsCurrentEvent"], false) << "outside any handling";
}

}  // namespace
}  // namespace corvio::desk::testing
