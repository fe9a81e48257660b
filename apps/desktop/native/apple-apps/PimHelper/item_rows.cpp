#include "apple-apps/PimHelper/item_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/recurrence.h"

namespace corvio::pim {
namespace {

std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

json::Value participantRow(const calendar::Participant& participant) {
  json::Value row = json::Value::object();
  row["name"] = participant.name;
  row["url"] = participant.url;
  row["participation_status"] = participant.participationStatus;
  return row;
}

std::string twoDigits(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  return text;
}

std::string fourDigits(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(value));
  return text;
}

}  // namespace

std::optional<DueDate> dueDate(const calendar::DateComponents& components) {
  const std::optional<dates::Zone> own = components.timeZone ? dates::namedZone(*components.timeZone) : std::nullopt;
  const dates::Zone zone = own ? *own : dates::currentZone();
  if (components.year < 1 || components.year > 9999) return std::nullopt;
  const std::string dayText =
      fourDigits(components.year) + "-" + twoDigits(components.month) + "-" + twoDigits(components.day);
  if (!components.hour) {
    // A day may start at 01:00 where midnight is skipped; parseExact resolves that, and a day that
    // does not exist (30 February) is refused.
    const auto start = dates::parseExact(dayText, "yyyy-MM-dd", zone);
    if (!start) return std::nullopt;
    return DueDate{*start, true};
  }
  const std::int64_t hour = *components.hour;
  const std::int64_t minute = components.minute.value_or(0);
  const std::int64_t second = components.second.value_or(0);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  if (!dates::parseExact(dayText, "yyyy-MM-dd", zone)) return std::nullopt;
  // A time skipped by a daylight-saving change still names an instant (the clock moves past it),
  // so the lenient reader is used once the fields are known to be in range.
  const auto instant = dates::parse(dayText + "T" + twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second),
                                    "yyyy-MM-dd'T'HH:mm:ss", zone);
  if (!instant) return std::nullopt;
  return DueDate{*instant, false};
}

std::optional<std::string> colorText(const calendar::Color& color) {
  const double parts[] = {color.red, color.green, color.blue};
  int bytes[3];
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(parts[i])) return std::nullopt;
    bytes[i] = static_cast<int>(std::clamp(parts[i], 0.0, 1.0) * 255.0);  // truncated toward zero
  }
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
  return std::string(text);
}

std::string eventIdentifierOrItem(const calendar::Event& event) {
  return event.eventIdentifier.value_or(event.calendarItemIdentifier);
}

json::Value calendarRow(const calendar::Calendar& calendar) {
  json::Value row{{"id", calendar.identifier},
                  {"title", calendar.title},
                  {"writable", calendar.allowsContentModifications},
                  {"source_id", calendar.source.identifier},
                  {"source_title", calendar.source.title},
                  {"type", static_cast<std::int64_t>(calendar.type)}};
  if (calendar.color) {
    if (auto text = colorText(*calendar.color)) row["color"] = *text;
  }
  return row;
}

namespace {

json::Value attendeeRows(const calendar::Event& event) {
  json::Value rows = json::Value::array();
  for (const auto& attendee : event.attendees) rows.push_back(participantRow(attendee));
  return rows;
}

// The members of an event's row, each handed to add(key, value) in ascending key order: the
// order a tree keeps them and the order a TextWriter needs. The one list serves both the row as a
// tree and the row written straight into a listing's text.
template <class Add>
void eventMembers(const calendar::Event& event, Add add) {
  add("alarms", alarms(event.alarms));
  add("all_day", event.allDay);
  add("attendees", attendeeRows(event));
  add("calendar_id", event.calendar.identifier);
  add("calendar_item_id", event.calendarItemIdentifier);
  add("end_date", timestamp(event.end));
  if (event.allDay) add("end_day_exclusive", day(event.end));
  add("eventkit_attendee_access", kAttendeeAccess);
  add("id", eventIdentifierOrItem(event));
  add("invitation_support", kInvitationSupport);
  add("location", textOrEmpty(event.location));
  add("notes", textOrEmpty(event.notes));
  add("recurrence", rules(event.recurrenceRules));
  add("start_date", timestamp(event.start));
  if (event.allDay) add("start_day", day(event.start));
  if (event.timeZone) add("time_zone", *event.timeZone);
  add("title", textOrEmpty(event.title));
  add("url", textOrEmpty(event.url));
}

}  // namespace

// Members are added one by one, not from an initializer list of pairs (which builds a
// two-element array for each member and copies its value), each at the end: inserting at a right
// hint takes no search, and a month of events adds some two thousand members.
json::Value eventRow(const calendar::Event& event) {
  json::Value row = json::Value::object();
  auto& members = row.get_ref<json::Value::object_t&>();
  eventMembers(event, [&members](json::Name key, auto&& value) {
    members.emplace_hint(members.end(), key.text(), std::forward<decltype(value)>(value));
  });
  return row;
}

void writeEventRow(json::TextWriter& writer, const calendar::Event& event) {
  writer.beginObject();
  eventMembers(event, [&writer](json::Name key, const auto& value) {
    writer.key(key);
    writer.value(value);
  });
  writer.endObject();
}

json::Value reminderRow(const calendar::Reminder& reminder) {
  json::Value row{{"id", reminder.calendarItemIdentifier},
                  {"list_id", reminder.calendar.identifier},
                  {"title", textOrEmpty(reminder.title)},
                  {"notes", textOrEmpty(reminder.notes)},
                  {"completed", reminder.completed},
                  {"priority", reminder.priority},
                  {"alarms", alarms(reminder.alarms)},
                  {"recurrence", rules(reminder.recurrenceRules)}};
  if (reminder.dueDateComponents) {
    if (const auto due = dueDate(*reminder.dueDateComponents)) {
      const auto& components = *reminder.dueDateComponents;
      // A day is written from the components' own year, month and day: converting its start into
      // the current zone would move it a day when the components carry another zone.
      row["due_date"] = due->dateOnly
                            ? fourDigits(components.year) + "-" + twoDigits(components.month) + "-" + twoDigits(components.day)
                            : timestamp(due->instant);
      row["date_only"] = due->dateOnly;
    }
  }
  if (reminder.completed && reminder.completionDate) row["completion_date"] = timestamp(*reminder.completionDate);
  return row;
}

}  // namespace corvio::pim
