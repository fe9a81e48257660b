// The calendar store over a vdir account, with iCalendar files as other programs write them.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/calendar_store.h"
#include "platform/linux/vdir/accounts.h"
#include "platform/linux/wall_clock.h"
#include "test-support/helper_process.h"

namespace corvio::platform::calendar {
namespace {

namespace fs = std::filesystem;

// Opens in binary so that CRLF line ends and stray bytes compare exactly as they lie on disk. A
// file that can't be opened yields an empty string, not an error, so a wrong path shows up as a
// failed comparison or search.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// iCalendar text with LF line ends written as CRLF, as the format wants.
std::string ics(std::string_view text) {
  // Each LF gets a CR before it without a look at what precedes it, so the input must have plain
  // LF ends. Text that has been through here once would come out with CR CR LF.
  std::string result;
  for (const char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// The instant at which a clock in the zone shows this wall time. Instants count milliseconds: the
// tests below add 3'600'000 for an hour.
Instant at(const char* zone, WallClock wall) { return ZoneClock(zone).instant(wall); }

// Central European rules: +0200 from the last Sunday of March, +0100 from the last Sunday of
// October. The May dates below therefore lie at +0200, so 09:00 in Berlin is 07:00 UTC.
constexpr const char* kBerlinZone = R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
)";

// Gives a test its own platform root and one vdir account with an event collection, "work", and a
// task collection, "tasks". Tests write files straight into the folders as another program would,
// then look at them through a store.
class VdirCalendarStoreTest : public ::testing::Test {
protected:
  // The environment is set before the account is added and before a test opens a store. New York
  // differs from both UTC and Berlin, so a floating time or an all-day date read in the wrong zone
  // gives a different instant and fails.
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", (root_ / "platform").c_str(), 1);
    ::setenv("TZ", "America/New_York", 1);
    // The folders must exist before the first put, since an ofstream creates a file but not its
    // parent folder.
    fs::create_directories(calendars_ / "work");
    fs::create_directories(calendars_ / "tasks");
    put("work/displayname", "work\n");  // a collection before it holds anything
    // Counts as a task of the list: the reminders test finds three tasks, its own two files and
    // this one.
    put("tasks/placeholder.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:p\nSUMMARY:Placeholder\nEND:VTODO\nEND:VCALENDAR\n");
    // One folder serves as the root for both events and tasks. The collections are told apart by
    // the middle part of their identifiers, "/events/work" against "/tasks/tasks".
    account_ = vdir::addAccount("Mine", calendars_, calendars_, std::nullopt);
    work_ = account_.identifier + "/events/work";
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  // Writes text with LF ends as a CRLF file; name is relative to the calendars folder. The stream
  // is a temporary, so the file is flushed and closed when the statement ends. An existing file is
  // truncated and written in place, which keeps its inode; the test of changes the folder time
  // does not tell depends on that.
  void put(const std::string& name, std::string_view text) { std::ofstream(calendars_ / name, std::ios::binary) << ics(text); }

  // Events of the work collection between the first of the month and the first of the next, both
  // at midnight UTC, so an event near a month's edge is placed by its UTC time and not by its
  // local date.
  std::vector<Event> month(CalendarStore& store, int year, int monthNumber) {
    const Instant start = at("UTC", {year, monthNumber, 1, 0, 0, 0});
    const Instant end = at("UTC", {year, monthNumber + 1, 1, 0, 0, 0});
    auto calendar = store.calendar(work_);
    EXPECT_TRUE(calendar);
    auto found = store.events(start, end, std::vector<Calendar>{*calendar});
    // Sorted so that tests can compare whole lists and use fixed indexes. std::sort leaves the
    // order of equal starts open, so events compared by position need different start times.
    std::sort(found.begin(), found.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
    return found;
  }

  // Members are initialised in the order they are declared: root_ needs home_, and calendars_
  // needs root_. Moving one above what it is built from would read an object not yet constructed.
  corvio::testing::TemporaryDirectory home_;
  fs::path root_ = home_.path();
  fs::path calendars_ = root_ / "calendars";
  vdir::Account account_;
  // Identifier of the work collection. An item's identifier is this, a slash and its file name, as
  // in work_ + "/theirs.ics".
  std::string work_;
};

TEST_F(VdirCalendarStoreTest, CollectionsAreCalDavCalendarsAndListsBesideTheLocalOnes) {
  // Overwrites the lower-case name from SetUp, so the title "Work" can come only from the
  // displayname file and not from the folder's own name.
  put("work/displayname", "Work\n");
  put("work/color", "#336699\n");
  put("work/a.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:a\nDTSTART:20240501T100000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  auto store = openCalendarStore();
  auto work = store->calendar(work_);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->title, "Work");
  EXPECT_EQ(work->type, CalendarType::calDAV);
  EXPECT_EQ(work->source, (Source{account_.identifier, "Mine"}));
  ASSERT_TRUE(work->color);
  // The colour's channels are scaled from 0..255 to 0..1: 0x33 is 51, and 51 / 255 is 0.2.
  EXPECT_NEAR(work->color->red, 0x33 / 255.0, 1e-9);
  EXPECT_TRUE(work->allowsEvents && !work->allowsReminders && work->allowsContentModifications);
  const auto events = store->calendars(EntityType::event);
  const auto lists = store->calendars(EntityType::reminder);
  auto has = [](const std::vector<Calendar>& all, const std::string& id) {
    return std::any_of(all.begin(), all.end(), [&](const Calendar& c) { return c.identifier == id; });
  };
  EXPECT_TRUE(has(events, work_));
  EXPECT_TRUE(has(events, store->defaultCalendarForNewEvents()->identifier));  // the local default is still there
  EXPECT_TRUE(has(lists, account_.identifier + "/tasks/tasks"));
  EXPECT_FALSE(has(lists, work_));

  // Chosen as the default, the account's calendar takes new events.
  vdir::setDefaultCollection(vdir::RootKind::events, work_);
  // Opened again after the default was set, so the choice has to reach a new store and not just
  // one that was open at the time.
  store = openCalendarStore();
  EXPECT_EQ(store->defaultCalendarForNewEvents()->identifier, work_);
}

// Puts one file for each way of giving a time: a named zone with its definition, a plain date, a
// recurring series, a Windows zone name, a zone defined only in the file, and a floating time. The
// merged, sorted month is then compared as one list.
TEST_F(VdirCalendarStoreTest, EventsOfOtherProgramsAreReadWithTheirZonesRulesAndOverrides) {
  put("work/timed.ics", std::string("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//other//EN\n") + kBerlinZone +
                            "BEGIN:VEVENT\nUID:timed\nSUMMARY:Dentist\nLOCATION:Main St\nDESCRIPTION:bring card\n"
                            "URL:https://example.org/x\nDTSTART;TZID=Europe/Berlin:20240506T090000\n"
                            "DTEND;TZID=Europe/Berlin:20240506T100000\n"
                            "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.org\nORGANIZER;CN=Bob:mailto:bob@example.org\n"
                            "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\n"
                            "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;VALUE=DATE-TIME:20240506T060000Z\nEND:VALARM\n"
                            "END:VEVENT\nEND:VCALENDAR\n");
  put("work/allday.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:allday\nSUMMARY:Holiday\n"
                         "DTSTART;VALUE=DATE:20240510\nDTEND;VALUE=DATE:20240511\nEND:VEVENT\nEND:VCALENDAR\n");
  // COUNT=5 from 1 May gives 1, 8, 15, 22 and 29 May. EXDATE drops the 8th, which still uses up
  // one of the five; the second VEVENT replaces the 15th and moves it to 20:00; RDATE adds 20 May
  // at 07:00. Five events remain: 1, 15, 20, 22 and 29 May.
  put("work/weekly.ics", std::string("BEGIN:VCALENDAR\nVERSION:2.0\n") + kBerlinZone +
                             "BEGIN:VEVENT\nUID:weekly\nSUMMARY:Choir\nDTSTART;TZID=Europe/Berlin:20240501T180000\n"
                             "DTEND;TZID=Europe/Berlin:20240501T190000\nRRULE:FREQ=WEEKLY;COUNT=5\n"
                             "EXDATE;TZID=Europe/Berlin:20240508T180000\nRDATE;TZID=Europe/Berlin:20240520T070000\nEND:VEVENT\n"
                             "BEGIN:VEVENT\nUID:weekly\nRECURRENCE-ID;TZID=Europe/Berlin:20240515T180000\nSUMMARY:Choir (moved)\n"
                             "DTSTART;TZID=Europe/Berlin:20240515T200000\nDTEND;TZID=Europe/Berlin:20240515T210000\nEND:VEVENT\n"
                             "END:VCALENDAR\n");
  // The TZID is a Windows zone name and the file has no VTIMEZONE for it, so the reader has to map
  // the name itself. The expected instant is noon in Berlin. The length comes from DURATION, as
  // there is no DTEND.
  put("work/windows.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:windows\nSUMMARY:Call\n"
                          "DTSTART;TZID=W. Europe Standard Time:20240507T120000\nDURATION:PT30M\nEND:VEVENT\nEND:VCALENDAR\n");
  // "Office time" is no known zone name, so its offset can come only from the VTIMEZONE in the
  // file: 10:00 at +0530 is 04:30 UTC.
  put("work/custom.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTIMEZONE\nTZID:Office time\nBEGIN:STANDARD\n"
                         "DTSTART:19700101T000000\nTZOFFSETFROM:+0530\nTZOFFSETTO:+0530\nEND:STANDARD\nEND:VTIMEZONE\n"
                         "BEGIN:VEVENT\nUID:custom\nSUMMARY:Standup\nDTSTART;TZID=Office time:20240508T100000\n"
                         "DTEND;TZID=Office time:20240508T101500\nEND:VEVENT\nEND:VCALENDAR\n");
  // Neither a Z nor a TZID, so the time is read in the machine's zone, which SetUp makes New York.
  // The all-day event likewise starts at New York midnight.
  put("work/floating.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:floating\nSUMMARY:Lunch\n"
                           "DTSTART:20240509T120000\nEND:VEVENT\nEND:VCALENDAR\n");

  auto store = openCalendarStore();
  const auto found = month(*store, 2024, 5);
  std::vector<std::pair<std::string, Instant>> seen;
  for (const auto& e : found) seen.emplace_back(e.title.value_or(""), e.start);
  const std::vector<std::pair<std::string, Instant>> expected = {
      {"Choir", at("Europe/Berlin", {2024, 5, 1, 18, 0, 0})},
      {"Dentist", at("Europe/Berlin", {2024, 5, 6, 9, 0, 0})},
      {"Call", at("Europe/Berlin", {2024, 5, 7, 12, 0, 0})},
      {"Standup", at("UTC", {2024, 5, 8, 4, 30, 0})},
      {"Lunch", at("America/New_York", {2024, 5, 9, 12, 0, 0})},
      {"Holiday", at("America/New_York", {2024, 5, 10, 0, 0, 0})},
      {"Choir (moved)", at("Europe/Berlin", {2024, 5, 15, 20, 0, 0})},
      {"Choir", at("Europe/Berlin", {2024, 5, 20, 7, 0, 0})},
      {"Choir", at("Europe/Berlin", {2024, 5, 22, 18, 0, 0})},
      {"Choir", at("Europe/Berlin", {2024, 5, 29, 18, 0, 0})},
  };
  EXPECT_EQ(seen, expected);

  // The indexes follow the sorted list above: 0 is the first Choir, 1 Dentist, 2 Call, 5 Holiday
  // and 6 the moved Choir.
  const Event& dentist = found[1];
  EXPECT_EQ(dentist.timeZone, "Europe/Berlin");
  EXPECT_EQ(dentist.end - dentist.start, 3'600'000);
  EXPECT_EQ(dentist.location, "Main St");
  EXPECT_EQ(dentist.notes, "bring card");
  EXPECT_EQ(dentist.url, "https://example.org/x");
  // An alarm holds either a point in time or an offset from the start in seconds: -PT15M becomes
  // -900 with no date, and the DATE-TIME trigger becomes its instant with offset 0.
  EXPECT_EQ(dentist.alarms, (std::vector<Alarm>{{std::nullopt, -900}, {at("UTC", {2024, 5, 6, 6, 0, 0}), 0}}));
  ASSERT_EQ(dentist.attendees.size(), 1u);
  EXPECT_EQ(dentist.attendees[0], (Participant{"Ann", "mailto:ann@example.org", 2, false}));
  EXPECT_EQ(dentist.organizer->name, "Bob");
  EXPECT_EQ(dentist.externalIdentifier, "timed");
  EXPECT_EQ(found[2].end - found[2].start, 1'800'000);  // DURATION
  EXPECT_TRUE(found[5].allDay);
  // DTEND of an all-day event is the day after its last one, so 10 to 11 May is a single day of
  // 86'400'000 ms.
  EXPECT_EQ(found[5].end - found[5].start, 86'400'000);
  EXPECT_TRUE(found[6].detached);
  // The start has moved to 20:00, but the occurrence date keeps the 18:00 slot named by
  // RECURRENCE-ID. That slot is what ties the override to its series.
  EXPECT_EQ(found[6].occurrenceDate, at("Europe/Berlin", {2024, 5, 15, 18, 0, 0}));
  ASSERT_EQ(found[0].recurrenceRules.size(), 1u);
  EXPECT_EQ(found[0].recurrenceRules[0].frequency, Frequency::weekly);

  // The read-back of an item goes to its file.
  auto item = openCalendarStore()->calendarItem(dentist.calendarItemIdentifier);
  ASSERT_TRUE(item && std::holds_alternative<Event>(*item));
  EXPECT_EQ(std::get<Event>(*item).title, "Dentist");
}

// One good file lies among files that can't be used as events or whose UID is not unique. Listing
// must skip or show them without failing, and a save or removal aimed at one must throw and leave
// its bytes alone.
TEST_F(VdirCalendarStoreTest, BadFilesNeverStopAListingAndAreNeverWritten) {
  put("work/good.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:good\nSUMMARY:Good\nDTSTART:20240506T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  put("work/garbage.ics", "this is not a calendar\n\x01\x02");
  put("work/journal.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VJOURNAL\nUID:j\nDTSTART:20240506T090000Z\nEND:VJOURNAL\nEND:VCALENDAR\n");
  put("work/nouid.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nSUMMARY:No uid\nDTSTART:20240506T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  put("work/twin1.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:twin\nSUMMARY:Twin\nDTSTART:20240507T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  put("work/twin2.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:twin\nSUMMARY:Twin\nDTSTART:20240508T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  std::map<std::string, std::string> before;
  // Taken before a store is opened, so that a write made while listing would also show in the
  // comparison at the end. The displayname file is covered too.
  for (const auto& entry : fs::directory_iterator(calendars_ / "work")) before[entry.path().filename()] = contentOf(entry.path());

  auto store = openCalendarStore();
  std::multiset<std::string> titles;
  for (const auto& e : month(*store, 2024, 5)) titles.insert(e.title.value_or(""));
  // A multiset, because both twins have the same title and a set would merge them. Files that
  // share a UID are still listed, though the loop below expects writes to one to be refused.
  EXPECT_EQ(titles, (std::multiset<std::string>{"Good", "Twin", "Twin"}));

  for (const std::string name : {"garbage.ics", "journal.ics", "nouid.ics", "twin1.ics"}) {
    SCOPED_TRACE(name);
    // Built by hand, since three of these files are not in the listing and give no event to start
    // from. The identifier alone points at the file.
    Event aimed;
    aimed.calendar = *store->calendar(work_);
    aimed.calendarItemIdentifier = work_ + "/" + name;
    aimed.title = "overwritten";
    EXPECT_THROW(store->saveEvent(aimed, Span::futureEvents), NativeError);
    EXPECT_THROW(store->removeEvent(aimed, Span::futureEvents), NativeError);
  }
  for (const auto& [name, content] : before) EXPECT_EQ(contentOf(calendars_ / "work" / name), content) << name;
}

TEST_F(VdirCalendarStoreTest, NewEventsAreWholeFilesWithZonesAndChangesStayInTheirFile) {
  auto store = openCalendarStore();
  Event event;
  event.calendar = *store->calendar(work_);
  event.title = "Sync";
  event.timeZone = "Europe/Berlin";
  event.start = at("Europe/Berlin", {2024, 5, 6, 9, 0, 0});
  event.end = event.start + 1'800'000;
  event.alarms = {{std::nullopt, -600}};
  RecurrenceRule weekly;
  weekly.frequency = Frequency::weekly;
  // Ends by count, not by date: four weekly occurrences, on 6, 13, 20 and 27 May, which the file
  // states as COUNT=4.
  weekly.end = RecurrenceEnd{std::nullopt, 4};
  event.recurrenceRules = {weekly};
  // Saving fills in the identifiers of the event passed in; the lines below use them to find the
  // file.
  store->saveEvent(event, Span::futureEvents);

  // A new item's file is named after its UID, so the external identifier leads to the path.
  const auto file = calendars_ / "work" / (event.externalIdentifier + ".ics");
  ASSERT_EQ(event.calendarItemIdentifier, work_ + "/" + file.filename().string());
  const std::string text = contentOf(file);
  // The RRULE and UID entries leave out the line end, as more may follow them on the line. The
  // alarm offset of -600 seconds is written as -PT10M.
  for (const char* line : {"DTSTART;TZID=Europe/Berlin:20240506T090000\r\n", "TZID:Europe/Berlin\r\n", "RRULE:FREQ=WEEKLY;COUNT=4",
                           "TRIGGER:-PT10M\r\n", "SEQUENCE:0\r\n", "UID:"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
  }

  // One occurrence changed, another removed: an override and an EXDATE in the same file.
  store = openCalendarStore();
  auto occurrences = month(*store, 2024, 5);
  ASSERT_EQ(occurrences.size(), 4u);
  // 13 May, moved from 09:00 to 10:00. The override must still be filed under the old 09:00 slot,
  // which the RECURRENCE-ID check below looks for.
  Event second = occurrences[1];
  second.title = "Sync (planning)";
  second.start += 3'600'000;
  second.end += 3'600'000;
  store->saveEvent(second, Span::thisEvent);
  EXPECT_TRUE(second.detached);
  // This occurrence, 20 May, was read before the override was saved. The removal goes through the
  // same store and must not mistake that store's own write for a change by another program.
  store->removeEvent(occurrences[2], Span::thisEvent);

  store = openCalendarStore();
  occurrences = month(*store, 2024, 5);
  std::vector<std::pair<std::string, Instant>> seen;
  for (const auto& e : occurrences) seen.emplace_back(e.title.value_or(""), e.start);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Instant>>{{"Sync", at("Europe/Berlin", {2024, 5, 6, 9, 0, 0})},
                                                                 {"Sync (planning)", at("Europe/Berlin", {2024, 5, 13, 10, 0, 0})},
                                                                 {"Sync", at("Europe/Berlin", {2024, 5, 27, 9, 0, 0})}}));
  const std::string changed = contentOf(file);
  EXPECT_NE(changed.find("RECURRENCE-ID;TZID=Europe/Berlin:20240513T090000"), std::string::npos) << changed;
  EXPECT_NE(changed.find("EXDATE;TZID=Europe/Berlin:20240520T090000"), std::string::npos) << changed;

  // From the last occurrence on: the series ends before it and a new file carries it on.
  Event last = occurrences[2];
  last.title = "Sync (new time)";
  store->saveEvent(last, Span::futureEvents);
  // The split-off part has its own file and therefore a new identifier. In the old file the series
  // now ends with an UNTIL.
  EXPECT_NE(last.calendarItemIdentifier, event.calendarItemIdentifier);
  store = openCalendarStore();
  seen.clear();
  for (const auto& e : month(*store, 2024, 5)) seen.emplace_back(e.title.value_or(""), e.start);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].first, "Sync (new time)");
  EXPECT_NE(contentOf(file).find("UNTIL="), std::string::npos);
}

TEST_F(VdirCalendarStoreTest, AChangedTitleLeavesEveryOtherByteOfTheirFile) {
  // Holds things a rewrite could easily lose or reorder: unknown X- properties, a quoted semicolon
  // in a parameter, a line folded at an odd place, two alarms and a property order of its own.
  const std::string theirs = ics(
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Someone else//Their tool 1.0//EN\nX-WR-CALNAME:Theirs\n"
      "BEGIN:VEVENT\nUID:theirs-1\nSEQUENCE:3\nDTSTAMP:20240101T000000Z\nSUMMARY;LANGUAGE=en:Old title\n"
      "DTSTART:20240506T090000Z\nDTEND:20240506T100000Z\nCATEGORIES:work,planning\nX-THEIR-FLAG;X-PARAM=\"a;b\":keep me\n"
      "DESCRIPTION:A long description that another program folded at a place of its own choos\n ing, which we keep.\n"
      "ATTENDEE;ROLE=REQ-PARTICIPANT;CN=Ann;PARTSTAT=TENTATIVE:mailto:ann@example.org\n"
      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT5M\nX-ALARM-THING:1\nEND:VALARM\n"
      "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:second\nTRIGGER:-PT1H\nEND:VALARM\n"
      "END:VEVENT\nEND:VCALENDAR\n");
  // Written directly and not with put: the text has its CRLF ends already, and put would double
  // the carriage returns.
  std::ofstream(calendars_ / "work" / "theirs.ics", std::ios::binary) << theirs;
  auto store = openCalendarStore();
  auto event = std::get<Event>(*store->calendarItem(work_ + "/theirs.ics"));
  event.title = "New title";
  store->saveEvent(event, Span::futureEvents);

  const std::string after = contentOf(calendars_ / "work" / "theirs.ics");
  std::string expected = theirs;
  auto replaceLine = [&](const std::string& from, const std::string& to) {
    const auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  // The LANGUAGE parameter must survive, since only the value of the title was changed.
  replaceLine("SUMMARY;LANGUAGE=en:Old title\r\n", "SUMMARY;LANGUAGE=en:New title\r\n");
  // What a calendar client sets on every change, wherever it stands after the edit.
  auto lineStarting = [](const std::string& text, const std::string& prefix) {
    // Searching for the newline as well keeps the prefix from matching in the middle of a line.
    // The result includes the line's own CRLF, so erasing it leaves no blank line. A line that
    // isn't there gives an empty string.
    const auto at = text.find("\n" + prefix);
    return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at);
  };
  EXPECT_EQ(lineStarting(after, "SEQUENCE:"), "SEQUENCE:4\r\n");
  EXPECT_NE(lineStarting(after, "LAST-MODIFIED:"), "");
  std::string comparable = after;
  // These lines change or appear with the save, so they are cut from both texts before the
  // comparison. LAST-MODIFIED is missing from the original, which is why an empty result is
  // skipped.
  for (const char* stamp : {"SEQUENCE:", "DTSTAMP:", "LAST-MODIFIED:"}) {
    const std::string line = lineStarting(comparable, stamp);
    if (!line.empty()) comparable.erase(comparable.find(line), line.size());
    const std::string old = lineStarting(expected, stamp);
    if (!old.empty()) expected.erase(expected.find(old), old.size());
  }
  EXPECT_EQ(comparable, expected);
}

// libical writes a component's properties before its subcomponents, so a line of the calendar
// that stood after its event moves ahead of it. The same text in the event, once changed, must
// not be matched with that line and put back in the event.
TEST_F(VdirCalendarStoreTest, AChangeReadsBackWhereLibicalMovesALineOfTheSameTextAcrossComponents) {
  // The second SUMMARY comes after END:VEVENT, so it belongs to the calendar and not to the event,
  // though its text is the same.
  put("work/moved.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:moved\nSUMMARY:Call\n"
                        "DTSTART:20240506T090000Z\nDTEND:20240506T093000Z\nEND:VEVENT\nSUMMARY:Call\nEND:VCALENDAR\n");
  auto event = std::get<Event>(*openCalendarStore()->calendarItem(work_ + "/moved.ics"));
  event.title = "New title";
  openCalendarStore()->saveEvent(event, Span::futureEvents);

  auto back = std::get<Event>(*openCalendarStore()->calendarItem(work_ + "/moved.ics"));
  EXPECT_EQ(back.title, "New title");
  EXPECT_EQ(back.start, event.start);
  // The event holds one title, and the calendar's line stays the calendar's.
  const std::string after = contentOf(calendars_ / "work" / "moved.ics");
  const auto begin = after.find("BEGIN:VEVENT"), end = after.find("END:VEVENT");
  ASSERT_NE(end, std::string::npos) << after;
  const std::string inEvent = after.substr(begin, end - begin);
  // First and last match at the same place means there is a single SUMMARY line in the event.
  EXPECT_EQ(inEvent.find("SUMMARY:"), inEvent.rfind("SUMMARY:")) << after;
  const std::string outside = after.substr(0, begin) + after.substr(end);
  EXPECT_NE(outside.find("SUMMARY:Call\r\n"), std::string::npos) << after;
}

// A store may write an item only over the version it read. The first store holds an outdated
// version and must be refused for both save and removal; a new store reads their version and may
// then change it.
TEST_F(VdirCalendarStoreTest, AFileChangedSinceItWasReadIsNotOverwritten) {
  put("work/shared.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:shared\nSUMMARY:Before\nDTSTART:20240506T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  auto store = openCalendarStore();
  auto event = std::get<Event>(*store->calendarItem(work_ + "/shared.ics"));
  // Another program rewrites it the vdir way: a new file renamed over the old one.
  const std::string theirs = ics("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:shared\nSUMMARY:Theirs\nLOCATION:Their room\n"
                                 "DTSTART:20240506T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  // Written under a hidden name first and then renamed, so the item's name passes to another file
  // with its own inode and content, and no reader meets half a file.
  std::ofstream(calendars_ / "work" / ".new", std::ios::binary) << theirs;
  fs::rename(calendars_ / "work" / ".new", calendars_ / "work" / "shared.ics");

  event.title = "Ours";
  try {
    store->saveEvent(event, Span::futureEvents);
    // Returns from the test at once, so a save that wrongly succeeds ends it here.
    FAIL() << "the save went through";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), vdir::kErrorDomain);
    EXPECT_EQ(error.code(), vdir::kChangedByAnotherProgram);
  }
  // The refused save must not have made the store adopt their version: a removal with the same
  // outdated event is still refused.
  EXPECT_THROW(store->removeEvent(event, Span::futureEvents), NativeError);
  EXPECT_EQ(contentOf(calendars_ / "work" / "shared.ics"), theirs);

  // A connection that reads it afresh may change it, and keeps their location.
  store = openCalendarStore();
  event = std::get<Event>(*store->calendarItem(work_ + "/shared.ics"));
  event.title = "Ours";
  store->saveEvent(event, Span::futureEvents);
  const auto now = std::get<Event>(*openCalendarStore()->calendarItem(work_ + "/shared.ics"));
  EXPECT_EQ(now.title, "Ours");
  EXPECT_EQ(now.location, "Their room");
}

TEST_F(VdirCalendarStoreTest, TheIndexFollowsFilesAddedChangedAndRemovedByOthers) {
  auto event = [](const char* uid, const char* day) {
    return std::string("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:") + uid + "\nSUMMARY:" + uid + "\nDTSTART:202405" + day +
           "T090000Z\nEND:VEVENT\nEND:VCALENDAR\n";
  };
  put("work/a.ics", event("a", "06"));
  put("work/b.ics", event("b", "07"));
  // Opens a new store for every look, so a change has to be noticed by comparing with the folder
  // and not by a store that stayed open.
  auto titles = [&] {
    auto store = openCalendarStore();
    std::vector<std::string> seen;
    for (const auto& e : month(*store, 2024, 5)) seen.push_back(*e.title);
    return seen;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
  put("work/c.ics", event("c", "08"));
  fs::remove(calendars_ / "work" / "a.ics");
  std::ofstream(calendars_ / "work" / ".b", std::ios::binary) << ics(event("b", "30"));  // moved out of the week, not the month
  fs::rename(calendars_ / "work" / ".b", calendars_ / "work" / "b.ics");
  // Sorted by start: c is on 8 May and b has moved from 7 to 30 May, so b now comes last.
  EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));
  // Both calls build the same text, so the offset found in one fits the other. Replacing 202405 by
  // 202406 puts b2 on 1 June at 09:00 UTC, past the end of the month asked for.
  put("work/b2.ics", event("b2", "01").replace(event("b2", "01").find("202405"), 6, "202406"));  // another month
  EXPECT_EQ(titles(), (std::vector<std::string>{"c", "b"}));
}

// Two changes the folder's time does not tell by itself: a file written again in place (its inode
// kept, as a copy over it does, or a new file that gets the freed inode number), and a file added
// within the same tick of the file system's clock as a change the index has looked at.
TEST_F(VdirCalendarStoreTest, TheIndexSeesChangesTheFolderTimeDoesNotTell) {
  auto event = [](const char* uid, const char* day, const char* month = "06") {
    return std::string("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:") + uid + "\nSUMMARY:" + uid + "\nDTSTART:2024" + month +
           day + "T090000Z\nEND:VEVENT\nEND:VCALENDAR\n";
  };
  auto juneTitles = [&] {
    auto store = openCalendarStore();
    std::vector<std::string> seen;
    for (const auto& e : month(*store, 2024, 6)) seen.push_back(*e.title);
    return seen;
  };
  auto inodeOf = [&](const char* name) {
    struct stat info {};
    EXPECT_EQ(::stat((calendars_ / "work" / name).c_str(), &info), 0);
    return info.st_ino;
  };
  const fs::path work = calendars_ / "work";
  put("work/moved.ics", event("moved", "06", "05"));
  put("work/repaired.ics", "not a calendar yet\n");
  // Must come after the files are created, as adding an entry sets the folder's time to now. One
  // minute is well over kFolderSettleNanoseconds (two seconds), so settledAt holds at the first
  // look and the index may trust this time.
  fs::last_write_time(work, fs::file_time_type::clock::now() - std::chrono::minutes(1));  // settled long ago
  // The first look, which lets the index take in both files while neither has an event in June.
  ASSERT_EQ(juneTitles(), std::vector<std::string>{});

  const auto movedInode = inodeOf("moved.ics");
  const auto repairedInode = inodeOf("repaired.ics");
  // Writing an existing file in place leaves the folder's time alone; it is the new added.ics that
  // moves it. The index must then see that the other two have new content behind the same inode
  // numbers.
  put("work/moved.ics", event("moved", "06"));  // rewritten where it is, out of May into June
  put("work/repaired.ics", event("repaired", "07"));
  put("work/added.ics", event("added", "08"));
  // Checks the premise: had the inodes changed, the index could spot the files by that and the
  // case would not be tested.
  ASSERT_EQ(inodeOf("moved.ics"), movedInode);
  ASSERT_EQ(inodeOf("repaired.ics"), repairedInode);
  EXPECT_EQ(juneTitles(), (std::vector<std::string>{"moved", "repaired", "added"}));

  const auto lookedAt = fs::last_write_time(work);
  put("work/late.ics", event("late", "09"));
  // Adding late.ics moved the folder's time, and this sets it back to the value from the last
  // look. That time was under two seconds old then, so settledAt is false and an equal time must
  // not be taken as no change.
  fs::last_write_time(work, lookedAt);  // the folder's time as at the last look: the same tick
  EXPECT_EQ(juneTitles(), (std::vector<std::string>{"moved", "repaired", "added", "late"}));
}

// Reads tasks with a date-only and a zoned due time, then completes one and creates another,
// checking both the files and a fresh read.
TEST_F(VdirCalendarStoreTest, RemindersAreTasksOfTheListsFolders) {
  put("tasks/todo.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:todo\nSUMMARY:Call mum\nDESCRIPTION:sunday\n"
                        "DUE;VALUE=DATE:20240512\nPRIORITY:1\nX-OTHER:keep\nEND:VTODO\nEND:VCALENDAR\n");
  put("tasks/done.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:done\nSUMMARY:Taxes\nSTATUS:COMPLETED\n"
                        "COMPLETED:20240401T100000Z\nDUE;TZID=Europe/Berlin:20240415T170000\nEND:VTODO\nEND:VCALENDAR\n");
  const std::string list = account_.identifier + "/tasks/tasks";
  auto store = openCalendarStore();
  std::optional<std::vector<Reminder>> found;
  store->reminders(std::vector<Calendar>{*store->calendar(list)}, [&](auto result) { found = std::move(result); });
  // Checked straight after the call, so the store has to run the callback before reminders()
  // returns.
  ASSERT_TRUE(found);
  std::map<std::string, Reminder> byTitle;
  for (auto& r : *found) byTitle[r.title.value_or("")] = r;
  ASSERT_EQ(byTitle.size(), 3u);
  const Reminder& todo = byTitle["Call mum"];
  EXPECT_EQ(todo.notes, "sunday");
  EXPECT_EQ(todo.priority, 1);
  EXPECT_FALSE(todo.completed);
  // A date-only DUE leaves hour, minute, second and zone empty; zeros would instead mean midnight.
  EXPECT_EQ(todo.dueDateComponents, (DateComponents{2024, 5, 12, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  const Reminder& done = byTitle["Taxes"];
  EXPECT_TRUE(done.completed);
  EXPECT_EQ(done.completionDate, at("UTC", {2024, 4, 1, 10, 0, 0}));
  // The due time stays as the wall time and zone name of the file and is not converted to UTC or
  // to the machine's zone.
  EXPECT_EQ(done.dueDateComponents, (DateComponents{2024, 4, 15, 17, 0, 0, std::string("Europe/Berlin")}));

  Reminder changed = todo;
  // No completion date is set here, yet the last check expects one on reading back, so the store
  // has to supply it.
  changed.completed = true;
  store->saveReminder(changed);
  Reminder made;
  made.calendar = *store->calendar(list);
  made.title = "Milk";
  // Has no zone, so the file gets a floating DUE, without a TZID or a trailing Z.
  made.dueDateComponents = DateComponents{2024, 5, 1, 9, 0, 0, std::nullopt};
  store->saveReminder(made);

  const std::string text = contentOf(calendars_ / "tasks" / "todo.ics");
  EXPECT_NE(text.find("STATUS:COMPLETED"), std::string::npos) << text;
  EXPECT_NE(text.find("X-OTHER:keep"), std::string::npos) << text;
  // Cutting the list's identifier and the slash after it from the item's identifier leaves the
  // file name.
  EXPECT_NE(contentOf(calendars_ / "tasks" / (made.calendarItemIdentifier.substr(list.size() + 1))).find("DUE:20240501T090000"),
            std::string::npos);
  auto reread = std::get<Reminder>(*openCalendarStore()->calendarItem(changed.calendarItemIdentifier));
  EXPECT_TRUE(reread.completed);
  EXPECT_TRUE(reread.completionDate);
}

}  // namespace
}  // namespace corvio::platform::calendar
