#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/linux/calendar_admin.h"
#include "platform/privacy.h"
#include "tests/calendar_store_fixture.h"

namespace corvio::platform::calendar::testing {
namespace {

// Sorts its own copy by start alone. The sort is not stable, so events with equal starts come out
// in no fixed order; a test that picks by index must not pick one of a tied pair.
std::vector<Event> byStart(std::vector<Event> events) {
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  return events;
}

// The window starts at the epoch, so an event that ended before 1970 would not show. Half the
// largest Instant leaves room to add to the window's end without overflow.
std::vector<Event> everything(CalendarStore& store) {
  return byStart(store.events(0, std::numeric_limits<Instant>::max() / 2, std::nullopt));
}

constexpr Instant kHour = 3'600'000;
// A fixed 86'400'000 ms, not a calendar day: seven of them from Monday 25 March 2024, 00:00 in
// Berlin, end on 1 April at 01:00, because the clocks go forward in between.
constexpr Instant kDay = 24 * kHour;

// Opening a store on an empty root is enough to create the account: one event calendar and one
// reminder list, both writable, both the default of their kind and both under the same source.
TEST_F(CalendarStoreTest, FreshRootIsAFreshAccount) {
  auto store = openCalendarStore();
  const auto calendars = store->calendars(EntityType::event);
  const auto lists = store->calendars(EntityType::reminder);
  ASSERT_EQ(calendars.size(), 1u);
  ASSERT_EQ(lists.size(), 1u);
  const auto events = store->defaultCalendarForNewEvents();
  const auto reminders = store->defaultCalendarForNewReminders();
  ASSERT_TRUE(events && reminders);
  EXPECT_EQ(events->identifier, calendars[0].identifier);
  EXPECT_EQ(reminders->identifier, lists[0].identifier);
  EXPECT_TRUE(events->allowsContentModifications);
  EXPECT_TRUE(reminders->allowsContentModifications);
  EXPECT_EQ(events->type, CalendarType::local);
  EXPECT_EQ(events->source, reminders->source);
  EXPECT_FALSE(events->source.identifier.empty());
  EXPECT_TRUE(everything(*store).empty());
  // A second connection sees the same account, not a second one.
  EXPECT_EQ(openCalendarStore()->defaultCalendarForNewEvents()->identifier, events->identifier);
}

TEST_F(CalendarStoreTest, EverySavedFieldIsReadBackByAFreshConnection) {
  auto store = openCalendarStore();
  Event event = timedEvent(*store, "Review", {2024, 5, 1, 10, 0, 0});
  event.location = "Room 4";
  event.notes = "Bring slides";
  event.url = "https://example.com/review";
  // Covers both forms of alarm: an offset without a date, and a date of its own, here 24 hours
  // before the start.
  event.alarms = {{std::nullopt, -900}, {event.start - kDay, 0}};
  event.recurrenceRules = {counted(Frequency::weekly, 3)};
  event.recurrenceRules[0].daysOfTheWeek = {{4, 0}};
  store->saveEvent(event, Span::thisEvent);
  // saveEvent fills these identifiers into the caller's event. The event identifier is asserted
  // first because the lookup below dereferences it.
  ASSERT_TRUE(event.eventIdentifier.has_value());
  ASSERT_FALSE(event.calendarItemIdentifier.empty());
  ASSERT_FALSE(event.externalIdentifier.empty());

  auto fresh = openCalendarStore();
  // Looked up by its event identifier, a series answers with the times of its first occurrence, so
  // start and end can be compared with the event as it was saved.
  auto found = fresh->event(*event.eventIdentifier);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->title, event.title);
  EXPECT_EQ(found->start, event.start);
  EXPECT_EQ(found->end, event.end);
  EXPECT_EQ(found->timeZone, event.timeZone);
  EXPECT_EQ(found->location, event.location);
  EXPECT_EQ(found->notes, event.notes);
  EXPECT_EQ(found->url, event.url);
  EXPECT_EQ(found->alarms, event.alarms);
  EXPECT_EQ(found->recurrenceRules, event.recurrenceRules);
  EXPECT_EQ(found->calendar.identifier, event.calendar.identifier);
  // An item may be an event or a reminder, so the kind is asserted before std::get, which throws
  // when the variant holds the other one.
  auto item = fresh->calendarItem(event.calendarItemIdentifier);
  ASSERT_TRUE(item.has_value() && std::holds_alternative<Event>(*item));
  EXPECT_EQ(std::get<Event>(*item).eventIdentifier, event.eventIdentifier);
  EXPECT_FALSE(fresh->event("missing").has_value());
  EXPECT_FALSE(fresh->calendarItem("missing").has_value());
}

TEST_F(CalendarStoreTest, WindowShowsOccurrencesWithDetachedAndRemovedOnesInPlace) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Standup", {2024, 3, 25, 9, 0, 0}, Frequency::daily, 5);  // Monday

  auto occurrences = everything(*openCalendarStore());
  ASSERT_EQ(occurrences.size(), 5u);
  // The five occurrences fall on 25 to 29 March, so index 2 is Wednesday the 27th and index 3,
  // removed below, is Thursday the 28th.
  Event third = occurrences[2];
  EXPECT_EQ(third.start, berlin({2024, 3, 27, 9, 0, 0}));
  third.title = "Standup, moved";
  third.start += kHour;
  third.end += kHour;
  // Span::thisEvent on an occurrence of a series detaches just that one. The store marks the
  // caller's copy as detached too, which the next check reads without a new fetch.
  store->saveEvent(third, Span::thisEvent);
  EXPECT_TRUE(third.detached);
  store->removeEvent(occurrences[3], Span::thisEvent);

  auto after = everything(*openCalendarStore());
  // Five less the removed one. The moved occurrence counts once, in its new place, and still
  // carries the series' item identifier; index 3 is now 29 March, since the 28th is gone.
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2].start, berlin({2024, 3, 27, 10, 0, 0}));
  EXPECT_EQ(after[2].title, "Standup, moved");
  EXPECT_TRUE(after[2].detached);
  EXPECT_EQ(after[2].calendarItemIdentifier, series.calendarItemIdentifier);
  EXPECT_EQ(after[3].start, berlin({2024, 3, 29, 9, 0, 0}));
  EXPECT_FALSE(after[3].detached);

  // A window holding only the detached occurrence's new time finds it, not the series' slot.
  auto narrow = openCalendarStore()->events(berlin({2024, 3, 27, 9, 30, 0}), berlin({2024, 3, 27, 10, 30, 0}), std::nullopt);
  // The series' slot of 09:00 to 10:00 overlaps this window of 09:30 to 10:30 as well, so a single
  // result shows that the detached occurrence replaces its slot rather than joining it.
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_TRUE(narrow[0].detached);
}

// Where a counted series ends is found by walking its occurrences, so a count of two billion
// (another program's file may give one; requests stop at a million) would take hours to index.
TEST_F(CalendarStoreTest, ASeriesCountedTooFarToWalkIsSavedAndListedWhereItOccurs) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Standup", {2024, 3, 25, 9, 0, 0}, Frequency::daily, 2'000'000'000);

  const auto windowAround = [](Instant at) { return std::pair(at - kHour, at + kHour); };
  for (const Instant expected : {berlin({2024, 3, 25, 9, 0, 0}), berlin({2031, 7, 14, 9, 0, 0})}) {
    const auto [from, to] = windowAround(expected);
    auto found = openCalendarStore()->events(from, to, std::nullopt);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, expected);
    EXPECT_EQ(found[0].calendarItemIdentifier, series.calendarItemIdentifier);
  }
}

TEST_F(CalendarStoreTest, FutureEventsEndsTheSeriesAndStartsANewOne) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Course", {2024, 4, 1, 18, 0, 0}, Frequency::weekly, 6);
  auto occurrences = everything(*store);
  ASSERT_EQ(occurrences.size(), 6u);

  // The weekly dates are 1, 8, 15, 22 and 29 April and 6 May, so index 3 is 22 April, the point
  // where the series is split.
  Event fourth = occurrences[3];
  fourth.title = "Course, new room";
  store->saveEvent(fourth, Span::futureEvents);
  // The split writes the new series' identifiers into the caller's event. From here on fourth
  // names the new series, while series still names the old one.
  EXPECT_NE(fourth.calendarItemIdentifier, series.calendarItemIdentifier);

  auto after = everything(*openCalendarStore());
  ASSERT_EQ(after.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i].title, "Course") << i;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(after[i].title, "Course, new room") << i;
  EXPECT_EQ(after[5].start, berlin({2024, 5, 6, 18, 0, 0}));
  // The new series carries only the three occurrences that remained.
  auto continued = openCalendarStore()->event(*fourth.eventIdentifier);
  ASSERT_TRUE(continued && continued->recurrenceRules.size() == 1);
  EXPECT_EQ(continued->recurrenceRules[0].end->occurrenceCount, 3);
  auto old = openCalendarStore()->event(*series.eventIdentifier);
  ASSERT_TRUE(old && old->recurrenceRules[0].end->endDate);
  // The old series' count of 6 gives way to an end date one second before the split: 22 April,
  // 17:59:59. Its last occurrence is therefore the one on 15 April.
  EXPECT_EQ(*old->recurrenceRules[0].end->endDate, berlin({2024, 4, 22, 18, 0, 0}) - 1000);
}

// With nothing before the first occurrence there is no earlier part to keep, so the store changes
// the series in place and its identifier stays the same instead of a second series being started.
TEST_F(CalendarStoreTest, FutureEventsFromTheFirstOccurrenceChangesTheWholeSeries) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Yoga", {2024, 4, 2, 7, 0, 0}, Frequency::daily, 3);
  Event first = everything(*store)[0];
  first.title = "Yoga outdoors";
  store->saveEvent(first, Span::futureEvents);
  EXPECT_EQ(first.calendarItemIdentifier, series.calendarItemIdentifier);
  auto after = everything(*openCalendarStore());
  ASSERT_EQ(after.size(), 3u);
  for (const auto& occurrence : after) EXPECT_EQ(occurrence.title, "Yoga outdoors");
}

TEST_F(CalendarStoreTest, RemovingWithASpan) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Shift", {2024, 6, 3, 8, 0, 0}, Frequency::daily, 5);
  Event single = timedEvent(*store, "Dentist", {2024, 6, 4, 15, 0, 0});
  store->saveEvent(single, Span::thisEvent);

  auto occurrences = everything(*store);
  ASSERT_EQ(occurrences.size(), 6u);
  // In order of start the list holds the Shifts of 3 and 4 June at 08:00, Dentist on 4 June at
  // 15:00, then the Shifts of 5 to 7 June. Removing from index 3 takes the last three and leaves
  // Dentist at index 2.
  store->removeEvent(occurrences[3], Span::futureEvents);  // the third Shift (Dentist sorts third) onwards
  auto after = everything(*openCalendarStore());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2].title, "Dentist");

  store->removeEvent(single, Span::thisEvent);
  // This occurrence was listed by a different connection from the one that removes it, so the
  // removal has to work from what the event itself carries.
  store->removeEvent(after[0], Span::futureEvents);  // from the first occurrence: the whole series
  EXPECT_TRUE(everything(*openCalendarStore()).empty());
  EXPECT_FALSE(openCalendarStore()->event(*series.eventIdentifier).has_value());
}

// The current zone as TZ names it both ways the C library reads it: a zone's name, and the path of
// a file of the zone database. Either way a floating day lasts 23 hours on the day of the change.
TEST_F(CalendarStoreTest, AllDayOccurrencesKeepWholeDaysAcrossAChange) {
  const std::filesystem::path database = std::filesystem::path(root_.path()) / "zoneinfo";
  std::filesystem::create_directories(database / "Europe");
  std::ofstream(database / "Europe/Berlin") << "TZif";
  ::setenv("TZDIR", database.c_str(), 1);
  for (const std::string& tz : {std::string("Europe/Berlin"), ":" + (database / "Europe/Berlin").string()}) {
    ::setenv("TZ", tz.c_str(), 1);
    auto store = openCalendarStore();
    Event day;
    day.calendar = *store->defaultCalendarForNewEvents();
    day.title = "Holiday in " + tz;
    day.allDay = true;
    day.start = berlin({2024, 3, 30, 0, 0, 0});
    day.end = berlin({2024, 3, 31, 0, 0, 0});
    day.recurrenceRules = {counted(Frequency::daily, 2)};
    store->saveEvent(day, Span::thisEvent);
    std::vector<Event> occurrences;
    for (auto& found : everything(*openCalendarStore())) {
      if (found.title == day.title) occurrences.push_back(std::move(found));
    }
    ASSERT_EQ(occurrences.size(), 2u) << "TZ=" << tz;
    EXPECT_EQ(occurrences[1].start, berlin({2024, 3, 31, 0, 0, 0})) << "TZ=" << tz;
    EXPECT_EQ(occurrences[1].end, berlin({2024, 4, 1, 0, 0, 0})) << "TZ=" << tz;  // 23 hours that day
  }
  ::unsetenv("TZDIR");
}

TEST_F(CalendarStoreTest, WindowsSelectByOverlapAndCalendar) {
  auto store = openCalendarStore();
  Event before = timedEvent(*store, "Before", {2024, 1, 10, 9, 0, 0});
  // Runs from 23:30 on 31 January to 00:30 on 1 February, so it starts outside the February window
  // and overlaps it by half an hour. A selection by start alone would miss it.
  Event across = timedEvent(*store, "Across", {2024, 1, 31, 23, 30, 0});
  Event later = timedEvent(*store, "Later", {2025, 7, 1, 9, 0, 0});
  for (Event* event : {&before, &across, &later}) store->saveEvent(*event, Span::thisEvent);
  const Instant february = berlin({2024, 2, 1, 0, 0, 0});
  auto found = store->events(february, berlin({2024, 3, 1, 0, 0, 0}), std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "Across");
  // An event that ends exactly where the window starts is not in it.
  EXPECT_TRUE(store->events(berlin({2024, 1, 10, 10, 0, 0}), berlin({2024, 1, 11, 0, 0, 0}), std::nullopt).empty());

  const auto sources = admin::sources();
  Calendar other;
  other.title = "Other";
  other.source = sources[0];
  other = admin::addCalendar(other);
  EXPECT_TRUE(store->events(february, berlin({2024, 3, 1, 0, 0, 0}), std::vector<Calendar>{other}).empty());
  // An empty list of calendars means none, whereas std::nullopt in the calls above means all of
  // them. Mixing the two up would turn a filter that matches nothing into no filter.
  EXPECT_TRUE(store->events(february, berlin({2024, 3, 1, 0, 0, 0}), std::vector<Calendar>{}).empty());
}

// What each occurrence shows of itself, to compare answers of two reads.
using Shown = std::tuple<std::string, Instant, bool, std::optional<std::string>>;
// Sorting first makes two answers comparable even if the reads return them in different orders.
// This needs distinct starts within each answer, since tied rows could still swap.
std::vector<Shown> shown(std::vector<Event> events) {
  std::vector<Shown> rows;
  for (const auto& event : byStart(std::move(events))) {
    rows.emplace_back(event.calendarItemIdentifier, event.start, event.detached, event.title);
  }
  return rows;
}

TEST_F(CalendarStoreTest, OccurrencesOfOneItemAreWhatTheWindowShowsOfIt) {
  auto store = openCalendarStore();
  Event series = savedSeries(*store, "Standup", {2024, 3, 25, 9, 0, 0}, Frequency::daily, 5);
  Event third = everything(*store)[2];
  third.title = "Standup, moved";
  third.start += kHour;
  third.end += kHour;
  store->saveEvent(third, Span::thisEvent);
  // Shares its start with the moved occurrence, so an answer that matched by time instead of by
  // identifier would wrongly include it.
  Event sameTime = timedEvent(*store, "Same time", {2024, 3, 27, 10, 0, 0});
  store->saveEvent(sameTime, Span::thisEvent);
  // By start: 25 and 26 March at 09:00, then the moved occurrence and the single event, both on
  // the 27th at 10:00, then 28 March at index 4. The tied pair at 2 and 3 may come in either order
  // without shifting index 4, and the title check below confirms the pick.
  Event fourth = everything(*store)[4];
  ASSERT_EQ(fourth.title, "Standup");
  fourth.title = "Standup, new room";
  store->saveEvent(fourth, Span::futureEvents);  // a second series with identifiers of its own

  // Either identifier is enough for a match: the case with an unknown item and the series' event
  // identifier still expects all three. After the split the first series holds 25, 26 and 27 March
  // and the continuing one 28 and 29 March, hence 3 and 2.
  struct Case {
    const char* name;
    std::string item;
    std::optional<std::string> eventIdentifier;
    Instant start, end;
    std::size_t expected;
  };
  const Instant week = berlin({2024, 3, 25, 0, 0, 0});
  // The window from here to 10:30 holds the moved occurrence from 10:00. The slot it left, 09:00
  // to 10:00, would overlap too, so an answer that still showed it would count 2 instead of 1.
  const Instant movedSlot = berlin({2024, 3, 27, 9, 30, 0});
  const Case cases[] = {
      {"series, whole week", series.calendarItemIdentifier, series.eventIdentifier, week, week + 7 * kDay, 3},
      {"series by item only", series.calendarItemIdentifier, std::nullopt, week, week + 7 * kDay, 3},
      {"series by event identifier only", "no such item", series.eventIdentifier, week, week + 7 * kDay, 3},
      {"detached occurrence alone", series.calendarItemIdentifier, series.eventIdentifier, movedSlot, movedSlot + kHour, 1},
      {"continuing series", fourth.calendarItemIdentifier, fourth.eventIdentifier, week, week + 7 * kDay, 2},
      {"single event", sameTime.calendarItemIdentifier, sameTime.eventIdentifier, movedSlot, movedSlot + kHour, 1},
      {"nothing is named", "no such item", std::nullopt, week, week + 7 * kDay, 0},
  };
  auto fresh = openCalendarStore();
  for (const auto& c : cases) {
    auto window = fresh->events(c.start, c.end, std::nullopt);
    // Builds the reference answer: everything in the window, cut down with isOccurrenceOf.
    // occurrencesOf has to agree with it row by row.
    std::erase_if(window, [&](const Event& event) { return !isOccurrenceOf(event, c.item, c.eventIdentifier); });
    const auto only = fresh->occurrencesOf(c.item, c.eventIdentifier, c.start, c.end, std::nullopt);
    // The fixed count is needed beside the comparison, which would also hold if both answers were
    // wrongly empty.
    EXPECT_EQ(only.size(), c.expected) << c.name;
    EXPECT_EQ(shown(only), shown(window)) << c.name;
  }
  // The calendars asked for still narrow the answer.
  const auto sources = admin::sources();
  Calendar other;
  other.title = "Other";
  other.source = sources[0];
  other = admin::addCalendar(other);
  EXPECT_TRUE(fresh->occurrencesOf(series.calendarItemIdentifier, series.eventIdentifier, week, week + 7 * kDay,
                                   std::vector<Calendar>{other})
                  .empty());
}

TEST_F(CalendarStoreTest, ARootWithoutAccountsGetsNoAccountRegistry) {
  auto store = openCalendarStore();
  Event event = timedEvent(*store, "Local only", {2024, 3, 25, 9, 0, 0});
  store->saveEvent(event, Span::thisEvent);
  EXPECT_EQ(openCalendarStore()->defaultCalendarForNewReminders()->identifier.empty(), false);
  EXPECT_EQ(everything(*openCalendarStore()).size(), 1u);
  // Checked last, after several opens, a save and reads, so that none of these can have created
  // the file unnoticed.
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/accounts.sqlite"));
}

TEST_F(CalendarStoreTest, StoreRefusesWritesItCannotTake) {
  auto store = openCalendarStore();
  const Source source = admin::sources()[0];
  Calendar readOnly;
  readOnly.title = "Holidays";
  readOnly.source = source;
  readOnly.type = CalendarType::subscription;
  readOnly.allowsContentModifications = false;
  readOnly = admin::addCalendar(readOnly);

  Event event = timedEvent(*store, "Party", {2024, 5, 1, 20, 0, 0});
  event.calendar = readOnly;
  // Caught by hand rather than with EXPECT_THROW because the domain and code matter as well. FAIL
  // leaves the test if the save goes through.
  try {
    store->saveEvent(event, Span::thisEvent);
    FAIL() << "saved into a read-only calendar";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), "EKErrorDomain");
    EXPECT_EQ(error.code(), 6);
  }
  // A reminder list takes no events. Each attempt changes one thing, and the next step puts the
  // writable default calendar back, so the reversed times are the only reason left for the last
  // refusal.
  event.calendar = *store->defaultCalendarForNewReminders();
  EXPECT_THROW(store->saveEvent(event, Span::thisEvent), NativeError);
  event.calendar = *store->defaultCalendarForNewEvents();
  event.end = event.start - 1;
  EXPECT_THROW(store->saveEvent(event, Span::thisEvent), NativeError);
  // A refused save must leave nothing behind, so none of the three attempts may show up here.
  EXPECT_TRUE(everything(*openCalendarStore()).empty());

  // The admin side can put events into it, attendees and organizer included.
  Event invitation = timedEvent(*store, "Invitation", {2024, 5, 2, 9, 0, 0});
  invitation.calendar = readOnly;
  invitation.attendees = {{"Ana", "mailto:ana@example.com", 2, false}, {"", "mailto:me@example.com", 1, true}};
  invitation.organizer = Participant{"Ana", "mailto:ana@example.com", 2, false};
  // With false as second argument the stored event has no event identifier, as the check on
  // found[0] shows. The test after this one leaves the argument out and does get an identifier.
  invitation = admin::addEvent(invitation, false);
  auto found = everything(*openCalendarStore());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FALSE(found[0].eventIdentifier.has_value());
  EXPECT_EQ(found[0].attendees, invitation.attendees);
  EXPECT_EQ(found[0].organizer, invitation.organizer);
  // The store can list an event from the read-only calendar but not remove it.
  EXPECT_THROW(store->removeEvent(found[0], Span::thisEvent), NativeError);
}

TEST_F(CalendarStoreTest, SavingKeepsAttendeesTheCallerCannotWrite) {
  auto store = openCalendarStore();
  Event invitation = timedEvent(*store, "Sync", {2024, 5, 2, 9, 0, 0});
  invitation.attendees = {{"Ana", "mailto:ana@example.com", 2, false}};
  invitation = admin::addEvent(invitation);
  Event changed = *store->event(*invitation.eventIdentifier);
  changed.title = "Sync, longer";
  // Clearing the list is a change against what was read, yet the save neither fails nor applies
  // it: the stored attendees stay, while the title in the same save is free to change.
  changed.attendees.clear();
  store->saveEvent(changed, Span::thisEvent);
  EXPECT_EQ(openCalendarStore()->event(*invitation.eventIdentifier)->attendees, invitation.attendees);
}

// Faults wrap the connections opened while they are set.
TEST_F(CalendarStoreTest, InjectedFaults) {
  // Set before the store is opened, because a connection takes on the faults in force at that
  // moment.
  admin::setWriteFault("save_event", NativeError("EKErrorDomain", 1010));
  auto store = openCalendarStore();
  Event event = timedEvent(*store, "Faulty", {2024, 5, 1, 9, 0, 0});
  try {
    store->saveEvent(event, Span::thisEvent);
    FAIL() << "the injected fault did not fire";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.domain(), "EKErrorDomain");
    EXPECT_EQ(error.code(), 1010);
  }
  // The save failed as a whole: even the connection that tried it lists no event.
  EXPECT_TRUE(everything(*store).empty());
  admin::setWriteFault("save_event", std::nullopt);
  // Needs a new connection, since store was opened while the fault was set. The same event is
  // saved again, so the failed attempt must have left it usable.
  openCalendarStore()->saveEvent(event, Span::thisEvent);

  // Alters what is read, not what is stored. It stays set until clearFaults, after which the last
  // check reads the title Faulty again.
  admin::setReadBackFault(std::pair<std::string, json::Value>{"title", "Changed"});
  EXPECT_EQ(openCalendarStore()->event(*event.eventIdentifier)->title, "Changed");

  admin::setReadBackMissingFault(true);
  // The window reaches a second beyond the event on both sides, so an empty answer can only come
  // from the fault; the same window finds the event once the fault is off.
  EXPECT_TRUE(openCalendarStore()->events(event.start - 1000, event.end + 1000, std::nullopt).empty());
  admin::setReadBackMissingFault(false);
  EXPECT_EQ(openCalendarStore()->events(event.start - 1000, event.end + 1000, std::nullopt).size(), 1u);

  // The expectation inside the callback would pass unnoticed if the callback never ran. Checking
  // the flag right after the call also requires the answer to arrive before reminders returns. A
  // failed fetch delivers no list at all, which differs from an empty one.
  bool delivered = false;
  admin::setRemindersFetchFault(true);
  openCalendarStore()->reminders(std::nullopt, [&](std::optional<std::vector<Reminder>> reminders) {
    delivered = true;
    EXPECT_FALSE(reminders.has_value());
  });
  EXPECT_TRUE(delivered);
  admin::clearFaults();
  EXPECT_EQ(openCalendarStore()->event(*event.eventIdentifier)->title, "Faulty");
}

TEST_F(CalendarStoreTest, RemindersAndListsRoundTrip) {
  auto store = openCalendarStore();
  // newCalendar only prepares the list for its kind and source; saveCalendar is what stores it and
  // fills in the identifier that the reminder below depends on.
  Calendar list = store->newCalendar(EntityType::reminder, store->defaultCalendarForNewReminders()->source);
  list.title = "Errands";
  list.color = Color{1, 0.5, 0, 1};
  store->saveCalendar(list);
  ASSERT_FALSE(list.identifier.empty());

  Reminder reminder;
  reminder.calendar = list;
  reminder.title = "Buy milk";
  reminder.priority = 1;
  reminder.dueDateComponents = DateComponents{2024, 5, 1, 9, 0, 0, "Europe/Berlin"};
  reminder.alarms = {{berlin({2024, 5, 1, 9, 0, 0}), 0}};
  // Only the flag is set. The store supplies the completion date on saving and writes it into the
  // caller's reminder, where it is compared with the stored one below.
  reminder.completed = true;
  store->saveReminder(reminder);
  ASSERT_TRUE(reminder.completionDate.has_value());

  std::optional<std::vector<Reminder>> fetched;
  openCalendarStore()->reminders(std::vector<Calendar>{list}, [&](auto reminders) { fetched = std::move(reminders); });
  // Relies on the callback having run before reminders returned. The outer optional tells a fetch
  // that delivered a list from one that did not.
  ASSERT_TRUE(fetched && fetched->size() == 1);
  const Reminder& read = (*fetched)[0];
  EXPECT_EQ(read.title, "Buy milk");
  EXPECT_EQ(read.priority, 1);
  EXPECT_EQ(read.dueDateComponents, reminder.dueDateComponents);
  EXPECT_EQ(read.alarms, reminder.alarms);
  EXPECT_EQ(read.completionDate, reminder.completionDate);
  EXPECT_EQ(read.calendar.identifier, list.identifier);

  auto fresh = openCalendarStore();
  auto freshList = fresh->calendar(list.identifier);
  ASSERT_TRUE(freshList.has_value());
  EXPECT_EQ(freshList->color, list.color);
  EXPECT_TRUE(freshList->allowsReminders);
  EXPECT_FALSE(freshList->allowsEvents);
  // Removing a list takes its reminders with it, so the item lookup that follows finds nothing.
  fresh->removeCalendar(*freshList);
  EXPECT_FALSE(openCalendarStore()->calendarItem(reminder.calendarItemIdentifier).has_value());
}

TEST_F(CalendarStoreTest, PermissionsComeFromThePrivacyService) {
  EXPECT_EQ(authorizationStatus(EntityType::event), AuthorizationStatus::notDetermined);
  // The status is kept per service and read afresh on each call: this value reads back as
  // writeOnly for events and leaves reminders alone.
  privacy::setStatus(privacy::service::kCalendarEvents, 4);
  EXPECT_EQ(authorizationStatus(EntityType::event), AuthorizationStatus::writeOnly);
  bool answered = false;
  // No answer has been set for reminders, so this shows the default: access is granted without an
  // error, and the grant is kept, as the status read afterwards confirms.
  requestFullAccess(EntityType::reminder, [&](bool granted, std::optional<NativeError> error) {
    answered = true;
    EXPECT_TRUE(granted);
    EXPECT_FALSE(error.has_value());
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(authorizationStatus(EntityType::reminder), AuthorizationStatus::fullAccess);
  privacy::setAnswer(privacy::service::kCalendarEvents, {privacy::AnswerKind::error, "EKErrorDomain", 29});
  requestFullAccess(EntityType::event, [&](bool granted, std::optional<NativeError> error) {
    EXPECT_FALSE(granted);
    // Guards the dereference below. Inside the callback a failed ASSERT returns from the callback
    // only, not from the test.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), 29);
  });
}

// A series listed by one connection is changed in every saved field by another; the first then
// saves its listed occurrence unchanged. Nothing it saves may undo the other's change, which holds
// only if what it remembers of its read matches the stored series in every field a save compares.
TEST_F(CalendarStoreTest, AnUnchangedSaveUndoesNoChangeMadeSinceItsRead) {
  auto setup = openCalendarStore();
  Event series = timedEvent(*setup, "Review", {2024, 5, 1, 10, 0, 0});
  series.location = "Room 4";
  series.notes = "Bring slides";
  series.url = "https://example.com/review";
  series.alarms = {{std::nullopt, -900}};
  series.recurrenceRules = {counted(Frequency::daily, 3)};
  setup->saveEvent(series, Span::thisEvent);

  auto stale = openCalendarStore();
  // One second from the start overlaps just the first of the daily occurrences, so stale remembers
  // exactly this one read.
  const auto listed = stale->events(series.start, series.start + 1000, std::nullopt);
  ASSERT_EQ(listed.size(), 1u);
  Event unchanged = listed[0];

  auto other = openCalendarStore();
  Calendar work = other->newCalendar(EntityType::event, series.calendar.source);
  work.title = "Work";
  other->saveCalendar(work);
  // Changes every field the checks below compare except the start, which has to stay as it was
  // through both saves.
  Event changed = *other->event(*series.eventIdentifier);
  changed.calendar = work;
  changed.title = "Review, longer";
  changed.end += kHour / 2;
  changed.timeZone = "Europe/Lisbon";
  changed.location = "Room 9";
  changed.notes = "New agenda";
  changed.url = "https://example.com/review2";
  changed.alarms = {{std::nullopt, -300}};
  changed.recurrenceRules = {counted(Frequency::daily, 5)};
  // From the first occurrence on means the whole series, changed in place. Its event identifier
  // therefore still finds it when the result is read below.
  other->saveEvent(changed, Span::futureEvents);

  // unchanged still holds the old values, such as Room 4 and a count of 3. Compared with the
  // stored series they would all look like edits and be written back; compared with what stale
  // remembers from its read, none of them is a change.
  stale->saveEvent(unchanged, Span::futureEvents);
  const Event stored = *openCalendarStore()->event(*series.eventIdentifier);
  EXPECT_EQ(stored.calendar.identifier, work.identifier);
  EXPECT_EQ(stored.title, changed.title);
  EXPECT_EQ(stored.start, changed.start);
  EXPECT_EQ(stored.end, changed.end);
  EXPECT_EQ(stored.timeZone, changed.timeZone);
  EXPECT_EQ(stored.location, changed.location);
  EXPECT_EQ(stored.notes, changed.notes);
  EXPECT_EQ(stored.url, changed.url);
  EXPECT_EQ(stored.alarms, changed.alarms);
  EXPECT_EQ(stored.recurrenceRules, changed.recurrenceRules);
}

// An occurrence already changed on its own is remembered from its own stored body, not its
// series': saving it through a connection that listed it keeps what another connection changed in
// it since.
TEST_F(CalendarStoreTest, ASavedListedDetachedOccurrenceKeepsAnotherChangeToIt) {
  auto setup = openCalendarStore();
  Event daily = savedSeries(*setup, "Daily", {2024, 5, 1, 12, 0, 0}, Frequency::daily, 5);
  // 1 May at 12:00 plus two days is 3 May at 12:00. No clock change lies between, so fixed days
  // land on the occurrence.
  const Instant third = daily.start + 2 * 86'400'000;
  // Returns the first occurrence in a one-second window at that time. If there is none it returns
  // an empty event, which then fails the checks on its fields.
  auto thirdOf = [&](CalendarStore& store) {
    for (auto& occurrence : store.events(third, third + 1000, std::nullopt)) return occurrence;
    return Event{};
  };
  Event moved = thirdOf(*setup);
  moved.title = "Daily, moved";
  setup->saveEvent(moved, Span::thisEvent);

  auto stale = openCalendarStore();
  Event listed = thirdOf(*stale);
  ASSERT_TRUE(listed.detached);
  auto other = openCalendarStore();
  Event changed = thirdOf(*other);
  changed.title = "Daily, moved again";
  other->saveEvent(changed, Span::thisEvent);

  // listed still has the title Daily, moved. Measured against the series' title Daily it would
  // count as an edit and overwrite Daily, moved again; measured against the body that was listed,
  // only the notes differ.
  listed.notes = "agenda";
  stale->saveEvent(listed, Span::thisEvent);
  const Event stored = thirdOf(*openCalendarStore());
  EXPECT_TRUE(stored.detached);
  EXPECT_EQ(stored.title, "Daily, moved again");
  EXPECT_EQ(stored.notes, "agenda");
}

// Two connections read one item; each changes a different field and saves, one after the other.
// A save writes only what its caller changed since reading, so the first change stays.
TEST_F(CalendarStoreTest, SaveWritesOnlyWhatItsCallerChanged) {
  auto setup = openCalendarStore();
  Reminder reminder;
  reminder.calendar = *setup->defaultCalendarForNewReminders();
  reminder.title = "Milk";
  setup->saveReminder(reminder);
  Event single = timedEvent(*setup, "Single", {2024, 5, 1, 9, 0, 0});
  setup->saveEvent(single, Span::thisEvent);
  Event daily = savedSeries(*setup, "Daily", {2024, 5, 1, 12, 0, 0}, Frequency::daily, 5);
  const Instant third = daily.start + 2 * 86'400'000;

  auto first = openCalendarStore();
  auto second = openCalendarStore();
  auto reminderOf = [&](CalendarStore& store) { return std::get<Reminder>(*store.calendarItem(reminder.calendarItemIdentifier)); };
  // All six reads come before the first save, so both connections start from the same stored
  // values and each later holds a copy that the other has made out of date.
  Reminder firstReminder = reminderOf(*first);
  Reminder secondReminder = reminderOf(*second);
  Event firstSingle = *first->event(*single.eventIdentifier);
  Event secondSingle = *second->event(*single.eventIdentifier);
  auto thirdOf = [&](CalendarStore& store) {
    for (auto& occurrence : store.events(third, third + 1000, std::nullopt)) return occurrence;
    return Event{};
  };
  Event firstThird = thirdOf(*first);
  Event secondThird = thirdOf(*second);
  ASSERT_EQ(firstThird.occurrenceDate, third);

  firstReminder.title = "Oat milk";
  secondReminder.notes = "two litres";
  firstSingle.location = "Room 1";
  secondSingle.notes = "agenda";
  firstThird.location = "Room 2";
  secondThird.notes = "moved";
  first->saveReminder(firstReminder);
  second->saveReminder(secondReminder);
  first->saveEvent(firstSingle, Span::thisEvent);
  second->saveEvent(secondSingle, Span::thisEvent);
  first->saveEvent(firstThird, Span::thisEvent);
  // The save before this one detached the occurrence, while secondThird was read when it still
  // followed the series. Its notes must join the existing detached occurrence, keeping Room 2,
  // instead of replacing it with a new one made from the series.
  second->saveEvent(secondThird, Span::thisEvent);

  auto fresh = openCalendarStore();
  const Reminder storedReminder = reminderOf(*fresh);
  EXPECT_EQ(storedReminder.title, "Oat milk");
  EXPECT_EQ(storedReminder.notes, "two litres");
  const Event storedSingle = *fresh->event(*single.eventIdentifier);
  EXPECT_EQ(storedSingle.location, "Room 1");
  EXPECT_EQ(storedSingle.notes, "agenda");
  EXPECT_EQ(storedSingle.title, "Single");
  const Event storedThird = thirdOf(*fresh);
  EXPECT_TRUE(storedThird.detached);
  EXPECT_EQ(storedThird.location, "Room 2");
  EXPECT_EQ(storedThird.notes, "moved");
  EXPECT_EQ(storedThird.start, third);
  // The caller's item is what was stored: both changes.
  EXPECT_EQ(secondReminder.title, "Oat milk");
}

}  // namespace
}  // namespace corvio::platform::calendar::testing
