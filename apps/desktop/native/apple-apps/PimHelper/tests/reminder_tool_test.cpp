// The reminders tools through the real pim-helper process: listing and filters, reminder writes
// with their due-date, alarm and recurrence rules, list writes, and the failures after dispatch.
#include <sqlite3.h>

#include "apple-apps/PimHelper/tests/reminder_fixture.h"
#include "platform/linux/calendar_admin.h"

namespace corvio::pim::testing {
namespace {

namespace admin = platform::calendar::admin;
namespace privacy = platform::privacy;

// These texts are matched in full, so a change of wording in the helper must be made here too. The
// same list text answers an unknown ID and the ID of an event calendar, so a caller cannot tell
// the two apart.
const std::string kListUnavailable = "The selected reminder list is unavailable. List current IDs before retrying.";
const std::string kReminderUnavailable = "The reminder ID is unavailable. Query current reminders before retrying.";
// assertVerified in verification.cpp spells out the same sentence, and the two must stay
// identical.
const std::string kDiffers =
    "The native save may have completed, but its independent readback differs. Reconcile before retrying.";

// Keeps the order of the reply, so comparing the result with a list of titles checks the sorting
// of the rows as well as the filter.
std::vector<std::string> titles(const json::Value& reply) {
  std::vector<std::string> found;
  for (const auto& row : reply["output"]["reminders"]) found.push_back(row["title"]);
  return found;
}

// Leaves hour, minute and second unset, which is what makes a due date a whole day rather than
// midnight. Without a zone the day floats and is read in the current zone.
calendar::DateComponents dayComponents(int year, int month, int day, std::optional<std::string> zone = std::nullopt) {
  return {year, month, day, std::nullopt, std::nullopt, std::nullopt, std::move(zone)};
}

// Marks a list read only behind the store's back, as a shared list the user may not change.
void makeReadOnly(const std::string& databasePath, const std::string& listId) {
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only, and the calling test carries on with a list
  // that is still writable.
  ASSERT_EQ(sqlite3_open(databasePath.c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE calendars SET writable = 0 WHERE identifier = '" + listId + "'";  // a store-made UUID
  // SQLite also reports SQLITE_OK when the UPDATE matches no row, so a wrong list ID would show
  // only in the caller's read-only expectations.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Status 3 is the one that lets a request through. With the other four, even the made-up tool
// names get the permission reply, which proves that access is checked before the name is looked
// up.
TEST_F(ReminderTool, AccessComesBeforeTheToolName) {
  const std::string denied = "Grant Corvio full Reminders access in macOS settings; Tarnwick permissions do not transfer.";
  for (std::int64_t status : {0, 1, 2, 4}) {
    privacy::setStatus(privacy::service::kReminders, status);
    for (const char* tool : {"reminder_info", "reminder_create", "reminder_list_bogus", "reminder_bogus"}) {
      EXPECT_EQ(ask(tool, {{"type", "lists"}, {"title", "x"}}), error("apple_apps_permission_required", denied)) << status << tool;
    }
  }
  privacy::setStatus(privacy::service::kReminders, 3);
  EXPECT_EQ(ask("reminder_list_bogus", json::Value::object()), error("apple_apps_unsupported", "Unknown reminder-list operation."));
  // The prefix alone selects the list operations, so a name that ends right after it gets the list
  // wording and not the general one.
  EXPECT_EQ(ask("reminder_list_", json::Value::object()), error("apple_apps_unsupported", "Unknown reminder-list operation."));
  EXPECT_EQ(ask("reminder_bogus", json::Value::object()), error("apple_apps_unsupported", "Unknown Reminders operation."));
  EXPECT_EQ(ask("reminder_info", {{"type", "events"}}), error("invalid_arguments", "type must be lists or reminders."));
  // A missing type and a wrong type are told apart: the first fails the string check, the second
  // passes it and fails the choice between lists and reminders.
  EXPECT_EQ(ask("reminder_info", json::Value::object()), error("invalid_arguments", "type must be a nonempty string."));
}

// Seeds two lists with five reminders directly through the calendar store, so the listing tests
// depend on none of the write tools. The due dates sit close to the midnight between 30 April and
// 1 May, where day bounds and time zones matter most.
class ReminderListing : public ReminderTool {
protected:
  void SetUp() override {
    ReminderTool::SetUp();
    auto store = calendar::openCalendarStore();
    const calendar::Calendar inbox = *store->defaultCalendarForNewReminders();
    // The second list takes the source of the default one, so both rows later show the same
    // source_id and source_title.
    calendar::Calendar errands = store->newCalendar(calendar::EntityType::reminder, inbox.source);
    errands.title = "Errands";
    store->saveCalendar(errands);
    // The identifier is taken after the save, and the filter cases and expected rows use it.
    errandsId = errands.identifier;
    add(*store, inbox, "day", dayComponents(2024, 5, 1), false);
    // Nine o'clock in Berlin is 07:00 UTC in May, the instant that one of the filter cases asks
    // for.
    add(*store, inbox, "nine", calendar::DateComponents{2024, 5, 1, 9, 0, 0, "Europe/Berlin"}, false);
    add(*store, inbox, "undated", std::nullopt, false);
    add(*store, inbox, "done", dayComponents(2024, 4, 30), true);
    // A day in a zone far east: still written as that day, though it starts on 30 April in UTC.
    aucklandId = add(*store, errands, "auckland", dayComponents(2024, 5, 1, "Pacific/Auckland"), false);
  }

  // Saves one reminder and hands back its item identifier, read after the save. A due of nullopt
  // makes an undated reminder.
  static std::string add(calendar::CalendarStore& store, const calendar::Calendar& list, const std::string& title,
                         std::optional<calendar::DateComponents> due, bool completed) {
    calendar::Reminder reminder;
    reminder.calendar = list;
    reminder.title = title;
    reminder.dueDateComponents = std::move(due);
    reminder.completed = completed;
    store.saveReminder(reminder);
    return reminder.calendarItemIdentifier;
  }

  std::string errandsId;
  std::string aucklandId;
};

// Bounds are compared as instants, with local times read in Berlin, two hours ahead of UTC in May.
// The bound 2024-05-01 is therefore 30 April 22:00 UTC. The reminder "day" starts exactly then,
// "nine" is later, and "auckland" began at 12:00 UTC on 30 April, so it falls under the upper
// bound but not the lower one.
TEST_F(ReminderListing, FiltersByListDueRangeAndCompletion) {
  struct Case {
    json::Value arguments;
    std::vector<std::string> titles;
  };
  // An undated reminder drops out as soon as either bound is given, but stays when only completion
  // is filtered. A completed value that is not a boolean, or a list_id that is not a string,
  // filters nothing instead of being refused.
  const std::vector<Case> cases{
      {json::Value::object(), {"day", "nine", "undated", "done", "auckland"}},
      // A day bound means the start of that day: only what is due exactly then.
      {{{"due_from", "2024-05-01"}, {"due_to", "2024-05-01"}}, {"day"}},
      {{{"due_from", "2024-05-01"}}, {"day", "nine"}},
      {{{"due_to", "2024-04-30T23:59:59"}}, {"done", "auckland"}},
      {{{"due_from", "2024-05-01T07:00:00Z"}, {"due_to", "2024-05-01T07:00:00Z"}}, {"nine"}},
      {{{"completed", false}}, {"day", "nine", "undated", "auckland"}},
      {{{"completed", true}}, {"done"}},
      {{{"completed", "yes"}}, {"day", "nine", "undated", "done", "auckland"}},
      {{{"completed", false}, {"due_to", "2024-05-01"}}, {"day", "auckland"}},
      {{{"list_id", errandsId}}, {"auckland"}},
      {{{"list_id", 7}}, {"day", "nine", "undated", "done", "auckland"}},
  };
  for (const Case& c : cases) {
    // The type is added to a copy, so the failure message prints just the filter under test.
    json::Value arguments = c.arguments;
    arguments["type"] = "reminders";
    EXPECT_EQ(titles(ask("reminder_info", arguments)), c.titles) << json::write(c.arguments);
  }
}

TEST_F(ReminderListing, RowsAndListsAreWrittenExactly) {
  const json::Value reply = ask("reminder_info", {{"type", "reminders"}, {"list_id", errandsId}});
  // The whole reply is compared, so an extra key fails too. A read carries no verification part,
  // and an open reminder has no completion_date key at all.
  EXPECT_EQ(reply, (json::Value{{"output",
                                 {{"reminders",
                                   {{{"alarms", json::Value::array()},
                                     {"completed", false},
                                     {"date_only", true},
                                     {"due_date", "2024-05-01"},
                                     {"id", aucklandId},
                                     {"list_id", errandsId},
                                     {"notes", ""},
                                     {"priority", 0},
                                     {"recurrence", json::Value::array()},
                                     {"title", "auckland"}}}}}}}));
  const json::Value lists = ask("reminder_info", {{"type", "lists"}})["output"]["lists"];
  // The store also holds a calendar for events, so a count of two shows that only reminder lists
  // are returned. The ASSERT guards the indexing below.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["id"], defaultListId());
  // A list without a colour has no color key, rather than a null or empty one.
  EXPECT_EQ(lists[1], (json::Value{{"id", errandsId},
                                   {"source_id", lists[0]["source_id"]},
                                   {"source_title", lists[0]["source_title"]},
                                   {"title", "Errands"},
                                   {"type", 0},
                                   {"writable", true}}));
}

TEST_F(ReminderListing, RefusalsAndTheReadFailure) {
  // The lower bound is midnight at the start of 2 May, one second after the upper bound, so this
  // is the smallest reversed range in whole seconds.
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}, {"due_from", "2024-05-02"}, {"due_to", "2024-05-01T23:59:59"}}),
            error("invalid_date", "due_to must not precede due_from."));
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}, {"due_from", "2024-02-30"}}),
            error("invalid_date", "The date is invalid or falls in a daylight-saving time gap."));
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}, {"list_id", "nope"}}), error("apple_apps_target_not_found", kListUnavailable));
  // This ID does exist in the store but belongs to an event calendar, and it must be refused just
  // like an unknown one.
  const std::string eventCalendar = calendar::openCalendarStore()->defaultCalendarForNewEvents()->identifier;
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}, {"list_id", eventCalendar}}),
            error("apple_apps_target_not_found", kListUnavailable));

  // A failed fetch must come back as an error, because an empty list would tell the caller that
  // there are no reminders.
  admin::setRemindersFetchFault(true);
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}}),
            error("apple_apps_read_failed", "Reminders did not return a result. No empty-list conclusion can be made."));
  EXPECT_EQ(ask("reminder_info", {{"type", "lists"}})["output"]["lists"].size(), 2u);  // listing lists needs no fetch
}

TEST_F(ReminderTool, CreateSetsDueDatesAndAlarms) {
  // Leaves out enable_alarm: a timed due date then gets one alarm at the due instant. 09:00 in
  // Berlin is 07:00 UTC, which shows up both as due_date and as the alarm's time.
  const json::Value timed = written("reminder_create", {{"title", "Call"}, {"due_date", "2024-05-01T09:00:00"}, {"notes", "n"}, {"priority", 1}});
  // The ID is made by the store and cannot be known beforehand, so it is copied from the reply,
  // and the comparison tests the other fields.
  EXPECT_EQ(timed, (json::Value{{"alarms", {{{"at", "2024-05-01T07:00:00Z"}}}},
                                {"completed", false},
                                {"date_only", false},
                                {"due_date", "2024-05-01T07:00:00Z"},
                                {"id", timed["id"]},
                                {"list_id", defaultListId()},
                                {"notes", "n"},
                                {"priority", 1},
                                {"recurrence", json::Value::array()},
                                {"title", "Call"}}));
  // The reply gives UTC, while the store keeps the wall-clock time together with its zone.
  EXPECT_EQ(stored(timed["id"]).dueDateComponents, (calendar::DateComponents{2024, 5, 1, 9, 0, 0, "Europe/Berlin"}));

  // A whole day has no instant to ring at, so by default it gets no alarm, and the reply repeats
  // the plain date.
  const json::Value day = written("reminder_create", {{"title", "Pay"}, {"due_date", "2024-05-01"}});
  EXPECT_EQ(day["alarms"], json::Value::array());
  EXPECT_EQ(day["due_date"], "2024-05-01");
  EXPECT_EQ(day["date_only"], true);
  EXPECT_EQ(stored(day["id"]).dueDateComponents, dayComponents(2024, 5, 1));

  // An instant with an offset is kept as the current zone's wall-clock time.
  const json::Value utc = written("reminder_create", {{"title", "Z"}, {"due_date", "2024-05-01T09:00:00Z"}, {"enable_alarm", false}});
  EXPECT_EQ(utc["due_date"], "2024-05-01T09:00:00Z");
  EXPECT_EQ(utc["alarms"], json::Value::array());
  EXPECT_EQ(stored(utc["id"]).dueDateComponents, (calendar::DateComponents{2024, 5, 1, 11, 0, 0, "Europe/Berlin"}));

  // A reminder created as completed gets a completion date at once. Only its presence is checked,
  // since the time depends on when the test runs.
  const json::Value undated = written("reminder_create", {{"title", "Someday"}, {"completed", true}});
  EXPECT_FALSE(undated.contains("due_date"));
  EXPECT_EQ(undated["completed"], true);
  EXPECT_TRUE(undated.contains("completion_date"));
}

TEST_F(ReminderTool, RecurringReminderCopiesItsDueDateToItsStart) {
  const json::Value row = written("reminder_create", {{"title", "Water plants"},
                                                      {"due_date", "2024-05-01T09:00:00"},
                                                      {"recurrence", {{"frequency", "weekly"}, {"end_date", "2024-05-31"}}}});
  // An end_date given as a day includes that whole day: 31 May ends at 23:59:59 in Berlin, which
  // is 21:59:59 UTC. A day used as a listing bound means the start of the day instead. The
  // interval defaults to 1, and the count stays 0 because the rule ends by date.
  EXPECT_EQ(row["recurrence"],
            (json::Value{{{"days_of_month", json::Value::array()}, {"days_of_week", json::Value::array()},
                          {"days_of_year", json::Value::array()}, {"end_date", "2024-05-31T21:59:59Z"},
                          {"frequency", 1}, {"interval", 1}, {"months_of_year", json::Value::array()},
                          {"occurrence_count", 0}, {"set_positions", json::Value::array()},
                          {"weeks_of_year", json::Value::array()}}}));
  const calendar::Reminder reminder = stored(row["id"]);
  // Two unset optionals would compare equal, so the start date must be shown to exist before it is
  // compared with the due date.
  ASSERT_TRUE(reminder.startDateComponents);
  EXPECT_EQ(reminder.startDateComponents, reminder.dueDateComponents);
}

// Each request breaks one rule, and the exact error is expected. A title of blanks and line breaks
// counts as empty. A null priority is refused rather than taken as left out. On 27 October the
// Berlin clocks go back from 03:00 to 02:00, so 02:30 means both 00:30 and 01:30 UTC, and the
// helper asks for an offset instead of picking one.
TEST_F(ReminderTool, CreateRefusals) {
  struct Case {
    json::Value arguments;
    json::Value reply;
  };
  const std::vector<Case> cases{
      {{{"due_date", "2024-05-01"}}, error("invalid_arguments", "title must be a nonempty string.")},
      {{{"title", " \n"}}, error("invalid_arguments", "title must be a nonempty string.")},
      {{{"title", "t"}, {"due_date", ""}}, error("invalid_date", "Omit due_date instead of supplying an empty date on create.")},
      {{{"title", "t"}, {"due_date", "2024-05-01"}, {"enable_alarm", true}},
       error("invalid_arguments", "A time alarm requires a timed due_date.")},
      {{{"title", "t"}, {"enable_alarm", true}}, error("invalid_arguments", "A time alarm requires a timed due_date.")},
      {{{"title", "t"}, {"recurrence", {{"frequency", "weekly"}}}},
       error("invalid_recurrence", "A recurring reminder requires a due_date.")},
      {{{"title", "t"}, {"due_date", "2024-05-01"}, {"recurrence", {{"frequency", "none"}}}},
       error("invalid_recurrence", "frequency=none only clears an existing rule.")},
      {{{"title", "t"}, {"priority", 10}}, error("invalid_arguments", "priority is outside its supported integer range.")},
      {{{"title", "t"}, {"priority", true}}, error("invalid_arguments", "priority is outside its supported integer range.")},
      {{{"title", "t"}, {"priority", nullptr}}, error("invalid_arguments", "priority is outside its supported integer range.")},
      {{{"title", "t"}, {"due_date", "2024-05-01 09:00:00"}},
       error("invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds.")},
      {{{"title", "t"}, {"due_date", "2024-10-27T02:30:00"}},
       error("ambiguous_date", "This local time occurs twice. Supply an explicit UTC offset.")},
      {{{"title", "t"}, {"list_id", "nope"}}, error("apple_apps_target_not_found", kListUnavailable)},
  };
  for (const Case& c : cases) EXPECT_EQ(ask("reminder_create", c.arguments), c.reply) << json::write(c.arguments);
  // The empty listing shows that none of the refused requests left a reminder behind.
  EXPECT_EQ(ask("reminder_info", {{"type", "reminders"}})["output"]["reminders"], json::Value::array());
  // A priority given as 5.0 is the whole number 5; a non-string list_id on create means the default list.
  const json::Value row = written("reminder_create", {{"title", "t"}, {"priority", 5.0}, {"list_id", nullptr}});
  EXPECT_EQ(row["priority"], 5);
  EXPECT_EQ(row["list_id"], defaultListId());
}

// Follows one reminder through a series of updates, so the order matters: each step starts from
// the state that the previous one stored.
TEST_F(ReminderTool, UpdateKeepsAlarmsUnlessAskedAndClearsWithTheDueDate) {
  const std::string id = written("reminder_create", {{"title", "Call"}, {"due_date", "2024-05-01T09:00:00"}})["id"];
  const json::Value firstAlarm{{{"at", "2024-05-01T07:00:00Z"}}};

  EXPECT_EQ(written("reminder_update", {{"reminder_id", id}, {"title", "Call Ann"}})["alarms"], firstAlarm);
  const json::Value moved = written("reminder_update", {{"reminder_id", id}, {"due_date", "2024-06-01T10:00:00"}});
  EXPECT_EQ(moved["due_date"], "2024-06-01T08:00:00Z");
  // Moving the due date leaves the alarm at its old time, 07:00 UTC on 1 May.
  EXPECT_EQ(moved["alarms"], firstAlarm);
  // Asking for the alarm without a new date replaces the old one with a single alarm at the stored
  // due instant: 10:00 in Berlin on 1 June, or 08:00 UTC.
  EXPECT_EQ(written("reminder_update", {{"reminder_id", id}, {"enable_alarm", true}})["alarms"],
            (json::Value{{{"at", "2024-06-01T08:00:00Z"}}}));
  EXPECT_EQ(written("reminder_update", {{"reminder_id", id}, {"recurrence", {{"frequency", "daily"}}}})["recurrence"].size(), 1u);

  // The reminder already repeats daily here. Clearing the date while sending a rule is refused,
  // both for the same frequency and for a different one.
  for (const json::Value& refused : {json::Value{{"frequency", "daily"}}, json::Value{{"frequency", "weekly"}, {"interval", 2}}}) {
    EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"due_date", ""}, {"recurrence", refused}}),
              error("invalid_arguments", "A cleared due date cannot have an alarm or recurrence."));
  }
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"due_date", ""}, {"enable_alarm", true}}),
            error("invalid_arguments", "A cleared due date cannot have an alarm or recurrence."));

  // With frequency none the rule goes in the same request as the date, which is the combination
  // that the refusals above leave open. The alarms go too, without being mentioned.
  const json::Value cleared =
      written("reminder_update", {{"reminder_id", id}, {"due_date", ""}, {"recurrence", {{"frequency", "none"}}}});
  EXPECT_FALSE(cleared.contains("due_date"));
  // A reminder without a due date loses date_only as well, so callers must test for the key and
  // not read it as false.
  EXPECT_FALSE(cleared.contains("date_only"));
  EXPECT_EQ(cleared["alarms"], json::Value::array());
  EXPECT_EQ(cleared["recurrence"], json::Value::array());
  EXPECT_EQ(cleared["title"], "Call Ann");
  // The start date copied for a recurring reminder must not outlive the due date.
  EXPECT_FALSE(stored(id).startDateComponents);
  // The clearing has been stored, so there is no longer a timed due date to take an alarm from.
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"enable_alarm", true}}),
            error("invalid_arguments", "A time alarm requires a timed due_date."));

  const json::Value done = written("reminder_update", {{"reminder_id", id}, {"completed", true}});
  EXPECT_EQ(done["completed"], true);
  EXPECT_TRUE(done.contains("completion_date"));
  // Reopening removes the completion date, so the key is present only while the reminder is
  // completed.
  const json::Value reopened = written("reminder_update", {{"reminder_id", id}, {"completed", false}});
  EXPECT_FALSE(reopened.contains("completion_date"));
}

TEST_F(ReminderTool, UpdateMovesOnlyToANamedList) {
  const json::Value errands = written("reminder_list_create", {{"title", "Errands"}});
  const std::string id = written("reminder_create", {{"title", "Milk"}})["id"];
  // A list_id that is not a string names no list: refused before anything is written.
  for (const json::Value& bad : {json::Value(nullptr), json::Value(42), json::Value::array()}) {
    // On create a null list_id falls back to the default list, but an update must not guess where
    // to move an existing reminder. The new title travels in the same request, so the check below
    // also catches a half-applied update.
    EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"list_id", bad}, {"title", "Oat milk"}}),
              error("apple_apps_target_not_found", kListUnavailable));
  }
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"list_id", "nope"}}), error("apple_apps_target_not_found", kListUnavailable));
  // Read from the store itself: neither the title nor the list has changed after the four
  // refusals.
  EXPECT_EQ(stored(id).title, "Milk");
  EXPECT_EQ(stored(id).calendar.identifier, defaultListId());
  EXPECT_EQ(written("reminder_update", {{"reminder_id", id}, {"list_id", errands["id"]}})["list_id"], errands["id"]);

  EXPECT_EQ(ask("reminder_update", {{"reminder_id", "nope"}, {"title", "x"}}), error("apple_apps_target_not_found", kReminderUnavailable));
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"title", ""}}), error("invalid_arguments", "title must be a nonempty string."));
  EXPECT_EQ(ask("reminder_update", {{"title", "x"}}), error("invalid_arguments", "reminder_id must be a nonempty string."));
}

TEST_F(ReminderTool, DeleteIsVerifiedByAbsence) {
  const std::string id = written("reminder_create", {{"title", "Milk"}})["id"];
  // The reply carries no fields of the reminder, only the fact of deletion and the ID that was
  // asked for.
  EXPECT_EQ(written("reminder_delete", {{"reminder_id", id}}), (json::Value{{"deleted", true}, {"reminder_id", id}}));
  EXPECT_FALSE(calendar::openCalendarStore()->calendarItem(id));
  // Deleting twice is not a silent success: the second request finds nothing and says so.
  EXPECT_EQ(ask("reminder_delete", {{"reminder_id", id}}), error("apple_apps_target_not_found", kReminderUnavailable));
  // An event's item identifier is not a reminder.
  auto store = calendar::openCalendarStore();
  calendar::Event event;
  event.calendar = *store->defaultCalendarForNewEvents();
  event.title = "Meeting";
  event.start = 1714550400000;
  event.end = event.start + 3600000;
  store->saveEvent(event, calendar::Span::thisEvent);
  // The event has been saved, so its identifier does lead to an item. The refusal therefore rests
  // on the kind of item, not on a missing one.
  EXPECT_EQ(ask("reminder_delete", {{"reminder_id", event.calendarItemIdentifier}}),
            error("apple_apps_target_not_found", kReminderUnavailable));
}

TEST_F(ReminderTool, ReadOnlyListsRefuseEveryWrite) {
  const std::string listId = written("reminder_list_create", {{"title", "Shared"}})["id"];
  // The reminder has to be created while the list is still writable, since the tool refuses to
  // write into it afterwards.
  const std::string id = written("reminder_create", {{"title", "Theirs"}, {"list_id", listId}})["id"];
  makeReadOnly(databasePath(), listId);
  const std::string readOnly = "This reminder is read only.";
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"title", "Mine"}}), error("apple_apps_target_read_only", readOnly));
  EXPECT_EQ(ask("reminder_delete", {{"reminder_id", id}}), error("apple_apps_target_read_only", readOnly));
  // Changes to an existing reminder are refused with the reminder's wording, while creating in the
  // list or changing the list itself uses the wording for lists.
  const std::string listReadOnly = "The selected calendar/list is read only.";
  EXPECT_EQ(ask("reminder_create", {{"title", "x"}, {"list_id", listId}}), error("apple_apps_target_read_only", listReadOnly));
  EXPECT_EQ(ask("reminder_list_update", {{"list_id", listId}, {"title", "x"}}), error("apple_apps_target_read_only", listReadOnly));
  // The list still holds a reminder and the request has no confirmation, yet the read-only reply
  // comes back, so that check runs before the one for confirmation.
  EXPECT_EQ(ask("reminder_list_delete", {{"list_id", listId}}), error("apple_apps_target_read_only", listReadOnly));
  EXPECT_EQ(stored(id).title, "Theirs");
}

// Names match in any letter case, gray has two spellings, and hex digits are written in upper
// case.
TEST_F(ReminderTool, ListColors) {
  struct Case {
    const char* color;
    const char* written;
  };
  for (const Case& c : std::vector<Case>{{"Blue", "#007AFF"},
                                         {"BLUE", "#007AFF"},
                                         {"gray", "#8E8E93"},
                                         {"grey", "#8E8E93"},
                                         {"#aBcDeF", "#ABCDEF"},
                                         {"#000000", "#000000"},
                                         {"#FFFFFF", "#FFFFFF"}}) {
    EXPECT_EQ(written("reminder_list_create", {{"title", "L"}, {"color", c.color}})["color"], c.written) << c.color;
  }
  // The whole string must match: a digit too few or too many, a missing #, a leading blank and a
  // trailing newline are each refused. The newline case catches a pattern whose end anchor would
  // accept a final line break.
  for (const char* refused : {"navy", "#12345", "#1234567", "#12345G", "123456", " blue", "", "#123456\n"}) {
    EXPECT_EQ(ask("reminder_list_create", {{"title", "L"}, {"color", refused}}),
              error("invalid_arguments", "Use #RRGGBB or a supported system color name."))
        << refused;
  }
  // A colour that is not a string is ignored.
  EXPECT_FALSE(written("reminder_list_create", {{"title", "L"}, {"color", 3}}).contains("color"));
}

TEST_F(ReminderTool, ListCreateAndUpdate) {
  const json::Value inbox = ask("reminder_info", {{"type", "lists"}})["output"]["lists"][0];
  const json::Value created = written("reminder_list_create", {{"title", "Errands"}, {"color", "red"}});
  // The source fields must equal those of the default list, which shows where a new list is
  // placed.
  EXPECT_EQ(created, (json::Value{{"color", "#FF3B30"},
                                  {"id", created["id"]},
                                  {"source_id", inbox["source_id"]},
                                  {"source_title", inbox["source_title"]},
                                  {"title", "Errands"},
                                  {"type", 0},
                                  {"writable", true}}));
  json::Value renamed = written("reminder_list_update", {{"list_id", created["id"]}, {"title", "Shopping"}});
  EXPECT_EQ(renamed["title"], "Shopping");
  // A rename leaves the colour alone, and the next request changes the colour without sending a
  // title.
  EXPECT_EQ(renamed["color"], "#FF3B30");
  EXPECT_EQ(written("reminder_list_update", {{"list_id", created["id"]}, {"color", "#102030"}})["color"], "#102030");

  EXPECT_EQ(ask("reminder_list_create", {{"color", "red"}}), error("invalid_arguments", "title must be a nonempty string."));
  // A title may be left out of an update, but one that is sent as null is refused and not treated
  // as left out.
  EXPECT_EQ(ask("reminder_list_update", {{"list_id", created["id"]}, {"title", nullptr}}),
            error("invalid_arguments", "title must be a nonempty string."));
  EXPECT_EQ(ask("reminder_list_update", {{"title", "x"}}), error("invalid_arguments", "list_id must be a nonempty string."));
  EXPECT_EQ(ask("reminder_list_update", {{"list_id", "nope"}}), error("apple_apps_target_not_found", kListUnavailable));
  const std::string eventCalendar = calendar::openCalendarStore()->defaultCalendarForNewEvents()->identifier;
  // An event calendar must not be deletable through the list tool, so its ID counts as unknown
  // here.
  EXPECT_EQ(ask("reminder_list_delete", {{"list_id", eventCalendar}}), error("apple_apps_target_not_found", kListUnavailable));

  // New lists go to the account of the default list; without one there is nowhere to make them.
  admin::setDefaultCalendar(calendar::EntityType::reminder, std::nullopt);
  // The request has no title either, so getting the account error shows that the account is
  // checked first.
  EXPECT_EQ(ask("reminder_list_create", json::Value::object()),
            error("apple_apps_account_required", "Configure a default Reminders account before creating a list."));
}

TEST_F(ReminderTool, DeletingANonemptyListNeedsConfirmationAndAReason) {
  const std::string empty = written("reminder_list_create", {{"title", "Empty"}})["id"];
  // An empty list needs neither confirm nor reason, and the reply still reports a count of 0.
  EXPECT_EQ(written("reminder_list_delete", {{"list_id", empty}}),
            (json::Value{{"deleted", true}, {"list_id", empty}, {"reminder_count", 0}}));

  const std::string full = written("reminder_list_create", {{"title", "Full"}})["id"];
  // The only reminder in the list is completed, so these cases also show that completed reminders
  // make a list nonempty.
  const std::string done = written("reminder_create", {{"title", "Done"}, {"list_id", full}, {"completed", true}})["id"];
  const json::Value refused = error("apple_apps_confirmation_required", "Deleting a nonempty list requires confirm=true and a reason.");
  // Confirmation has to be the boolean true, not the string "true", and the reason has to be a
  // string with more than white space in it. Each request misses at least one of these.
  for (const json::Value& arguments : {json::Value{{"reason", "tidy"}},
                                       json::Value{{"confirm", "true"}, {"reason", "tidy"}},
                                       json::Value{{"confirm", false}, {"reason", "tidy"}},
                                       json::Value{{"confirm", true}},
                                       json::Value{{"confirm", true}, {"reason", " \n\t"}},
                                       json::Value{{"confirm", true}, {"reason", 5}}}) {
    json::Value request = arguments;
    request["list_id"] = full;
    EXPECT_EQ(ask("reminder_list_delete", request), refused) << json::write(arguments);
  }
  // When the reminders cannot be fetched, nobody knows what the deletion would take with it. Even
  // a confirmed request then stops before the list is removed.
  admin::setRemindersFetchFault(true);
  EXPECT_EQ(ask("reminder_list_delete", {{"list_id", full}, {"confirm", true}, {"reason", "tidy"}}),
            error("apple_apps_read_failed", "Reminders did not return a result. No empty-list conclusion can be made."));
  // The fault has to be lifted, as the confirmed deletion below must be able to count the
  // reminders.
  admin::setRemindersFetchFault(false);
  EXPECT_TRUE(calendar::openCalendarStore()->calendar(full));

  EXPECT_EQ(written("reminder_list_delete", {{"list_id", full}, {"confirm", true}, {"reason", "Project finished"}}),
            (json::Value{{"deleted", true}, {"list_id", full}, {"reminder_count", 1}}));
  auto store = calendar::openCalendarStore();
  EXPECT_FALSE(store->calendar(full));
  // Deleting the list removes its reminders too, and a newly opened store confirms both.
  EXPECT_FALSE(store->calendarItem(done));
}

TEST_F(ReminderTool, FailuresAfterDispatchAreUnknown) {
  const std::string id = written("reminder_create", {{"title", "Milk"}})["id"];
  const std::string listId = written("reminder_list_create", {{"title", "Errands"}})["id"];

  // The two items above are made before the fault is set, because their own saves would fail as
  // well.
  admin::setWriteFault("save_reminder", platform::NativeError("EKErrorDomain", 29));
  // The last argument marks the outcome as unknown: the save had been handed to the store, so the
  // helper cannot tell whether it took effect and must not invite a plain retry.
  const json::Value failedSave =
      error("apple_apps_native_error", "Apple framework error EKErrorDomain (29). Reconcile the destination before retrying.", "unknown");
  EXPECT_EQ(ask("reminder_create", {{"title", "x"}}), failedSave);
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"title", "x"}}), failedSave);
  // Refused before the save: nothing was dispatched.
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"title", ""}}), error("invalid_arguments", "title must be a nonempty string."));
  admin::setWriteFault("save_reminder", std::nullopt);

  admin::setWriteFault("remove_calendar", platform::NativeError("EKErrorDomain", -3));
  // The list is empty, so the request passes without confirmation and reaches the failing removal.
  EXPECT_EQ(ask("reminder_list_delete", {{"list_id", listId}}),
            error("apple_apps_native_error", "Apple framework error EKErrorDomain (-3). Reconcile the destination before retrying.",
                  "unknown"));
  admin::setWriteFault("remove_calendar", std::nullopt);

  // From here the read-back reports a different title, whatever was saved. The list update sends
  // only a colour and is still expected to fail on the title, unlike the reminder update further
  // down that sends only notes.
  admin::setReadBackFault(std::pair<std::string, json::Value>{"title", "Changed"});
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json::Value>>{
           {"reminder_create", {{"title", "x"}}},
           {"reminder_update", {{"reminder_id", id}, {"title", "y"}}},
           {"reminder_list_create", {{"title", "x"}}},
           {"reminder_list_update", {{"list_id", listId}, {"color", "red"}}},
       }) {
    EXPECT_EQ(ask(tool, arguments), error("apple_apps_verification_failed", kDiffers, "unknown")) << tool;
  }
  // The read-back checks what the update changed: a field it left alone may change meanwhile.
  EXPECT_TRUE(ask("reminder_update", {{"reminder_id", id}, {"notes", "n"}}).contains("verification"));
  // Now the falsified field is the one being updated, so the mismatch must be reported.
  admin::setReadBackFault(std::pair<std::string, json::Value>{"completed", false});
  EXPECT_EQ(ask("reminder_update", {{"reminder_id", id}, {"completed", true}}), error("apple_apps_verification_failed", kDiffers, "unknown"));
  admin::clearFaults();

  // A removal the store acknowledges but never made is caught by the fresh read-back.
  admin::setRemoveIgnoredFault(true);
  EXPECT_EQ(ask("reminder_delete", {{"reminder_id", id}}),
            error("apple_apps_verification_failed", "The deleted reminder is still present.", "unknown"));
  EXPECT_EQ(ask("reminder_list_delete", {{"list_id", listId}}),
            error("apple_apps_verification_failed", "The deleted list is still present.", "unknown"));
  admin::clearFaults();
  // The deletion succeeds once the faults are gone, which shows that the ignored removal had left
  // the reminder in place.
  EXPECT_EQ(written("reminder_delete", {{"reminder_id", id}})["deleted"], true);
}

}  // namespace
}  // namespace corvio::pim::testing
