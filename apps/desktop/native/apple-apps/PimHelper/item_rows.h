#pragma once
// The flat JSON rows of calendars, reminder lists, events and reminders: what replies report and
// what the read-back after a write compares.
#include <optional>
#include <string>

#include "platform/calendar_store.h"
#include "platform/dates.h"
#include "platform/json.h"

namespace corvio::pim {

namespace calendar = platform::calendar;

inline constexpr const char* kInvitationSupport = "separate_calendar_scripting_action";
inline constexpr const char* kAttendeeAccess = "read_only";

// The instant of a reminder's due-date components and whether they name only a day.
struct DueDate {
  dates::Instant instant;
  bool dateOnly;
};

// The components' instant in their own zone (the current zone when they carry none or an unknown
// one): the start of the day for a day, the wall-clock time otherwise; nothing when they do not
// form a valid date.
std::optional<DueDate> dueDate(const calendar::DateComponents& components);

// For event calendars and reminder lists alike.
json::Value calendarRow(const calendar::Calendar& calendar);
json::Value eventRow(const calendar::Event& event);
// The event's row written as eventRow's tree would be, without building the tree.
void writeEventRow(json::TextWriter& writer, const calendar::Event& event);
json::Value reminderRow(const calendar::Reminder& reminder);

// "#RRGGBB" from sRGB components clamped to 0...1, each times 255 truncated; nothing when a
// component is not a number.
std::optional<std::string> colorText(const calendar::Color& color);

// The event identifier, or the calendar item identifier when the event has none.
std::string eventIdentifierOrItem(const calendar::Event& event);

}  // namespace corvio::pim
