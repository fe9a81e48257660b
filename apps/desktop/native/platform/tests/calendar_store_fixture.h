#pragma once
// A fresh platform root per test, and small builders for store items.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/calendar_store.h"
#include "platform/linux/wall_clock.h"
#include "test-support/helper_process.h"

namespace corvio::platform::calendar::testing {

class CalendarStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("CORVIO_PLATFORM_ROOT", root_.path().c_str(), 1);
    ::setenv("TZ", "Europe/Berlin", 1);
  }
  void TearDown() override { ::unsetenv("CORVIO_PLATFORM_ROOT"); }

  static Instant berlin(WallClock clock) {
    ZoneClock zone("Europe/Berlin");
    return zone.instant(clock);
  }

  // A timed one-hour event in the default calendar, in Europe/Berlin.
  static Event timedEvent(CalendarStore& store, const std::string& title, WallClock start) {
    Event event;
    event.calendar = *store.defaultCalendarForNewEvents();
    event.title = title;
    event.start = berlin(start);
    event.end = event.start + 3'600'000;
    event.timeZone = "Europe/Berlin";
    return event;
  }

  static RecurrenceRule counted(Frequency frequency, std::int64_t count) {
    RecurrenceRule rule;
    rule.frequency = frequency;
    rule.end = RecurrenceEnd{std::nullopt, count};
    return rule;
  }

  // A timed series of count occurrences, saved in the default calendar.
  static Event savedSeries(CalendarStore& store, const std::string& title, WallClock start, Frequency frequency,
                           std::int64_t count) {
    Event series = timedEvent(store, title, start);
    series.recurrenceRules = {counted(frequency, count)};
    store.saveEvent(series, Span::thisEvent);
    return series;
  }

  std::string databasePath() const { return root_.path() + "/calendar.sqlite"; }

  corvio::testing::TemporaryDirectory root_;
};

}  // namespace corvio::platform::calendar::testing
