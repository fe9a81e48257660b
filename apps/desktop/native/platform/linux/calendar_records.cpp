/*
 * Turns events, reminders, colours and participants into JSON values and fills them back. Writers
 * mostly store an absent optional as null, while a recurrence rule without an end simply has no
 * such key. Readers are lenient: a member that is missing or of the wrong kind becomes absent,
 * empty or a fallback number instead of an error. Reminders are read by key from a finished tree.
 * Events are read from text, first through a cursor that takes only plain forms and, when that
 * gives up, through the general reader from the start.
 */
#include "platform/linux/calendar_records.h"

#include "platform/json_plain_reader.h"

namespace corvio::platform::calendar::records {
namespace {

// An absent text becomes null while an empty one stays "", so the two remain distinct when the
// body is read again.
json::Value optionalText(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// A stored integer; nothing when it is missing or no 64-bit integer.
std::optional<std::int64_t> storedInteger(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return json::integer(*value, INT64_MIN, INT64_MAX);
}

std::int64_t integerOr(const json::Value* value, std::int64_t fallback) { return storedInteger(value).value_or(fallback); }

// The fallback stands in for a missing member and for one of the wrong kind alike: an interval of
// "x" reads as 1, just as no interval does.
std::int64_t readInteger(const json::Value& body, const char* key, std::int64_t fallback = 0) {
  return integerOr(json::member(body, key), fallback);
}

std::optional<std::int64_t> readOptionalInteger(const json::Value& body, const char* key) {
  return storedInteger(json::member(body, key));
}

bool readBoolean(const json::Value& body, const char* key) { return json::booleanMember(body, key).value_or(false); }

// What should be an array: its elements, or none when it is missing or something else.
const json::Value& elements(const json::Value* value) {
  // The result is a reference, so the empty array must outlive the call. Being static, it can be
  // handed out to callers that loop over it.
  static const json::Value kEmpty = json::Value::array();
  return value != nullptr && value->is_array() ? *value : kEmpty;
}

const json::Value& readArray(const json::Value& body, const char* key) { return elements(json::member(body, key)); }

json::Value integers(const std::vector<std::int64_t>& values) {
  json::Value array = json::Value::array();
  for (auto value : values) array.push_back(value);
  return array;
}

// Elements that are no integers are dropped and the rest close up: [1, "x", 3] reads as 1, 3.
std::vector<std::int64_t> readIntegers(const json::Value& body, const char* key) {
  std::vector<std::int64_t> values;
  for (const auto& element : readArray(body, key)) {
    if (auto value = storedInteger(&element)) values.push_back(*value);
  }
  return values;
}

json::Value rule(const RecurrenceRule& rule) {
  json::Value days = json::Value::array();
  for (const auto& day : rule.daysOfTheWeek) days.push_back({{"weekday", day.weekday}, {"week", day.weekNumber}});
  // The frequency is stored as the enum's number, so renumbering Frequency would change the
  // meaning of rules already in the file.
  json::Value result{{"frequency", static_cast<std::int64_t>(rule.frequency)},
                     {"interval", rule.interval},
                     {"days_of_week", days},
                     {"days_of_month", integers(rule.daysOfTheMonth)},
                     {"months_of_year", integers(rule.monthsOfTheYear)},
                     {"weeks_of_year", integers(rule.weeksOfTheYear)},
                     {"days_of_year", integers(rule.daysOfTheYear)},
                     {"set_positions", integers(rule.setPositions)}};
  // An endless rule gets no "end" key, and readRule takes the key's presence as the sign of an
  // end. An end by date at 5000 is stored with date 5000 and count 0, the count that means no
  // count.
  if (rule.end) {
    result["end"] = {{"date", rule.end->endDate ? json::Value(*rule.end->endDate) : json::Value()},
                     {"count", rule.end->occurrenceCount}};
  }
  return result;
}

RecurrenceRule readRule(const json::Value& value) {
  RecurrenceRule rule;
  rule.frequency = static_cast<Frequency>(readInteger(value, "frequency"));
  // Interval and weekday fall back to 1, the other plain numbers of a rule to 0.
  rule.interval = readInteger(value, "interval", 1);
  for (const auto& day : readArray(value, "days_of_week")) {
    rule.daysOfTheWeek.push_back({readInteger(day, "weekday", 1), readInteger(day, "week")});
  }
  rule.daysOfTheMonth = readIntegers(value, "days_of_month");
  rule.monthsOfTheYear = readIntegers(value, "months_of_year");
  rule.weeksOfTheYear = readIntegers(value, "weeks_of_year");
  rule.daysOfTheYear = readIntegers(value, "days_of_year");
  rule.setPositions = readIntegers(value, "set_positions");
  if (const json::Value* end = json::member(value, "end")) {
    rule.end = RecurrenceEnd{readOptionalInteger(*end, "date"), readInteger(*end, "count")};
  }
  return rule;
}

json::Value rules(const std::vector<RecurrenceRule>& values) {
  json::Value array = json::Value::array();
  for (const auto& value : values) array.push_back(rule(value));
  return array;
}

// The argument may be whatever a member held, since readEventMember passes it on unchecked. It
// goes through elements() so that anything but an array gives an empty list.
std::vector<RecurrenceRule> ruleList(const json::Value& array) {
  std::vector<RecurrenceRule> values;
  for (const auto& element : elements(&array)) values.push_back(readRule(element));
  return values;
}

std::vector<RecurrenceRule> readRules(const json::Value& body) { return ruleList(readArray(body, "rules")); }

json::Value alarms(const std::vector<Alarm>& values) {
  json::Value array = json::Value::array();
  for (const auto& alarm : values) {
    array.push_back({{"at", alarm.absoluteDate ? json::Value(*alarm.absoluteDate) : json::Value()},
                     {"offset", alarm.relativeOffset}});
  }
  return array;
}

std::vector<Alarm> alarmList(const json::Value& array) {
  std::vector<Alarm> values;
  for (const auto& element : elements(&array)) {
    const json::Value* offset = json::member(element, "offset");
    // The offset may have a fraction, the absolute date must be a whole number. An alarm with
    // neither reads as a relative one with offset 0.
    values.push_back({readOptionalInteger(element, "at"), offset ? json::number(*offset).value_or(0) : 0});
  }
  return values;
}

std::vector<Alarm> readAlarms(const json::Value& body) { return alarmList(readArray(body, "alarms")); }

json::Value components(const std::optional<DateComponents>& value) {
  if (!value) return nullptr;
  auto optionalInteger = [](const std::optional<std::int64_t>& n) { return n ? json::Value(*n) : json::Value(); };
  return {{"year", value->year},
          {"month", value->month},
          {"day", value->day},
          {"hour", optionalInteger(value->hour)},
          {"minute", optionalInteger(value->minute)},
          {"second", optionalInteger(value->second)},
          {"time_zone", optionalText(value->timeZone)}};
}

std::optional<DateComponents> readComponents(const json::Value& body, const char* key) {
  const json::Value* value = json::objectMember(body, key);
  if (value == nullptr) return std::nullopt;
  // A missing hour, minute or second stays absent instead of becoming 0, so a due date without a
  // time does not turn into one at midnight. Year, month and day have no absent state and fall
  // back to 0.
  return DateComponents{readInteger(*value, "year"),         readInteger(*value, "month"),
                        readInteger(*value, "day"),          readOptionalInteger(*value, "hour"),
                        readOptionalInteger(*value, "minute"), readOptionalInteger(*value, "second"),
                        json::stringMember(*value, "time_zone")};
}

}  // namespace

json::Value color(const std::optional<Color>& value) {
  if (!value) return nullptr;
  // The colour is told by position alone, so readColor must list its parts in this same order.
  return json::Value::array({value->red, value->green, value->blue, value->alpha});
}

std::optional<Color> readColor(const json::Value& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  Color result;
  double* parts[] = {&result.red, &result.green, &result.blue, &result.alpha};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = json::number(value[i]);
    // One bad part makes the whole colour absent, so no caller gets a colour that is half filled.
    if (!number) return std::nullopt;
    *parts[i] = *number;
  }
  return result;
}

json::Value participant(const Participant& value) {
  return {{"name", value.name}, {"url", value.url}, {"status", value.participationStatus}, {"me", value.isCurrentUser}};
}

Participant readParticipant(const json::Value& value) {
  return {json::stringMember(value, "name").value_or(""), json::stringMember(value, "url").value_or(""),
          readInteger(value, "status"), readBoolean(value, "me")};
}

// The detached flag and occurrenceDate are not in the body either; the store sets them from the
// row it read. A field added here also needs a reader, in textField or readEventMember, and a
// reset in clearEventBody.
json::Value eventBody(const Event& event) {
  json::Value attendees = json::Value::array();
  for (const auto& attendee : event.attendees) attendees.push_back(participant(attendee));
  return {{"title", optionalText(event.title)},
          {"start", event.start},
          {"end", event.end},
          {"all_day", event.allDay},
          {"time_zone", optionalText(event.timeZone)},
          {"location", optionalText(event.location)},
          {"notes", optionalText(event.notes)},
          {"url", optionalText(event.url)},
          {"alarms", alarms(event.alarms)},
          {"rules", rules(event.recurrenceRules)},
          {"attendees", attendees},
          {"organizer", event.organizer ? participant(*event.organizer) : json::Value()}};
}

namespace {

// The fields that hold text: both readers of a body fill them by this one list.
std::optional<std::string>* textField(std::string_view name, Event& event) {
  // A null result tells the caller that the name is no text field, and the member is then read as
  // another kind of value.
  if (name == "title") return &event.title;
  if (name == "time_zone") return &event.timeZone;
  if (name == "location") return &event.location;
  if (name == "notes") return &event.notes;
  if (name == "url") return &event.url;
  return nullptr;
}

// Each field from its own member's value alone. A field whose member is missing keeps what
// clearEventBody gave it, and one whose member holds the wrong kind of value reads as missing.
void readEventMember(std::string_view name, json::Value& value, Event& event) {
  // The text is moved out of value, which saves a copy but leaves value spent, so callers must not
  // use it for this member again. A name that matches no branch is ignored.
  if (auto* text = textField(name, event)) {
    *text = value.is_string() ? std::optional(std::move(value.get_ref<std::string&>())) : std::nullopt;
  } else if (name == "start") event.start = integerOr(&value, 0);
  else if (name == "end") event.end = integerOr(&value, 0);
  else if (name == "all_day") event.allDay = value.is_boolean() && value.get<bool>();
  else if (name == "alarms") event.alarms = alarmList(value);
  else if (name == "rules") event.recurrenceRules = ruleList(value);
  else if (name == "attendees") {
    // Clearing first makes a repeated member replace the earlier list, as the assignments of the
    // other branches do, instead of adding to it.
    event.attendees.clear();
    for (const auto& attendee : elements(&value)) event.attendees.push_back(readParticipant(attendee));
  } else if (name == "organizer") {
    event.organizer = value.is_object() ? std::optional(readParticipant(value)) : std::nullopt;
  }
}

// The event may arrive filled: the store reads a detached occurrence's body over a copy of its
// series. Without the reset, a member missing from that body would keep the series' value.
// Identifiers, calendar, occurrenceDate and the detached flag are left alone on purpose, since no
// body holds them.
void clearEventBody(Event& event) {
  event.title.reset();
  event.start = 0;
  event.end = 0;
  event.allDay = false;
  event.timeZone.reset();
  event.location.reset();
  event.notes.reset();
  event.url.reset();
  event.alarms.clear();
  event.recurrenceRules.clear();
  event.attendees.clear();
  event.organizer.reset();
}

// A body as this system writes it, read member by member with each text decoded straight into its
// field; false when the body leaves the plain forms, the event then holding part of it.
bool readPlainEventBody(std::string_view body, Event& event) {
  json::plain::MemberCursor cursor(body);
  json::Value value;
  while (true) {
    switch (cursor.next()) {
      case json::plain::MemberCursor::Step::end: return true;
      case json::plain::MemberCursor::Step::notPlain: return false;
      case json::plain::MemberCursor::Step::member: break;
    }
    if (auto* text = textField(cursor.name(), event)) {
      // The text goes straight into the event without passing through value. On failure the fields
      // already read stay filled, and the caller has to clear them.
      if (!cursor.text(*text)) return false;
    } else {
      if (!cursor.value(value)) return false;
      readEventMember(cursor.name(), value, event);
    }
  }
}

}  // namespace

// Member by member and, for the bodies this system writes, without a tree: a month of events spent
// a quarter of its time building each body's tree only to copy its fields out and take it apart.
void readEventBody(std::string_view body, Event& event) {
  clearEventBody(event);
  if (readPlainEventBody(body, event)) return;
  // The plain reader may have filled some fields before it gave up, so the second reading starts
  // from a cleared event too.
  clearEventBody(event);
  json::readMembers(body, [&event](std::string_view name, json::Value& value) { readEventMember(name, value, event); });
}

json::Value reminderBody(const Reminder& reminder) {
  return {{"title", optionalText(reminder.title)},
          {"notes", optionalText(reminder.notes)},
          {"completed", reminder.completed},
          {"completion_date", reminder.completionDate ? json::Value(*reminder.completionDate) : json::Value()},
          {"priority", reminder.priority},
          {"due", components(reminder.dueDateComponents)},
          {"start", components(reminder.startDateComponents)},
          {"alarms", alarms(reminder.alarms)},
          {"rules", rules(reminder.recurrenceRules)}};
}

// Each field is assigned whether its member exists or not, so unlike an event this needs no
// clearing beforehand.
void readReminderBody(const json::Value& body, Reminder& reminder) {
  reminder.title = json::stringMember(body, "title");
  reminder.notes = json::stringMember(body, "notes");
  reminder.completed = readBoolean(body, "completed");
  reminder.completionDate = readOptionalInteger(body, "completion_date");
  reminder.priority = readInteger(body, "priority");
  reminder.dueDateComponents = readComponents(body, "due");
  reminder.startDateComponents = readComponents(body, "start");
  reminder.alarms = readAlarms(body);
  reminder.recurrenceRules = readRules(body);
}

}  // namespace corvio::platform::calendar::records
