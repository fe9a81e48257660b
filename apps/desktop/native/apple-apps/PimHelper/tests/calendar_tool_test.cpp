// The calendar tools through the real pim-helper process against a fresh substitute store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/calendar_store.h"
#include "platform/json.h"
#include "platform/linux/calendar_admin.h"
#include "platform/privacy.h"
#include "test-support/helper_process.h"

namespace corvio::pim {
namespace {

using namespace platform::calendar;
namespace privacy = platform::privacy;
using platform::NativeError;

// Runs the calendar tools in a separate helper process and checks their JSON replies as well as
// what the store holds afterwards. Test and helper share no memory: they meet in the store below
// one temporary root, which the test fills through the admin functions and the helper then reads
// and changes. Setup has to point this process at that root and grant access before a tool is
// called. Faults set by a test reach the helper the same way and stay in force until they are
// cleared. Instants are in milliseconds, hence the factor of 1000 here.
constexpr Instant kHour = 3600 * 1000;
// 2024-05-06T07:00:00Z, a Monday, 09:00 in Berlin.
constexpr Instant kMay6At9Berlin = 1714978800000;

class CalendarTool : public ::testing::Test {
protected:
  // The variable is set first because the two calls after it already work on the platform state of
  // this test. It must name the same directory that call() hands to the helper.
  void SetUp() override {
    setenv("CORVIO_PLATFORM_ROOT", root.path().c_str(), 1);
    // With status 3 the tools answer; with 2 they are refused, as the access test below shows.
    privacy::setStatus(privacy::service::kCalendarEvents, 3);
    // Relies on a fresh store already having a default calendar. Seeded events go there unless a
    // test names another one.
    defaultCalendar = *openCalendarStore()->defaultCalendarForNewEvents();
  }

  // Each call starts a new process, so a later call sees an earlier change only if it reached the
  // store. The zone decides how dates without an offset are read.
  json::Value call(const std::string& tool, const json::Value& arguments, const std::string& zone = "Europe/Berlin") {
    const std::string request = json::write(json::Value{{"tool", tool}, {"arguments", arguments}});
    // Inside corvio::pim the bare name testing means corvio::testing, which is why GoogleTest is
    // written with leading colons throughout.
    auto result = testing::runProcess(PIM_HELPER_PATH, request, {{"CORVIO_PLATFORM_ROOT", root.path()}, {"TZ", zone}});
    // Refusals also exit with 0, so this holds for error replies too.
    EXPECT_EQ(result.exitStatus, 0);
    json::Value reply = json::read(result.output);
    // The read-back time is the one member that cannot be known in advance.
    if (auto* verification = json::member(reply, "verification")) {
      // The null test comes first, so a reply without the member fails the check before it is
      // indexed.
      EXPECT_TRUE(json::member(*verification, "verified_at") != nullptr && (*verification)["verified_at"].is_string());
      // Once its type is checked the time is dropped, so that tests can compare whole replies with
      // ==. This is why verified() builds its expectation without it.
      reply["verification"].erase("verified_at");
    }
    return reply;
  }

  // "title@start" of every event in May 2024, in listed order.
  std::vector<std::string> may(const std::string& zone = "Europe/Berlin") {
    // The window runs from local midnight on 1 May to local midnight on 1 June in the given zone,
    // so an event outside May drops out of the list.
    const json::Value reply = call("calendar_info", {{"type", "events"}, {"start_date", "2024-05-01"}, {"end_date", "2024-06-01"}}, zone);
    std::vector<std::string> listed;
    for (const auto& row : reply["output"]["events"]) {
      // The replies give starts in UTC. An event at 09:00 in Berlin is therefore listed as
      // "Sync@2024-05-06T07:00:00Z", and an all-day event on 7 May as starting at 22:00Z on 6 May.
      listed.push_back(row["title"].get<std::string>() + "@" + row["start_date"].get<std::string>());
    }
    return listed;
  }

  // Only builds the event. It is stored, and gets its identifiers, when it is passed to
  // admin::addEvent, so tests must go on with the event returned from there.
  Event seed(const std::string& title, Instant start, Instant end, std::optional<Calendar> calendar = std::nullopt) {
    Event event;
    event.calendar = calendar.value_or(defaultCalendar);
    event.title = title;
    event.start = start;
    event.end = end;
    // row() expects this zone by default, so changing it here means changing it there.
    event.timeZone = "Europe/Berlin";
    return event;
  }

  // Mondays at 09:00 Berlin from 6 May 2024, four times.
  Event weeklySync() {
    Event event = seed("Sync", kMay6At9Berlin, kMay6At9Berlin + kHour);
    RecurrenceRule rule;
    rule.frequency = Frequency::weekly;
    // The second member is the number of occurrences, counting the first: 4 gives 6, 13, 20 and 27
    // May, which all lie in the window that may() lists.
    rule.end = RecurrenceEnd{std::nullopt, 4};
    event.recurrenceRules = {rule};
    return admin::addEvent(event);
  }

  // The default "not_started" is for requests refused before anything is written. Tests pass
  // "unknown" where a save or removal was attempted and its result could not be confirmed.
  static json::Value error(const std::string& code, const std::string& message, const std::string& disposition = "not_started") {
    return json::Value{{"error", {{"code", code}, {"effectDisposition", disposition}, {"message", message}}}};
  }

  // An event row with the fields a plain timed event has; extra members replace or add.
  static json::Value row(const Event& event, const std::string& start, const std::string& end, const json::Value& extra = {}) {
    // Identifier and title are dereferenced, so the event must have both. Start and end are passed
    // as text rather than taken from the event, because an occurrence of a series has other times
    // than the stored series, and because this keeps the expected times independent of the code
    // under test.
    json::Value row{{"id", *event.eventIdentifier},
                    {"calendar_item_id", event.calendarItemIdentifier},
                    {"calendar_id", event.calendar.identifier},
                    {"title", *event.title},
                    {"start_date", start},
                    {"end_date", end},
                    {"all_day", false},
                    {"location", ""},
                    {"notes", ""},
                    {"url", ""},
                    {"recurrence", json::Value::array()},
                    {"alarms", json::Value::array()},
                    {"attendees", json::Value::array()},
                    {"invitation_support", "separate_calendar_scripting_action"},
                    {"eventkit_attendee_access", "read_only"},
                    {"time_zone", "Europe/Berlin"}};
    // Without an extra argument there is no object to walk, and the plain row is returned.
    if (extra.is_object()) {
      for (const auto& [key, value] : extra.items()) {
        // Null removes a member instead of setting it to null. All-day rows use this to drop
        // time_zone, which their replies leave out altogether.
        if (value.is_null()) row.erase(key);
        else row[key] = value;
      }
    }
    return row;
  }

  // The reply form of the rule from weeklySync(): weekly is written as 1, the interval is 1
  // although the seed sets none, and unused lists are present but empty.
  static json::Value weeklyRule(std::int64_t count) {
    return json::Value::array({{{"frequency", 1}, {"interval", 1}, {"days_of_week", json::Value::array()},
                                {"days_of_month", json::Value::array()}, {"months_of_year", json::Value::array()},
                                {"weeks_of_year", json::Value::array()}, {"days_of_year", json::Value::array()},
                                {"set_positions", json::Value::array()}, {"occurrence_count", count}}});
  }

  // Fits create and update replies. The reply to a deletion has an additional coverage member, so
  // its test writes the verification out in full.
  static json::Value verified(json::Value output, const std::string& eventId) {
    return {{"output", std::move(output)}, {"verification", {{"method", "fresh_native_store_readback"}, {"event_id", eventId}}}};
  }

  // GoogleTest builds a new fixture for each test, so calendars, events, access status and faults
  // do not carry over to the next one.
  testing::TemporaryDirectory root;
  Calendar defaultCalendar;
};

const std::string kAccess = "Grant Corvio full Calendar access in macOS settings; Tarnwick permissions do not transfer.";
const std::string kNoCalendar = "The selected calendar is unavailable. List current IDs before retrying.";
// Also the answer when nothing matches, as with 14 May in a series of Mondays.
const std::string kNotUnique = "occurrence_date must select exactly one event occurrence.";

// With access refused, even a made-up tool name gets the permission error; only after access is
// granted is it reported as unknown. Conversion needs no calendar data and answers in both states.
TEST_F(CalendarTool, AccessIsCheckedBeforeAnyNameButConvert) {
  privacy::setStatus(privacy::service::kCalendarEvents, 2);
  EXPECT_EQ(call("calendar_info", {{"type", "calendars"}}), error("apple_apps_permission_required", kAccess));
  EXPECT_EQ(call("calendar_bogus", json::Value::object()), error("apple_apps_permission_required", kAccess));
  EXPECT_EQ(call("calendar_convert", {{"calendar_identifier", "gregorian"}, {"date", "2024-05-01"}})["output"]["day"], 1);
  privacy::setStatus(privacy::service::kCalendarEvents, 3);
  EXPECT_EQ(call("calendar_bogus", json::Value::object()), error("apple_apps_unsupported", "Unknown Calendar operation."));
}

TEST_F(CalendarTool, ListsCalendarsAndBirthdayCalendarsApart) {
  Calendar birthdays;
  birthdays.title = "Birthdays";
  birthdays.type = CalendarType::birthday;
  // Comes back as writable false in the row below.
  birthdays.allowsContentModifications = false;
  birthdays.source = defaultCalendar.source;
  birthdays = admin::addCalendar(birthdays);
  const json::Value defaultRow{{"id", defaultCalendar.identifier}, {"title", defaultCalendar.title}, {"writable", true},
                               {"source_id", defaultCalendar.source.identifier}, {"source_title", defaultCalendar.source.title},
                               {"type", 0}, {"color", "#337FE5"}};
  // There is no color member because the seeded calendar has no color; the default calendar has
  // one, and its row shows it. Type 4 is the birthday calendar, 0 the default one.
  const json::Value birthdayRow{{"id", birthdays.identifier}, {"title", "Birthdays"}, {"writable", false},
                                {"source_id", defaultCalendar.source.identifier}, {"source_title", defaultCalendar.source.title},
                                {"type", 4}};
  // The birthday calendar exists by now but is left out unless calendar_type asks for it, and then
  // it is the only one listed.
  EXPECT_EQ(call("calendar_info", {{"type", "calendars"}}), json::Value({{"output", {{"calendars", {defaultRow}}}}}));
  EXPECT_EQ(call("calendar_info", {{"type", "calendars"}, {"calendar_type", "birthday"}}),
            json::Value({{"output", {{"calendars", {birthdayRow}}}}}));
  EXPECT_EQ(call("calendar_info", {{"type", "tasks"}}), error("invalid_arguments", "type must be calendars or events."));
}

// Checks the limits of the query window and the difference between an empty, an unknown and a
// malformed list of calendars.
TEST_F(CalendarTool, EventRangesAndCalendarSelection) {
  const Event event = admin::addEvent(seed("Dentist", kMay6At9Berlin, kMay6At9Berlin + kHour));
  const json::Value dentist = row(event, "2024-05-06T07:00:00Z", "2024-05-06T08:00:00Z");
  const std::string kRange = "Query a positive event range of at most four years.";
  struct Case {
    json::Value arguments;
    json::Value reply;
  };
  // From 1 January 2024 to 1 January 2028 is 1461 days, the leap day included, and is accepted;
  // five days more are refused. Equal or reversed dates are refused as well, since the range must
  // be positive. An empty calendar_ids list selects no calendar and so finds nothing, while an
  // unknown string is an error rather than an empty result.
  const Case cases[] = {
      {{{"start_date", "2024-01-01"}, {"end_date", "2028-01-01"}}, {{"output", {{"events", {dentist}}}}}},
      {{{"start_date", "2024-01-01"}, {"end_date", "2028-01-06"}}, error("invalid_date", kRange)},
      {{{"start_date", "2024-05-06"}, {"end_date", "2024-05-06"}}, error("invalid_date", kRange)},
      {{{"start_date", "2024-05-07"}, {"end_date", "2024-05-06"}}, error("invalid_date", kRange)},
      {{{"start_date", "2024-05-06"}, {"end_date", "2024-05-07"}, {"calendar_ids", json::Value::array()}},
       {{"output", {{"events", json::Value::array()}}}}},
      {{{"start_date", "2024-05-06"}, {"end_date", "2024-05-07"}, {"calendar_ids", {defaultCalendar.identifier}}},
       {{"output", {{"events", {dentist}}}}}},
      {{{"start_date", "2024-05-06"}, {"end_date", "2024-05-07"}, {"calendar_ids", {"nope"}}},
       error("apple_apps_target_not_found", kNoCalendar)},
      // Not an array of strings: every calendar is searched.
      {{{"start_date", "2024-05-06"}, {"end_date", "2024-05-07"}, {"calendar_ids", {1}}}, {{"output", {{"events", {dentist}}}}}},
      // The window ends before the event starts in Berlin.
      {{{"start_date", "2024-05-06T00:00:00"}, {"end_date", "2024-05-06T08:59:59"}}, {{"output", {{"events", json::Value::array()}}}}},
  };
  for (const auto& c : cases) {
    // The table is const and its rows leave out the type they share, so it is added to a copy.
    json::Value arguments = c.arguments;
    arguments["type"] = "events";
    EXPECT_EQ(call("calendar_info", arguments), c.reply) << c.arguments.dump();
  }
}

TEST_F(CalendarTool, TokyoEventUnderBerlinAndAllDayDaysFollowTheCurrentZone) {
  // The time_zone argument wins over the zone of the helper: 09:00 in Tokyo is 00:00Z, although
  // the process runs under Berlin time.
  const json::Value created = call("calendar_event_create", {{"title", "Call Tokyo"},
                                                              {"start_date", "2024-05-01T09:00:00"},
                                                              {"end_date", "2024-05-01T10:00:00"},
                                                              {"time_zone", "Asia/Tokyo"},
                                                              {"alarms", {15}}});
  // The store assigns the identifier, so it can only be taken from the reply.
  const std::string id = created["output"]["event"]["id"];
  // Read in this process straight from the store, which also supplies the calendar item identifier
  // that row() needs.
  Event made = *openCalendarStore()->event(id);
  const json::Value tokyoRow = row(made, "2024-05-01T00:00:00Z", "2024-05-01T01:00:00Z",
                                   {{"time_zone", "Asia/Tokyo"},
                                    {"alarms", {{{"type", "relative"}, {"offset_seconds", -900}}}}});
  json::Value expectedAlarms = created["output"]["event"]["alarms"];
  ASSERT_EQ(expectedAlarms.size(), 1u);
  json::Value expected = tokyoRow;
  expected["alarms"] = expectedAlarms;
  EXPECT_EQ(created, verified({{"event", expected}}, id));
  // 1 May in Berlin runs from 22:00Z on 30 April to 22:00Z on 1 May, so the event at 00:00Z falls
  // inside the window.
  EXPECT_EQ(call("calendar_info", {{"type", "events"}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-02"}}),
            json::Value({{"output", {{"events", {expected}}}}}));

  // The days are read in the current zone (New York), not in the event's old zone (Tokyo).
  const json::Value allDay = call("calendar_event_update",
                                  {{"event_id", id}, {"all_day", true}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-02"}},
                                  "America/New_York");
  // Midnight in New York is 04:00Z in May; read in Tokyo time, the same day would have started at
  // 15:00Z on 30 April. The event fetched before the update can still be used, since row() takes
  // only identifiers, calendar and title from it and the update leaves those alone.
  json::Value allDayRow = row(made, "2024-05-01T04:00:00Z", "2024-05-02T04:00:00Z",
                              {{"all_day", true}, {"time_zone", nullptr}, {"start_day", "2024-05-01"}, {"end_day_exclusive", "2024-05-02"}});
  allDayRow["alarms"] = expectedAlarms;
  EXPECT_EQ(allDay, verified({{"event", allDayRow}}, id));
  // Read from Berlin the same stored instants fall on other wall-clock days.
  const json::Value seenInBerlin = call("calendar_info", {{"type", "events"}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-03"}});
  // 04:00Z is 06:00 in Berlin, so the two instants still lie on 1 and 2 May there and the reported
  // days equal those given in New York.
  EXPECT_EQ(seenInBerlin["output"]["events"][0]["start_day"], "2024-05-01");
  EXPECT_EQ(seenInBerlin["output"]["events"][0]["end_day_exclusive"], "2024-05-02");
}

TEST_F(CalendarTool, AllDayCreation) {
  // The end day is exclusive, so equal dates would make an event of no length. A single day, 1
  // May, is written as 1 May to 2 May, as in the accepted request below.
  EXPECT_EQ(call("calendar_event_create", {{"title", "Holiday"}, {"all_day", true}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-01"}}),
            error("invalid_date", "end_date must be strictly later than start_date."));
  EXPECT_EQ(call("calendar_event_create",
                 {{"title", "Holiday"}, {"all_day", true}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-02T00:00:00"}}),
            error("invalid_date", "All-day events require YYYY-MM-DD dates with an exclusive end."));
  const json::Value reply =
      call("calendar_event_create", {{"title", "Holiday"}, {"all_day", true}, {"start_date", "2024-05-01"}, {"end_date", "2024-05-02"}});
  const Event made = *openCalendarStore()->event(reply["output"]["event"]["id"]);
  // Midnight in Berlin is 22:00Z on the day before. The row names the days in start_day and
  // end_day_exclusive and has no time zone.
  EXPECT_EQ(reply, verified({{"event", row(made, "2024-04-30T22:00:00Z", "2024-05-01T22:00:00Z",
                                           {{"all_day", true}, {"time_zone", nullptr}, {"start_day", "2024-05-01"},
                                            {"end_day_exclusive", "2024-05-02"}})}},
                            *made.eventIdentifier));
}

// Each request has faults in two steps; the earlier step decides the reply, and nothing changes.
TEST_F(CalendarTool, FirstFailingCheckDecides) {
  const Event event = admin::addEvent(seed("Dentist", kMay6At9Berlin, kMay6At9Berlin + kHour));
  const Event series = weeklySync();
  const std::string id = *event.eventIdentifier;
  struct Case {
    std::string tool;
    json::Value arguments;
    json::Value reply;
  };
  // Together the update rows pin the order of checks: event lookup, span, attendees, both dates
  // when switching to all-day, then time_zone; and likewise date order, title, url, calendar,
  // alarms, recurrence. Moving a check in the helper changes which message a row gets. An end_date
  // given alone is measured against the stored start: 08:00 in Berlin lies before 09:00 and is
  // refused. A date without a time selects an occurrence by its day, but with a time it must match
  // exactly, so 09:00:01 finds nothing.
  const Case cases[] = {
      {"calendar_event_update", {{"event_id", "missing"}, {"span", "bad"}},
       error("apple_apps_target_not_found", "The event ID is unavailable. Query current events before retrying.")},
      {"calendar_event_update", {{"event_id", id}, {"span", "bad"}, {"attendees", json::Value::array()}},
       error("invalid_arguments", "Invalid event span.")},
      {"calendar_event_update", {{"event_id", id}, {"attendees", 1}, {"all_day", true}},
       error("apple_apps_unsupported", "EventKit cannot add attendees or send invitations. No event was saved.")},
      {"calendar_event_update", {{"event_id", id}, {"all_day", true}, {"start_date", "2024-05-06"}, {"time_zone", "UTC"}},
       error("invalid_arguments", "Switching all-day mode requires both start_date and end_date.")},
      {"calendar_event_update",
       {{"event_id", id}, {"all_day", true}, {"start_date", "2024-05-06"}, {"end_date", "2024-05-07"}, {"time_zone", "UTC"}},
       error("invalid_arguments", "time_zone applies to timed events only.")},
      {"calendar_event_update", {{"event_id", id}, {"end_date", "2024-05-06T08:00:00"}, {"title", ""}},
       error("invalid_date", "end_date must be strictly later than start_date.")},
      {"calendar_event_update", {{"event_id", id}, {"title", " "}, {"url", "not a url"}},
       error("invalid_arguments", "title must be a nonempty string.")},
      {"calendar_event_update", {{"event_id", id}, {"url", "no scheme"}, {"calendar_id", "nope"}},
       error("invalid_arguments", "url must be an absolute URL or empty.")},
      {"calendar_event_update", {{"event_id", id}, {"calendar_id", 7}, {"alarms", {-1}}}, error("apple_apps_target_not_found", kNoCalendar)},
      {"calendar_event_update", {{"event_id", id}, {"alarms", {1.5}}, {"recurrence", {{"frequency", "hourly"}}}},
       error("invalid_arguments", "alarms must be nonnegative whole minutes before the event.")},
      {"calendar_event_update",
       {{"event_id", *series.eventIdentifier}, {"occurrence_date", "2024-05-13"}, {"recurrence", {{"frequency", "daily"}}}},
       error("invalid_recurrence", "Changing a recurring series rule requires explicit span=future_events.")},
      {"calendar_event_update", {{"event_id", *series.eventIdentifier}, {"title", "x"}},
       error("invalid_arguments", "occurrence_date must be a nonempty string.")},
      {"calendar_event_update", {{"event_id", *series.eventIdentifier}, {"occurrence_date", "2024-05-14"}}, error("apple_apps_occurrence_not_unique", kNotUnique)},
      {"calendar_event_update", {{"event_id", *series.eventIdentifier}, {"occurrence_date", "2024-05-13T09:00:01"}},
       error("apple_apps_occurrence_not_unique", kNotUnique)},
      // A non-repeating event is selected by its own start only.
      {"calendar_event_delete", {{"event_id", id}, {"occurrence_date", "2024-05-07"}}, error("apple_apps_occurrence_not_unique", kNotUnique)},
      {"calendar_event_create", {{"title", "x"}, {"start_date", "2024-05-06T09:00:00"}},
       error("invalid_date", "end_date must be strictly later than start_date.")},
      {"calendar_event_create", {{"start_date", "2024-05-06T09:00:00"}, {"end_date", "2024-05-06T10:00:00"}},
       error("invalid_arguments", "title must be a nonempty string.")},
      {"calendar_event_create", {{"title", "x"}, {"start_date", "2024-05-06T09:00:00"}, {"end_date", "2024-05-06T10:00:00"}, {"calendar_id", "nope"}},
       error("apple_apps_target_not_found", kNoCalendar)},
      {"calendar_invitation_inspect", {{"event_id", id}, {"calendar_id", "other"}},
       error("apple_apps_target_changed", "The event no longer belongs to the reviewed calendar.")},
  };
  // Holds Dentist and the four Sync events, taken before the first request.
  const std::vector<std::string> before = may();
  for (const auto& c : cases) EXPECT_EQ(call(c.tool, c.arguments), c.reply) << c.tool << " " << c.arguments.dump();
  // One listing after all the requests is enough, as none of them may add, drop, rename or move an
  // event.
  EXPECT_EQ(may(), before);
}

// A read-only calendar blocks changes in two places, each with its own message: where the event is
// now, and where it would be created or moved to.
TEST_F(CalendarTool, ReadOnlyCalendarsAndMoves) {
  Calendar shared;
  shared.title = "Shared";
  shared.allowsContentModifications = false;
  shared.source = defaultCalendar.source;
  shared = admin::addCalendar(shared);
  Calendar team;
  team.title = "Team";
  team.source = defaultCalendar.source;
  team = admin::addCalendar(team);
  // Seeding through admin is not stopped by the read-only flag, which makes it possible to have an
  // event here at all.
  const Event locked = admin::addEvent(seed("Locked", kMay6At9Berlin, kMay6At9Berlin + kHour, shared));
  const Event event = admin::addEvent(seed("Dentist", kMay6At9Berlin, kMay6At9Berlin + kHour));
  EXPECT_EQ(call("calendar_event_update", {{"event_id", *locked.eventIdentifier}, {"title", "x"}}),
            error("apple_apps_target_read_only", "The original event calendar is read only."));
  EXPECT_EQ(call("calendar_event_delete", {{"event_id", *locked.eventIdentifier}}),
            error("apple_apps_target_read_only", "The original event calendar is read only."));
  EXPECT_EQ(call("calendar_event_update", {{"event_id", *event.eventIdentifier}, {"calendar_id", shared.identifier}}),
            error("apple_apps_target_read_only", "The selected calendar/list is read only."));
  EXPECT_EQ(call("calendar_event_create",
                 {{"title", "x"}, {"start_date", "2024-05-06T09:00:00"}, {"end_date", "2024-05-06T10:00:00"}, {"calendar_id", shared.identifier}}),
            error("apple_apps_target_read_only", "The selected calendar/list is read only."));

  // The expected row differs from the original only in its calendar: the event keeps both
  // identifiers when it moves.
  Event moved = event;
  moved.calendar = team;
  EXPECT_EQ(call("calendar_event_update", {{"event_id", *event.eventIdentifier}, {"calendar_id", team.identifier}}),
            verified({{"event", row(moved, "2024-05-06T07:00:00Z", "2024-05-06T08:00:00Z")}}, *event.eventIdentifier));
  // Looks in the store itself, so the move is not taken on the word of the reply.
  EXPECT_EQ(openCalendarStore()->event(*event.eventIdentifier)->calendar.identifier, team.identifier);
}

// Covers the three answers to whether the user is the organizer: true, false, and null when the
// event has no organizer.
TEST_F(CalendarTool, InvitationInspection) {
  Event organized = seed("Review", kMay6At9Berlin, kMay6At9Berlin + kHour);
  // The last member marks the participant as the current user; for Bo below it is false.
  organized.organizer = Participant{"Me", "mailto:me@example.com", 2, true};
  organized.attendees = {Participant{"Ana", "mailto:ana@example.com", 1, false}};
  organized = admin::addEvent(organized);
  Event foreign = seed("Lunch", kMay6At9Berlin + 4 * kHour, kMay6At9Berlin + 5 * kHour);
  foreign.organizer = Participant{"Bo", "mailto:bo@example.com", 2, false};
  foreign = admin::addEvent(foreign);
  // With false as second argument the event is stored without an event identifier, as the last
  // check of this test confirms. Such an event must not be passed to row(), which dereferences it.
  const Event plain = admin::addEvent(seed("Alone", kMay6At9Berlin, kMay6At9Berlin + kHour), false);
  const Event series = weeklySync();

  // The calendar is sent with each request because the tool refuses an event that is no longer in
  // the calendar named. Members in extra are added to the arguments or replace them.
  auto inspect = [&](const std::string& id, const json::Value& extra = json::Value::object()) {
    json::Value arguments{{"event_id", id}, {"calendar_id", defaultCalendar.identifier}};
    arguments.update(extra);
    return call("calendar_invitation_inspect", arguments)["output"];
  };
  const json::Value review = inspect(*organized.eventIdentifier);
  EXPECT_EQ(review["event"], row(organized, "2024-05-06T07:00:00Z", "2024-05-06T08:00:00Z",
                                 {{"attendees", {{{"name", "Ana"}, {"url", "mailto:ana@example.com"}, {"participation_status", 1}}}}}));
  EXPECT_EQ(review["calendar_type"], 0);
  EXPECT_EQ(review["writable"], true);
  EXPECT_EQ(review["recurring"], false);
  EXPECT_EQ(review["organizer_is_current_user"], true);
  // Turned into a set because the order of the identifiers is not part of what is checked.
  std::set<std::string> ids(review["scripting_ids"].begin(), review["scripting_ids"].end());
  EXPECT_EQ(ids, (std::set<std::string>{*organized.eventIdentifier, organized.calendarItemIdentifier, organized.externalIdentifier}));
  EXPECT_EQ(inspect(*foreign.eventIdentifier)["organizer_is_current_user"], false);
  // Null rather than false: weeklySync() sets no organizer, and that is kept apart from an event
  // organized by someone else.
  EXPECT_TRUE(inspect(*series.eventIdentifier, {{"occurrence_date", "2024-05-20"}})["organizer_is_current_user"].is_null());
  EXPECT_EQ(inspect(*series.eventIdentifier, {{"occurrence_date", "2024-05-20"}})["recurring"], true);
  // The row describes the selected occurrence of 20 May, not the start of the series on 6 May.
  EXPECT_EQ(inspect(*series.eventIdentifier, {{"occurrence_date", "2024-05-20"}})["event"]["start_date"], "2024-05-20T07:00:00Z");
  // Stored without an event identifier: the row's id is the calendar item identifier.
  EXPECT_FALSE(plain.eventIdentifier.has_value());
}

// One request against the weekly series, with the complete May listing expected after it.
// Occurrences that should stay untouched must be listed too.
struct Workflow {
  std::string name;
  std::string tool;
  json::Value arguments;  // "event_id" is added
  std::vector<std::string> after;
};

// The helpers and the setup come from CalendarTool, which is already a GoogleTest fixture, so only
// the parameter interface is added. Deriving from TestWithParam as well would bring in the Test
// base a second time.
class RecurringWorkflow : public CalendarTool, public ::testing::WithParamInterface<Workflow> {};

TEST_P(RecurringWorkflow, ListsBeforeAndAfter) {
  const Event series = weeklySync();
  // Confirms the starting point, so that a later mismatch can be put down to the request.
  EXPECT_EQ(may(), (std::vector<std::string>{"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-13T07:00:00Z", "Sync@2024-05-20T07:00:00Z",
                                             "Sync@2024-05-27T07:00:00Z"}));
  json::Value arguments = GetParam().arguments;
  // Known only once the series is stored, so the table cannot hold it.
  arguments["event_id"] = *series.eventIdentifier;
  const json::Value reply = call(GetParam().tool, arguments);
  // The kind of reply is checked before the listing, and its text is printed, so a refused request
  // shows its reason.
  EXPECT_TRUE(reply.contains("output")) << reply.dump();
  EXPECT_EQ(may(), GetParam().after);
}

// With future_events the series is split at the chosen occurrence. In DailyFromThirdOn the count
// of 3 starts at the split: 6 and 13 May stay, 20, 21 and 22 May follow, and 27 May is gone. In
// MoveOneTimed 14:00 in Berlin becomes 12:00Z. In AllDayFromFirstOn the first day moves from
// Monday to Tuesday 7 May, listed as 22:00Z on 6 May, and the later weeks move with it. DeleteAll
// splits at the first occurrence, so nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Series, RecurringWorkflow,
    ::testing::Values(
        Workflow{"RetitleOneDay", "calendar_event_update", {{"occurrence_date", "2024-05-13"}, {"title", "Retro"}},
                 {"Sync@2024-05-06T07:00:00Z", "Retro@2024-05-13T07:00:00Z", "Sync@2024-05-20T07:00:00Z", "Sync@2024-05-27T07:00:00Z"}},
        Workflow{"MoveOneTimed",
                 "calendar_event_update",
                 {{"occurrence_date", "2024-05-20T09:00:00"}, {"start_date", "2024-05-21T14:00:00"}, {"end_date", "2024-05-21T15:00:00"}},
                 {"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-13T07:00:00Z", "Sync@2024-05-21T12:00:00Z", "Sync@2024-05-27T07:00:00Z"}},
        Workflow{"RetitleFuture", "calendar_event_update",
                 {{"occurrence_date", "2024-05-20"}, {"span", "future_events"}, {"title", "Planning"}},
                 {"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-13T07:00:00Z", "Planning@2024-05-20T07:00:00Z", "Planning@2024-05-27T07:00:00Z"}},
        Workflow{"DailyFromThirdOn", "calendar_event_update",
                 {{"occurrence_date", "2024-05-20"}, {"span", "future_events"}, {"recurrence", {{"frequency", "daily"}, {"occurrence_count", 3}}}},
                 {"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-13T07:00:00Z", "Sync@2024-05-20T07:00:00Z", "Sync@2024-05-21T07:00:00Z",
                  "Sync@2024-05-22T07:00:00Z"}},
        Workflow{"AllDayFromFirstOn", "calendar_event_update",
                 {{"occurrence_date", "2024-05-06"}, {"span", "future_events"}, {"all_day", true}, {"start_date", "2024-05-07"},
                  {"end_date", "2024-05-08"}},
                 {"Sync@2024-05-06T22:00:00Z", "Sync@2024-05-13T22:00:00Z", "Sync@2024-05-20T22:00:00Z", "Sync@2024-05-27T22:00:00Z"}},
        Workflow{"DeleteOne", "calendar_event_delete", {{"occurrence_date", "2024-05-13"}},
                 {"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-20T07:00:00Z", "Sync@2024-05-27T07:00:00Z"}},
        Workflow{"DeleteRest", "calendar_event_delete", {{"occurrence_date", "2024-05-20T07:00:00Z"}, {"span", "future_events"}},
                 {"Sync@2024-05-06T07:00:00Z", "Sync@2024-05-13T07:00:00Z"}},
        Workflow{"DeleteAll", "calendar_event_delete", {{"occurrence_date", "2024-05-06"}, {"span", "future_events"}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(CalendarTool, OccurrenceUpdateAndDeleteReplies) {
  const Event series = weeklySync();
  const std::string id = *series.eventIdentifier;
  const json::Value updated = call("calendar_event_update", {{"event_id", id}, {"occurrence_date", "2024-05-13"}, {"title", "Retro"}});
  // A copy of the series with a new title is enough for the expected row: the changed occurrence
  // keeps the identifiers of the series and still shows its rule with a count of 4.
  Event retro = series;
  retro.title = "Retro";
  EXPECT_EQ(updated, verified({{"event", row(retro, "2024-05-13T07:00:00Z", "2024-05-13T08:00:00Z", {{"recurrence", weeklyRule(4)}})}}, id));
  // The detached occurrence is selected by its new start; a non-string span is echoed as applied.
  const json::Value deleted = call("calendar_event_delete", {{"event_id", id}, {"occurrence_date", "2024-05-13"}, {"span", 5}});
  // The reply describes the event as it was just before removal, with the new title. The
  // verification speaks of the selected occurrence only, since the rest of the series remains.
  EXPECT_EQ(deleted, (json::Value{{"output", {{"deleted", true},
                                             {"event", row(retro, "2024-05-13T07:00:00Z", "2024-05-13T08:00:00Z", {{"recurrence", weeklyRule(4)}})},
                                             {"span", "this_event"}}},
                                  {"verification", {{"method", "fresh_native_store_readback"}, {"coverage", "selected_occurrence_absent"}, {"event_id", id}}}}));
}

// Sets one fault after another and checks that each unconfirmed write is answered with the
// disposition "unknown" instead of an output.
TEST_F(CalendarTool, NoReplyClaimsAnUnconfirmedWrite) {
  const Event event = admin::addEvent(seed("Dentist", kMay6At9Berlin, kMay6At9Berlin + kHour));
  const json::Value update{{"event_id", *event.eventIdentifier}, {"title", "Checkup"}};
  const std::string kDiffers = "The native save may have completed, but its independent readback differs. Reconcile before retrying.";

  // The read-back now gives the title "Changed" while the request asked for "Checkup", so the
  // comparison after the save fails.
  admin::setReadBackFault(std::pair<std::string, json::Value>{"title", "Changed"});
  EXPECT_EQ(call("calendar_event_update", update), error("apple_apps_verification_failed", kDiffers, "unknown"));
  // Cleared between the steps, or this fault would still act on the next request.
  admin::clearFaults();

  admin::setReadBackMissingFault(true);
  EXPECT_EQ(call("calendar_event_update", update),
            error("apple_apps_verification_failed", "The saved event could not be uniquely read back.", "unknown"));
  // A removed event is looked up by its identifier, which windows that show nothing cannot hide.
  EXPECT_TRUE(call("calendar_event_delete", {{"event_id", *event.eventIdentifier}}).contains("verification"));
  admin::clearFaults();
  // With the fault gone, the store itself shows that the deletion confirmed above did take place.
  EXPECT_FALSE(openCalendarStore()->event(*event.eventIdentifier).has_value());

  const std::string kFailed1010 = "Apple framework error EKErrorDomain (1010). Reconcile the destination before retrying.";
  const std::string kFailed1011 = "Apple framework error EKErrorDomain (1011). Reconcile the destination before retrying.";
  // The first event is deleted by now, so the write faults need another one.
  const Event other = admin::addEvent(seed("Other", kMay6At9Berlin, kMay6At9Berlin + kHour));
  // Faults are set per operation. The save fault hits both update and create, and the two
  // different codes show which operation a reply reports on.
  admin::setWriteFault("save_event", NativeError("EKErrorDomain", 1010));
  admin::setWriteFault("remove_event", NativeError("EKErrorDomain", 1011));
  EXPECT_EQ(call("calendar_event_update", {{"event_id", *other.eventIdentifier}, {"title", "x"}}),
            error("apple_apps_native_error", kFailed1010, "unknown"));
  EXPECT_EQ(call("calendar_event_create", {{"title", "x"}, {"start_date", "2024-05-06T09:00:00"}, {"end_date", "2024-05-06T10:00:00"}}),
            error("apple_apps_native_error", kFailed1010, "unknown"));
  EXPECT_EQ(call("calendar_event_delete", {{"event_id", *other.eventIdentifier}}),
            error("apple_apps_native_error", kFailed1011, "unknown"));
  // Three failed writes later the list is unchanged: no event was renamed to "x", none was created
  // and none was removed.
  EXPECT_EQ(may(), std::vector<std::string>{"Other@2024-05-06T07:00:00Z"});
  // Otherwise the removal would still fail with code 1011 and never get as far as the read-back.
  admin::clearFaults();

  // A removal the store acknowledges but never made is caught by the fresh read-back.
  admin::setRemoveIgnoredFault(true);
  EXPECT_EQ(call("calendar_event_delete", {{"event_id", *other.eventIdentifier}}),
            error("apple_apps_verification_failed", "The selected occurrence is still present after deletion.", "unknown"));
  // The event is indeed still there, so the error reply above matches the state of the store.
  EXPECT_EQ(may(), std::vector<std::string>{"Other@2024-05-06T07:00:00Z"});
}

}  // namespace
}  // namespace corvio::pim
