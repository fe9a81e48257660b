#include "apple-apps/PimHelper/recurrence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

using calendar::Frequency;

constexpr std::int64_t kMaxMinuteAlarm = 525600;  // the minutes of 365 days
constexpr dates::Instant kSecond = 1000;
// Past every day length (at most 25 hours), short of two days: lands inside the following day.
constexpr dates::Instant kIntoNextDay = 36 * 3600 * kSecond;

constexpr std::array<const char*, 7> kWeekdays{"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

struct Selector {
  const char* key;
  // Indexed by the numeric value of Frequency, so the columns must keep the enumerators' order.
  std::array<bool, 4> allowed;  // daily, weekly, monthly, yearly
};

// set_positions is absent because it only narrows what another selector picks; recurrence checks
// it separately.
constexpr std::array<Selector, 5> kSelectors{{
    {"days_of_week", {false, true, true, true}},
    {"days_of_month", {false, false, true, false}},
    {"months_of_year", {false, false, false, true}},
    {"weeks_of_year", {false, false, false, true}},
    {"days_of_year", {false, false, false, true}},
}};

struct PositionList {
  const char* key;
  std::int64_t limit;
  // Whether counting back from the end is accepted, which makes the range -limit to limit instead
  // of 1 to limit.
  bool negatives;
};

// The order must match the array of field pointers in recurrence, which is paired with this table
// by index; swapping two entries here alone would store values in the wrong field.
constexpr std::array<PositionList, 5> kPositionLists{{
    {"days_of_month", 31, true},
    {"months_of_year", 12, false},
    {"weeks_of_year", 53, true},
    {"days_of_year", 366, true},
    {"set_positions", 366, true},
}};

bool has(const json::Value& object, const char* key) { return json::member(object, key) != nullptr; }

std::optional<Frequency> frequencyNamed(const std::string& text) {
  if (text == "daily") return Frequency::daily;
  if (text == "weekly") return Frequency::weekly;
  if (text == "monthly") return Frequency::monthly;
  if (text == "yearly") return Frequency::yearly;
  return std::nullopt;
}

std::string lowerAscii(std::string text) {
  // The weekday names are ASCII; no other letter lower-cases into one of them.
  for (char& c : text) {
    // Plain arithmetic on the ASCII range does not depend on the locale, as std::tolower does.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<calendar::DayOfWeek> daysOfWeek(const json::Value& value) {
  // all_of holds for an empty array, hence the separate check for emptiness.
  const bool strings = value.is_array() && !value.empty() &&
                       std::all_of(value.begin(), value.end(), [](const json::Value& e) { return e.is_string(); });
  if (!strings) protocol::reject("invalid_recurrence", "days_of_week must not be empty.");
  std::vector<calendar::DayOfWeek> days;
  for (const auto& element : value) {
    const std::string name = lowerAscii(element.get<std::string>());
    const auto found = std::find_if(kWeekdays.begin(), kWeekdays.end(), [&](const char* day) { return name == day; });
    if (found == kWeekdays.end()) protocol::reject("invalid_recurrence", "Unknown weekday.");
    // Weekdays count from 1 for Sunday: "Tuesday" is found at index 2 and stored as 3. The 0 names
    // no particular week of the month or year. A weekday given twice is kept twice.
    days.push_back({static_cast<std::int64_t>(found - kWeekdays.begin()) + 1, 0});
  }
  return days;
}

// An array whose elements are all numbers (booleans pass here and fail as positions below, as
// they do on the platform, whose booleans are numbers).
std::vector<std::int64_t> positions(const json::Value& value, const PositionList& list) {
  const std::string key = list.key;
  const bool numbers = value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), [](const json::Value& e) {
                         return e.is_number() || e.is_boolean();
                       });
  if (!numbers) protocol::reject("invalid_recurrence", key + " must not be empty.");
  std::vector<std::int64_t> result;
  for (const auto& element : value) {
    // For days_of_month this admits -31 to 31, where -1 is the last day; for months_of_year it
    // admits 1 to 12. Zero lies inside the range of the lists with negatives, so it is refused
    // separately.
    const auto position = json::integer(element, list.negatives ? -list.limit : 1, list.limit);
    if (!position || *position == 0) protocol::reject("invalid_recurrence", key + " contains an invalid position.");
    result.push_back(*position);
  }
  return result;
}

std::optional<calendar::RecurrenceEnd> end(const json::Value& object, const dates::Zone& zone) {
  const json::Value* endDate = json::member(object, "end_date");
  if (endDate != nullptr && endDate->is_string()) {
    const std::string text = endDate->get<std::string>();
    const dates::Instant instant = date(text, zone, true);
    // Ten characters is the length of YYYY-MM-DD; a longer text names a time and is used as it
    // stands.
    if (text.size() != 10) return calendar::RecurrenceEnd{instant, 0};
    // A day includes all of itself: the end is the last second before the next day starts. The
    // next day is read back with the reader that takes a year of any length, as the day after
    // 9999-12-31 has no four-digit name.
    const auto nextDay = dates::parse(day(instant + kIntoNextDay, zone), "yyyy-MM-dd", zone);
    if (!nextDay) protocol::reject("invalid_date", "The date is invalid or falls in a daylight-saving time gap.");
    // For "2025-03-10" in a zone without a clock change that day, the start plus 36 hours is noon
    // on the 11th; its day parses to midnight, and one second less gives 23:59:59 on the 10th.
    return calendar::RecurrenceEnd{*nextDay - kSecond, 0};
  }
  // An end that is neither a date string nor null is refused rather than read as "no end".
  if (endDate != nullptr && !endDate->is_null()) {
    protocol::reject("invalid_date", "Use YYYY-MM-DD or an ISO timestamp with whole seconds.");
  }
  if (has(object, "occurrence_count")) {
    // Without an end date the count alone ends the series, so it must be at least 1.
    return calendar::RecurrenceEnd{std::nullopt, whole(object, "occurrence_count", 1, {1, 1000000})};
  }
  return std::nullopt;
}

json::Value integers(const std::vector<std::int64_t>& values) {
  json::Value array = json::Value::array();
  for (auto value : values) array.push_back(value);
  return array;
}

}  // namespace

std::vector<calendar::RecurrenceRule> recurrence(const json::Value& object, const dates::Zone& zone, bool allowNone) {
  const std::string frequencyText = required(object, "frequency");
  if (frequencyText == "none") {
    // "none" must be the object's only member, and the empty result means that no rule remains.
    // Callers with nothing to clear pass allowNone as false.
    if (allowNone && object.size() == 1) return {};
    protocol::reject("invalid_recurrence", "frequency=none only clears an existing rule.");
  }
  const auto frequency = frequencyNamed(frequencyText);
  if (!frequency) protocol::reject("invalid_recurrence", "Unsupported recurrence frequency.");

  calendar::RecurrenceRule rule;
  rule.frequency = *frequency;
  rule.interval = whole(object, "interval", 1, {1, 10000});
  for (const auto& selector : kSelectors) {
    // Checked before the values are read: days_of_month with "weekly" is refused even when its
    // list is well formed.
    if (has(object, selector.key) && !selector.allowed[static_cast<std::size_t>(*frequency)]) {
      protocol::reject("invalid_recurrence", std::string(selector.key) + " is not supported for " + frequencyText + ".");
    }
  }
  if (const json::Value* days = json::member(object, "days_of_week")) rule.daysOfTheWeek = daysOfWeek(*days);
  // Same order as kPositionLists, which supplies the key and limits for each field.
  std::vector<std::int64_t>* lists[] = {&rule.daysOfTheMonth, &rule.monthsOfTheYear, &rule.weeksOfTheYear,
                                        &rule.daysOfTheYear, &rule.setPositions};
  for (std::size_t i = 0; i < kPositionLists.size(); ++i) {
    if (const json::Value* value = json::member(object, kPositionLists[i].key)) *lists[i] = positions(*value, kPositionLists[i]);
  }
  const bool otherSelector = std::any_of(kSelectors.begin(), kSelectors.end(), [&](const Selector& s) { return has(object, s.key); });
  // As daily permits no selector at all, set_positions can never be used with it.
  if (has(object, "set_positions") && !otherSelector) {
    protocol::reject("invalid_recurrence", "set_positions needs another recurrence selector.");
  }
  // A stored end holds either a date or a count, so having both is refused rather than one
  // silently winning.
  if (has(object, "end_date") && has(object, "occurrence_count")) {
    protocol::reject("invalid_recurrence", "Choose end_date or occurrence_count, not both.");
  }
  rule.end = end(object, zone);
  return {rule};
}

namespace {

// A rule's row, its members added in ascending key order at the end of the map (no search), as
// eventRow adds an event's: a series' every occurrence in a listing carries its rules, and built
// from initializer lists of pairs (a small array made and copied for each member) they were a
// fifth of a month's rows.
json::Value ruleRow(const calendar::RecurrenceRule& rule) {
  json::Value row = json::Value::object();
  auto& members = row.get_ref<json::Value::object_t&>();
  auto add = [&members](std::string_view key, json::Value value) { members.emplace_hint(members.end(), key, std::move(value)); };
  json::Value days = json::Value::array();
  for (const auto& day : rule.daysOfTheWeek) {
    json::Value entry = json::Value::object();
    auto& fields = entry.get_ref<json::Value::object_t&>();
    fields.emplace_hint(fields.end(), "week", day.weekNumber);
    fields.emplace_hint(fields.end(), "weekday", day.weekday);
    days.push_back(std::move(entry));
  }
  add("days_of_month", integers(rule.daysOfTheMonth));
  add("days_of_week", std::move(days));
  add("days_of_year", integers(rule.daysOfTheYear));
  if (rule.end && rule.end->endDate) add("end_date", timestamp(*rule.end->endDate));
  add("frequency", static_cast<std::int64_t>(rule.frequency));
  add("interval", rule.interval);
  add("months_of_year", integers(rule.monthsOfTheYear));
  if (rule.end) add("occurrence_count", rule.end->endDate ? 0 : rule.end->occurrenceCount);
  add("set_positions", integers(rule.setPositions));
  add("weeks_of_year", integers(rule.weeksOfTheYear));
  return row;
}

}  // namespace

json::Value rules(const std::vector<calendar::RecurrenceRule>& stored) {
  json::Value rows = json::Value::array();
  for (const auto& rule : stored) rows.push_back(ruleRow(rule));
  return rows;
}

json::Value alarms(const std::vector<calendar::Alarm>& stored) {
  json::Value rows = json::Value::array();
  for (const auto& alarm : stored) {
    // An absolute date takes precedence, so each row has exactly one of the two keys.
    if (alarm.absoluteDate) {
      rows.push_back({{"at", timestamp(*alarm.absoluteDate)}});
    } else {
      rows.push_back({{"seconds_relative", alarm.relativeOffset}});
    }
  }
  return rows;
}

std::vector<calendar::Alarm> minuteAlarms(const json::Value& member) {
  constexpr const char* kMessage = "alarms must be nonnegative whole minutes before the event.";
  if (!member.is_array()) protocol::reject("invalid_arguments", kMessage);
  std::vector<calendar::Alarm> result;
  for (const auto& element : member) {
    const auto minutes = json::integer(element, 0, kMaxMinuteAlarm);
    if (!minutes) protocol::reject("invalid_arguments", kMessage);
    // Minutes before the event become negative seconds: 15 gives -900. Subtracting from 0.0 keeps
    // an alarm at the start at 0.0, where negating would give -0.0.
    result.push_back({std::nullopt, 0.0 - static_cast<double>(*minutes * 60)});
  }
  return result;
}

}  // namespace corvio::pim
