// The read-back after a write, against the store's substitute in a fresh root.
#include "apple-apps/PimHelper/readback.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/protocol/helper_protocol.h"
#include "platform/linux/calendar_admin.h"
#include "test-support/helper_process.h"

namespace corvio::pim {
namespace {

namespace store = platform::calendar::admin;

// These tests call the read-back functions in their own process, so the root is set in this
// process's environment rather than handed to a child.
class ReadBack : public ::testing::Test {
protected:
  // Must come before the first store is opened, since openCalendarStore takes no path and the root
  // reaches it only through the environment.
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
    ::setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  // Saves an hour-long event from 10:00 to 11:00 in Berlin on 1 May 2024, with an alarm 15 minutes
  // before. The save fills in the identifiers on the event passed to it, so the returned copy can
  // be looked up again.
  calendar::Event savedEvent() {
    auto connection = calendar::openCalendarStore();
    calendar::Event event;
    event.calendar = *connection->defaultCalendarForNewEvents();
    event.title = "Review";
    event.start = 1714550400000;
    event.end = 1714554000000;
    event.timeZone = "Europe/Berlin";
    // An alarm has either an absolute time or an offset in seconds; with no time given, -900
    // counts from the start.
    event.alarms = {{std::nullopt, -900}};
    connection->saveEvent(event, calendar::Span::thisEvent);
    return event;
  }

  // Runs the work and compares code and message exactly. Another type of exception is not caught
  // here and fails the test in gtest itself. FAIL only leaves this helper, so the calling test
  // goes on to its next line.
  static void expectFailure(const std::function<void()>& work, const std::string& message) {
    try {
      work();
      FAIL() << "no failure";
    } catch (const protocol::Failure& failure) {
      EXPECT_EQ(failure.code, "apple_apps_verification_failed");
      EXPECT_EQ(failure.message, message);
    }
  }

  corvio::testing::TemporaryDirectory root;
};

// Used when the item was found but its fields differ; an item that is not found has messages of
// its own.
constexpr const char* kDiffers =
    "The native save may have completed, but its independent readback differs. Reconcile before retrying.";

TEST_F(ReadBack, VerifiedEventEnvelope) {
  const calendar::Event event = savedEvent();
  // The first argument is the row to expect, the second the event to look up, and the last names
  // the row's keys that are left out of the comparison.
  const json::Value envelope = verifiedEventSave(eventRow(event), event, {"id", "calendar_item_id"});
  EXPECT_EQ(envelope["output"]["event"], eventRow(event));
  const json::Value& verification = envelope["verification"];
  ASSERT_EQ(verification.size(), 3u);
  EXPECT_EQ(verification["method"], "fresh_native_store_readback");
  EXPECT_EQ(verification["event_id"], *event.eventIdentifier);
  EXPECT_TRUE(verification.contains("verified_at"));
}

// "id" is among the keys left out, so "another" passes. "alarms" is not, so -600 against the
// stored -900 is a mismatch.
TEST_F(ReadBack, ADifferentAlarmIsAMismatchAChangedIdIsNot) {
  const calendar::Event event = savedEvent();
  json::Value expected = eventRow(event);
  expected["id"] = "another";
  EXPECT_NO_THROW(verifiedEventSave(expected, event, {"id", "calendar_item_id"}));
  expected["alarms"][0]["seconds_relative"] = -600;
  expectFailure([&] { verifiedEventSave(expected, event, {"id", "calendar_item_id"}); }, kDiffers);
}

TEST_F(ReadBack, ChangedFieldSeenByTheFreshStoreFails) {
  const calendar::Event event = savedEvent();
  // The save itself went well; the fault alters only what is read afterwards, so the expected row
  // still says "Review" while the store answers "Changed".
  store::setReadBackFault(std::pair<std::string, json::Value>{"title", "Changed"});
  expectFailure([&] { verifiedEventSave(eventRow(event), event, {"id", "calendar_item_id"}); }, kDiffers);
}

TEST_F(ReadBack, EventMissingOrTwiceFails) {
  calendar::Event event = savedEvent();
  calendar::Event moved = event;
  // Only the local copy moves, and nothing is saved. The identifiers still match, but no
  // occurrence starts at the new time.
  moved.start += 1000;  // a second away: not the saved occurrence
  expectFailure([&] { verifiedEventSave(eventRow(moved), moved, {"id", "calendar_item_id"}); },
                "The saved event could not be uniquely read back.");
}

// Events without an event identifier are told apart by their calendar item identifiers: a missing
// event identifier identifies nothing.
TEST_F(ReadBack, EventsWithoutEventIdentifiersAreDistinct) {
  calendar::Event twin = savedEvent();
  // The store now holds three events with the same title and times, so a lookup by content or by
  // the absent event identifier would find more than one.
  const calendar::Event first = store::addEvent(twin, false);
  const calendar::Event second = store::addEvent(twin, false);
  EXPECT_NO_THROW(verifiedEventSave(eventRow(first), first, {"id", "calendar_item_id"}));

  calendar::openCalendarStore()->removeEvent(first, calendar::Span::thisEvent);
  // The twins still stand at the same start, and must not be taken for the removed event; the
  // second one is still reported as present.
  EXPECT_NO_THROW(verifyEventRemoved(first));
  expectFailure([&] { verifyEventRemoved(second); }, "The selected occurrence is still present after deletion.");
}

// A removed occurrence of a series that remains is looked for around its start.
TEST_F(ReadBack, RemovedOccurrenceOfARemainingSeries) {
  calendar::Event daily = savedEvent();
  daily.recurrenceRules = {calendar::RecurrenceRule{}};
  auto connection = calendar::openCalendarStore();
  connection->saveEvent(daily, calendar::Span::futureEvents);
  // Builds the occurrence of 2 May by hand: 86'400'000 ms is 24 hours, and no clock change lies
  // between, so it starts at 10:00 in Berlin again. The occurrence date has to move along with
  // start and end.
  calendar::Event second = daily;
  second.start += 86'400'000;
  second.end += 86'400'000;
  second.occurrenceDate = second.start;
  // Checked before the removal as well, so that the success below cannot come from a lookup that
  // never finds this occurrence.
  expectFailure([&] { verifyEventRemoved(second); }, "The selected occurrence is still present after deletion.");
  connection->removeEvent(second, calendar::Span::thisEvent);
  EXPECT_NO_THROW(verifyEventRemoved(second));
}

TEST_F(ReadBack, RemindersAndLists) {
  auto connection = calendar::openCalendarStore();
  calendar::Calendar list = connection->newCalendar(calendar::EntityType::reminder, connection->defaultCalendarForNewReminders()->source);
  list.title = "Errands";
  connection->saveCalendar(list);
  const json::Value listEnvelope = verifiedListSave(list);
  EXPECT_EQ(listEnvelope["output"], calendarRow(list));
  // One member fewer than for an event, whose verification also carries event_id.
  EXPECT_EQ(listEnvelope["verification"].size(), 2u);

  calendar::Reminder reminder;
  reminder.calendar = list;
  reminder.title = "Milk";
  reminder.completed = true;
  const json::Value expected = reminderRow(reminder);  // before the save: no completion date yet
  connection->saveReminder(reminder);
  const json::Value envelope = verifiedReminderSave(expected, reminder);
  // The expected row had no completion date, yet the check passes and the output has one: the
  // output is the row read back, and a date set by the save is no mismatch.
  EXPECT_TRUE(envelope["output"].contains("completion_date"));

  // The fault stays in force until clearFaults, so it reaches both the reminder and the list
  // check.
  store::setReadBackFault(std::pair<std::string, json::Value>{"title", "Changed"});
  expectFailure([&] { verifiedReminderSave(expected, reminder); }, kDiffers);
  expectFailure([&] { verifiedListSave(list); }, kDiffers);
  store::clearFaults();
  // Removing the list takes its reminders with it, so both lookups now find nothing, which is told
  // apart from a difference.
  connection->removeCalendar(list);
  expectFailure([&] { verifiedReminderSave(expected, reminder); }, "The saved reminder could not be read back.");
  expectFailure([&] { verifiedListSave(list); }, "The saved list could not be read back.");
}

}  // namespace
}  // namespace corvio::pim
