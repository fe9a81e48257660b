/*
 * Checks how calendars, events and reminders are turned into JSON rows, without a store or a
 * helper process. Small builders supply minimal items, and each test sets the fields it is about
 * and compares one member or the whole written row. Whole-row comparisons also pin down the member
 * order and which members appear when a value is empty. Events have two ways to become text, a
 * tree and a direct writer, and one test holds the two to the same output.
 */
#include "apple-apps/PimHelper/item_rows.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace corvio::pim {
namespace {

class ItemRows : public ::testing::Test {
protected:
  // Days and due times without a zone of their own are worked out in the current zone, so it is
  // fixed here; otherwise results would vary with the machine.
  void SetUp() override { ::setenv("TZ", "Europe/Berlin", 1); }
};

// Leaves the colour unset, so the plain row has no "color" member.
calendar::Calendar sampleCalendar() {
  calendar::Calendar c;
  c.identifier = "C1";
  c.title = "Work";
  c.allowsContentModifications = false;
  c.source = {"S1", "iCloud"};
  c.type = calendar::CalendarType::calDAV;
  return c;
}

TEST_F(ItemRows, CalendarRowAndItsColour) {
  calendar::Calendar c = sampleCalendar();
  EXPECT_EQ(json::write(calendarRow(c)),
            R"({"id":"C1","source_id":"S1","source_title":"iCloud","title":"Work","type":1,"writable":false})");
  c.color = calendar::Color{1.0, 0.5, 0.0, 1};
  // Components are multiplied by 255 and cut off, not rounded: 0.5 gives 127.5 and so 7F, where
  // rounding would give 80.
  EXPECT_EQ(calendarRow(c)["color"], "#FF7F00");
  // Components outside 0...1 are clamped before scaling.
  c.color = calendar::Color{1.5, -0.2, 0.999, 1};
  // 1.5 becomes 1 and gives FF, -0.2 becomes 0, and 0.999 gives 254.7, cut to FE.
  EXPECT_EQ(calendarRow(c)["color"], "#FF00FE");
  // One component that is not a number drops the colour altogether.
  c.color = calendar::Color{std::nan(""), 0, 0, 1};
  EXPECT_FALSE(calendarRow(c).contains("color"));
}

// A one-hour event, in milliseconds since 1970. It has no eventIdentifier, which the tests of the
// id rely on.
calendar::Event bareEvent() {
  calendar::Event e;
  e.calendarItemIdentifier = "I1";
  e.calendar = sampleCalendar();
  e.start = 1714550400000;  // 2024-05-01T08:00:00Z
  e.end = 1714554000000;
  return e;
}

TEST_F(ItemRows, EventWithoutOptionalFieldsShowsEmptyValues) {
  // With no eventIdentifier the id falls back to the calendar item's, "I1". Missing texts and
  // lists are written as "" and [], but time_zone is left out.
  EXPECT_EQ(json::write(eventRow(bareEvent())),
            R"({"alarms":[],"all_day":false,"attendees":[],"calendar_id":"C1","calendar_item_id":"I1",)"
            R"("end_date":"2024-05-01T09:00:00Z","eventkit_attendee_access":"read_only","id":"I1",)"
            R"("invitation_support":"separate_calendar_scripting_action","location":"","notes":"","recurrence":[],)"
            R"("start_date":"2024-05-01T08:00:00Z","title":"","url":""})");
}

TEST_F(ItemRows, EventWithEverything) {
  calendar::Event e = bareEvent();
  e.eventIdentifier = "E1";
  e.title = "Review";
  e.timeZone = "Europe/Berlin";
  e.location = "Room 4";
  e.url = "https://example.com/a";
  e.attendees = {{"Ana", "mailto:ana@example.com", 2, false}};
  const json::Value row = eventRow(e);
  // An eventIdentifier takes precedence over the calendar item's "I1".
  EXPECT_EQ(row["id"], "E1");
  EXPECT_EQ(row["time_zone"], "Europe/Berlin");
  EXPECT_EQ(json::write(row["attendees"]), R"([{"name":"Ana","participation_status":2,"url":"mailto:ana@example.com"}])");
  // The day members belong to all-day events only.
  EXPECT_FALSE(row.contains("start_day"));
  EXPECT_FALSE(row.contains("end_day_exclusive"));
}

TEST_F(ItemRows, AllDayEventHasItsDays) {
  calendar::Event e = bareEvent();
  e.allDay = true;
  // Midnight in Berlin is still 22:00 on 30 April in UTC, so the day is right only if it is taken
  // in the local zone.
  e.start = 1714514400000;  // 2024-05-01T00:00:00+02:00
  // The end is the midnight after the event, hence the 2 May in end_day_exclusive for a one-day
  // event.
  e.end = e.start + 86400000;
  const json::Value row = eventRow(e);
  EXPECT_EQ(row["start_day"], "2024-05-01");
  EXPECT_EQ(row["end_day_exclusive"], "2024-05-02");
  EXPECT_FALSE(row.contains("time_zone"));
}

// A listing writes its rows straight into its text; each must read exactly as the row's tree.
TEST_F(ItemRows, WrittenEventRowIsTheRowsTreeWritten) {
  // Four variants: a bare event, one with nearly every field filled, an all-day event over two
  // days, and one whose identifiers are empty.
  std::vector<calendar::Event> events(4, bareEvent());
  events[1].eventIdentifier = "E1";
  events[1].title = "Review \"Q2\"\n\u00e9\u4e2d";
  events[1].timeZone = "Europe/Berlin";
  events[1].location = "Room 4";
  // The explicit length of 19 keeps the NUL and the text after it; built from the literal alone,
  // the string would end at the NUL.
  events[1].notes = std::string("tab\there, nul \0 too", 19);
  events[1].url = "https://example.com/a";
  events[1].attendees = {{"Ana", "mailto:ana@example.com", 2, false}, {"Bo", "mailto:bo@example.com", 1, false}};
  events[1].alarms = {{std::nullopt, -900}, {events[1].start - 86400000, 0}};
  calendar::RecurrenceRule weekly;
  weekly.frequency = calendar::Frequency::weekly;
  weekly.end = calendar::RecurrenceEnd{std::nullopt, 3};
  events[1].recurrenceRules = {weekly};
  events[2].allDay = true;
  events[2].start = 1714514400000;  // 2024-05-01T00:00:00+02:00
  events[2].end = events[2].start + 2 * 86400000;
  // With these empty and no eventIdentifier, the id fallback itself yields an empty string.
  events[3].calendar.identifier = "";
  events[3].calendarItemIdentifier = "";
  for (const auto& event : events) {
    json::TextWriter writer;
    writeEventRow(writer, event);
    EXPECT_EQ(writer.take(), json::write(eventRow(event)));
  }
}

calendar::Reminder bareReminder() {
  calendar::Reminder r;
  r.calendarItemIdentifier = "R1";
  r.calendar = sampleCalendar();
  return r;
}

TEST_F(ItemRows, ReminderDueDates) {
  calendar::Reminder r = bareReminder();
  // Without a due date the row has neither due_date nor date_only.
  EXPECT_EQ(json::write(reminderRow(r)),
            R"({"alarms":[],"completed":false,"id":"R1","list_id":"C1","notes":"","priority":0,"recurrence":[],"title":""})");

  // A day in a zone far east of the current one is still that day.
  r.dueDateComponents = calendar::DateComponents{2024, 5, 1, std::nullopt, std::nullopt, std::nullopt, "Pacific/Auckland"};
  EXPECT_EQ(reminderRow(r)["due_date"], "2024-05-01");
  EXPECT_EQ(reminderRow(r)["date_only"], true);
  r.dueDateComponents->timeZone = "America/Los_Angeles";
  EXPECT_EQ(reminderRow(r)["due_date"], "2024-05-01");

  // 09:30 in New York is four hours behind UTC in May, giving 13:30Z. Having an hour makes it a
  // time rather than a day. Without the zone, the same 09:30 is read as Berlin time, two hours
  // ahead, and gives 07:30Z.
  r.dueDateComponents = calendar::DateComponents{2024, 5, 1, 9, 30, 0, "America/New_York"};
  EXPECT_EQ(reminderRow(r)["due_date"], "2024-05-01T13:30:00Z");
  EXPECT_EQ(reminderRow(r)["date_only"], false);
  r.dueDateComponents->timeZone.reset();  // the current zone, Berlin
  EXPECT_EQ(reminderRow(r)["due_date"], "2024-05-01T07:30:00Z");

  // 30 February does not exist. The due date is left out rather than moved to 1 March, and hour 24
  // below is likewise not carried over to the next day.
  r.dueDateComponents = calendar::DateComponents{2024, 2, 30, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_FALSE(reminderRow(r).contains("due_date"));
  EXPECT_FALSE(reminderRow(r).contains("date_only"));
  r.dueDateComponents = calendar::DateComponents{2024, 5, 1, 24, 0, 0, std::nullopt};
  EXPECT_FALSE(reminderRow(r).contains("due_date"));
}

TEST_F(ItemRows, CompletionDateOnlyWhenCompleted) {
  calendar::Reminder r = bareReminder();
  // A completion date alone is not shown; the completed flag decides.
  r.completionDate = 1714550400000;
  EXPECT_FALSE(reminderRow(r).contains("completion_date"));
  r.completed = true;
  EXPECT_EQ(reminderRow(r)["completion_date"], "2024-05-01T08:00:00Z");
  r.priority = 9;
  EXPECT_EQ(reminderRow(r)["priority"], 9);
}

}  // namespace
}  // namespace corvio::pim
