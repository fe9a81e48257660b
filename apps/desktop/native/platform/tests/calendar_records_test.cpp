#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/json.h"
#include "platform/linux/calendar_records.h"
#include "platform/native_error.h"

namespace corvio::platform::calendar::records {
namespace {

Event richEvent() {
  Event event;
  event.title = "Planning \u00e9t\u00e9";
  event.start = 1714980000000;
  event.end = 1714983600000;
  event.allDay = true;
  event.timeZone = "Europe/Berlin";
  event.location = "Room 4";
  event.notes = "line one\nline two";
  event.url = "https://example.com/p";
  event.alarms = {{std::nullopt, -600}, {1714970000000, 0}};
  RecurrenceRule rule;
  rule.frequency = Frequency::weekly;
  rule.interval = 2;
  rule.daysOfTheWeek = {{2, 0}, {4, -1}};
  rule.monthsOfTheYear = {1, 7};
  rule.setPositions = {-1};
  rule.end = RecurrenceEnd{std::nullopt, 12};
  event.recurrenceRules = {rule};
  event.attendees = {{"Ann", "mailto:ann@example.com", 2, false}, {"Me", "mailto:me@example.com", 1, true}};
  event.organizer = Participant{"Bo", "mailto:bo@example.com", 0, false};
  return event;
}

// Only the fields a body holds: identifiers, calendar and occurrence state are not in it.
auto bodyFields(const Event& e) {
  return std::tie(e.title, e.start, e.end, e.allDay, e.timeZone, e.location, e.notes, e.url, e.alarms, e.recurrenceRules,
                  e.attendees, e.organizer);
}

void expectSameBody(const Event& read, const Event& expected) { EXPECT_EQ(bodyFields(read), bodyFields(expected)); }

TEST(EventBody, ReadsBackWhatWasWrittenAndLeavesIdentifiersAlone) {
  const Event written = richEvent();
  Event read;
  read.calendarItemIdentifier = "item-1";
  read.eventIdentifier = "event-1";
  readEventBody(json::write(eventBody(written)), read);
  expectSameBody(read, written);
  EXPECT_EQ(read.calendarItemIdentifier, "item-1");
  EXPECT_EQ(read.eventIdentifier, "event-1");
}

// Bodies another version or a damaged file may hold: every field reads as the document would read
// whole (a repeated name keeps its last value, a value of the wrong kind reads as missing), and
// nothing of the event read before survives into the next.
TEST(EventBody, ReadsOddBodiesFieldByFieldIntoAUsedEvent) {
  struct Case {
    const char* body;
    Event expected;
  };
  Event titled;
  titled.title = "second";
  titled.start = 5;
  Event wrongKinds;
  wrongKinds.start = 0;
  Event lastList;
  lastList.alarms = {{std::nullopt, 30}};
  lastList.attendees = {{"B", "", 0, false}};
  Event floatStart;
  floatStart.start = 1000;
  const std::vector<Case> cases{
      {R"({})", Event{}},
      {R"([{"title":"in an array"}])", Event{}},
      {R"({"title":"first","start":5,"title":"second"})", titled},
      {R"({"title":7,"start":"5","end":1.5,"all_day":1,"time_zone":null,"alarms":{},"rules":"x","attendees":3,"organizer":[]})",
       wrongKinds},
      {R"({"alarms":[{"offset":10}],"alarms":[{"offset":30}],"attendees":[{"name":"A"}],"attendees":[{"name":"B"}]})", lastList},
      {R"({"start":1000.0,"unknown":{"deep":[1,2,{"x":null}]}})", floatStart},
  };
  for (const auto& c : cases) {
    Event read = richEvent();  // a used event: the reader must not keep any of its fields
    readEventBody(c.body, read);
    SCOPED_TRACE(c.body);
    expectSameBody(read, c.expected);
  }
}

TEST(EventBody, UnreadableBodiesRaiseTheReadersError) {
  for (const char* body : {"", "\"title\"", "{\"title\":\"x\"", "{\"title\":\"\xff\"}", "{} {}"}) {
    Event event;
    try {
      readEventBody(body, event);
      ADD_FAILURE() << "read: " << body;
    } catch (const NativeError& error) {
      EXPECT_EQ(error.code(), json::kReadErrorCode) << body;
    }
  }
}

}  // namespace
}  // namespace corvio::platform::calendar::records
