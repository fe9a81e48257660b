#include "platform/linux/calendar_records.h"

namespace corvio::platform::calendar::records {
namespace {

json::Value optionalText(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

std::int64_t readInteger(const json::Value& body, const char* key, std::int64_t fallback = 0) {
  const json::Value* value = json::member(body, key);
  if (value == nullptr) return fallback;
  return json::integer(*value, INT64_MIN, INT64_MAX).value_or(fallback);
}

std::optional<std::int64_t> readOptionalInteger(const json::Value& body, const char* key) {
  const json::Value* value = json::member(body, key);
  if (value == nullptr) return std::nullopt;
  return json::integer(*value, INT64_MIN, INT64_MAX);
}

bool readBoolean(const json::Value& body, const char* key) { return json::booleanMember(body, key).value_or(false); }

const json::Value& readArray(const json::Value& body, const char* key) {
  static const json::Value kEmpty = json::Value::array();
  const json::Value* value = json::arrayMember(body, key);
  return value != nullptr ? *value : kEmpty;
}

json::Value integers(const std::vector<std::int64_t>& values) {
  json::Value array = json::Value::array();
  for (auto value : values) array.push_back(value);
  return array;
}

std::vector<std::int64_t> readIntegers(const json::Value& body, const char* key) {
  std::vector<std::int64_t> values;
  for (const auto& element : readArray(body, key)) {
    if (auto value = json::integer(element, INT64_MIN, INT64_MAX)) values.push_back(*value);
  }
  return values;
}

json::Value rule(const RecurrenceRule& rule) {
  json::Value days = json::Value::array();
  for (const auto& day : rule.daysOfTheWeek) days.push_back({{"weekday", day.weekday}, {"week", day.weekNumber}});
  json::Value result{{"frequency", static_cast<std::int64_t>(rule.frequency)},
                     {"interval", rule.interval},
                     {"days_of_week", days},
                     {"days_of_month", integers(rule.daysOfTheMonth)},
                     {"months_of_year", integers(rule.monthsOfTheYear)},
                     {"weeks_of_year", integers(rule.weeksOfTheYear)},
                     {"days_of_year", integers(rule.daysOfTheYear)},
                     {"set_positions", integers(rule.setPositions)}};
  if (rule.end) {
    result["end"] = {{"date", rule.end->endDate ? json::Value(*rule.end->endDate) : json::Value()},
                     {"count", rule.end->occurrenceCount}};
  }
  return result;
}

RecurrenceRule readRule(const json::Value& value) {
  RecurrenceRule rule;
  rule.frequency = static_cast<Frequency>(readInteger(value, "frequency"));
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

std::vector<RecurrenceRule> readRules(const json::Value& body) {
  std::vector<RecurrenceRule> values;
  for (const auto& element : readArray(body, "rules")) values.push_back(readRule(element));
  return values;
}

json::Value alarms(const std::vector<Alarm>& values) {
  json::Value array = json::Value::array();
  for (const auto& alarm : values) {
    array.push_back({{"at", alarm.absoluteDate ? json::Value(*alarm.absoluteDate) : json::Value()},
                     {"offset", alarm.relativeOffset}});
  }
  return array;
}

std::vector<Alarm> readAlarms(const json::Value& body) {
  std::vector<Alarm> values;
  for (const auto& element : readArray(body, "alarms")) {
    const json::Value* offset = json::member(element, "offset");
    values.push_back({readOptionalInteger(element, "at"), offset ? json::number(*offset).value_or(0) : 0});
  }
  return values;
}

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
  return DateComponents{readInteger(*value, "year"),         readInteger(*value, "month"),
                        readInteger(*value, "day"),          readOptionalInteger(*value, "hour"),
                        readOptionalInteger(*value, "minute"), readOptionalInteger(*value, "second"),
                        json::stringMember(*value, "time_zone")};
}

}  // namespace

json::Value color(const std::optional<Color>& value) {
  if (!value) return nullptr;
  return json::Value::array({value->red, value->green, value->blue, value->alpha});
}

std::optional<Color> readColor(const json::Value& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  Color result;
  double* parts[] = {&result.red, &result.green, &result.blue, &result.alpha};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = json::number(value[i]);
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

void readEventBody(const json::Value& body, Event& event) {
  event.title = json::stringMember(body, "title");
  event.start = readInteger(body, "start");
  event.end = readInteger(body, "end");
  event.allDay = readBoolean(body, "all_day");
  event.timeZone = json::stringMember(body, "time_zone");
  event.location = json::stringMember(body, "location");
  event.notes = json::stringMember(body, "notes");
  event.url = json::stringMember(body, "url");
  event.alarms = readAlarms(body);
  event.recurrenceRules = readRules(body);
  event.attendees.clear();
  for (const auto& attendee : readArray(body, "attendees")) event.attendees.push_back(readParticipant(attendee));
  const json::Value* organizer = json::member(body, "organizer");
  event.organizer = organizer != nullptr && organizer->is_object() ? std::optional(readParticipant(*organizer)) : std::nullopt;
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
