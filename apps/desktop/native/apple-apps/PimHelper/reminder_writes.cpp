// "reminder_create", "reminder_update", "reminder_delete": every argument is checked and applied
// to the in-memory reminder first; only then is the one save or removal dispatched and read back.
#include <charconv>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/item_rows.h"
#include "apple-apps/PimHelper/readback.h"
#include "apple-apps/PimHelper/recurrence.h"
#include "apple-apps/PimHelper/reminder_tool.h"
#include "apple-apps/PimHelper/selected_calendar.h"
#include "apple-apps/PimHelper/verification.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {
namespace {

// The date reader accepts either a bare day of exactly this length or a longer timestamp, so the
// length alone tells the two apart.
constexpr std::size_t kDayLength = 10;  // yyyy-MM-dd

[[noreturn]] void readOnly() { protocol::reject("apple_apps_target_read_only", "This reminder is read only."); }

// The zone the components are read in: their own, or the current zone.
dates::Zone componentsZone(const std::optional<calendar::DateComponents>& components) {
  // A zone name that cannot be resolved falls through to the current zone instead of failing.
  if (components && components->timeZone) {
    if (auto own = dates::namedZone(*components->timeZone)) return *own;
  }
  return dates::currentZone();
}

// The instant broken into its Gregorian fields in zone. ICU does the calendar arithmetic; the
// numbers come back through a fixed numeric pattern ("u" is the extended year, so no era is lost).
calendar::DateComponents componentsOf(dates::Instant instant, const dates::Zone& zone, bool timed) {
  const std::string fields = dates::format(instant, "u M d H m s", zone);
  std::int64_t values[6] = {};
  const char* at = fields.data();
  const char* end = fields.data() + fields.size();
  // Each pass reads one number and steps over one space. For "2024 5 1 8 30 0" the array ends as
  // 2024, 5, 1, 8, 30, 0; after the last number at equals end, and the check keeps the pointer
  // from moving past it.
  for (std::int64_t& value : values) {
    at = std::from_chars(at, end, value).ptr;
    if (at < end) ++at;  // the space between fields
  }
  // The time fields and the zone start out empty. A day-only date keeps them so, and the missing
  // hour is how applyAlarm later recognises it.
  calendar::DateComponents components{values[0], values[1], values[2], std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (timed) {
    components.hour = values[3];
    components.minute = values[4];
    components.second = values[5];
    // Storing the zone lets componentsZone read a recurrence end date in the zone of the due date
    // itself.
    components.timeZone = zone.id();
  }
  return components;
}

// A cleared due date takes its alarms and rules with it, so neither may be asked for with it.
void clearDueDate(calendar::Reminder& reminder, const json::Value& arguments) {
  const json::Value* rule = json::member(arguments, "recurrence");
  const auto frequency = rule != nullptr && rule->is_object() ? json::stringMember(*rule, "frequency") : std::nullopt;
  // A frequency of "none" and enable_alarm=false agree with clearing, so they pass. An absent
  // enable_alarm compares unequal to true and passes as well.
  if (json::booleanMember(arguments, "enable_alarm") == true || (frequency && *frequency != "none")) {
    protocol::reject("invalid_arguments", "A cleared due date cannot have an alarm or recurrence.");
  }
  reminder.dueDateComponents.reset();
  reminder.startDateComponents.reset();
  reminder.alarms.clear();
  reminder.recurrenceRules.clear();
}

// Has three outcomes: no "due_date" leaves the reminder as it is, an empty one clears the date on
// update but is refused on create, and any other text sets a new date. It must run before
// applyAlarm and applyRecurrence, which both work from the resulting due date.
void applyDueDate(calendar::Reminder& reminder, const json::Value& arguments, bool create,
                  const std::vector<calendar::Alarm>& remembered) {
  const auto text = json::stringMember(arguments, "due_date");
  if (!text) return;
  if (text->empty()) {
    if (create) protocol::reject("invalid_date", "Omit due_date instead of supplying an empty date on create.");
    clearDueDate(reminder, arguments);
    return;
  }
  const dates::Zone current = dates::currentZone();
  const dates::Instant instant = date(*text, current, true);
  const bool timed = text->size() != kDayLength;
  reminder.dueDateComponents = componentsOf(instant, current, timed);
  if (!create) {
    // Changing the date in an update keeps the earlier alarms unless "enable_alarm" is present; a
    // boolean given there is carried out by applyAlarm, which runs next.
    if (json::member(arguments, "enable_alarm") == nullptr) reminder.alarms = remembered;
  } else if (timed) {
    // A new reminder with a time gets an alarm at its due instant by default; enable_alarm=false
    // takes it away again in applyAlarm. A day-only one starts without alarms.
    reminder.alarms = {calendar::Alarm{instant, 0}};
  } else {
    reminder.alarms.clear();
  }
}

// Without the argument, whatever applyDueDate left stands. False removes all alarms, and true
// replaces them with a single one at the due instant.
void applyAlarm(calendar::Reminder& reminder, const json::Value& arguments) {
  const auto enable = json::booleanMember(arguments, "enable_alarm");
  if (!enable) return;
  if (!*enable) {
    reminder.alarms.clear();
    return;
  }
  const auto& components = reminder.dueDateComponents;
  // The hour marks a timed date. A reminder due on a bare day, or without any due date, therefore
  // ends in the rejection below.
  const auto due = components && components->hour ? dueDate(*components) : std::nullopt;
  if (!due) protocol::reject("invalid_arguments", "A time alarm requires a timed due_date.");
  reminder.alarms = {calendar::Alarm{due->instant, 0}};
}

// A "recurrence" that is absent or not an object leaves the stored rules alone.
void applyRecurrence(calendar::Reminder& reminder, const json::Value& arguments, bool create) {
  const json::Value* object = json::member(arguments, "recurrence");
  if (object == nullptr || !object->is_object()) return;
  // Removing the rules with "none" is allowed on update but not on create, so an empty result here
  // means that an existing reminder stops repeating.
  auto rules = recurrence(*object, componentsZone(reminder.dueDateComponents), !create);
  // The due date may come from this request or from the stored reminder, since applyDueDate has
  // already run.
  if (!rules.empty() && !reminder.dueDateComponents) {
    protocol::reject("invalid_recurrence", "A recurring reminder requires a due_date.");
  }
  reminder.recurrenceRules = std::move(rules);
  // A repeating reminder starts at its due date. When the rules are removed, the start date stays
  // as it was.
  if (!reminder.recurrenceRules.empty()) reminder.startDateComponents = reminder.dueDateComponents;
}

// On create an absent (or non-string) "list_id" means the default list. On update a present
// "list_id" moves the reminder, and one that is not a string names no list at all.
void applyList(calendar::CalendarStore& store, calendar::Reminder& reminder, const json::Value& arguments, bool create) {
  const json::Value* member = json::member(arguments, "list_id");
  if (!create && member == nullptr) return;
  if (!create && !member->is_string()) rejectUnavailableCalendar(calendar::EntityType::reminder);
  reminder.calendar = selectedCalendar(store, json::stringMember(arguments, "list_id"), calendar::EntityType::reminder, true);
}

// The title is mandatory on create and optional on update, but a blank one is refused in both.
// Notes may be set to an empty string.
void applyFields(calendar::Reminder& reminder, const json::Value& arguments, bool create) {
  if (create || json::member(arguments, "title") != nullptr) reminder.title = required(arguments, "title");
  if (auto notes = json::stringMember(arguments, "notes")) reminder.notes = *notes;
  // The presence check keeps the stored priority when the argument is absent, so the fallback of 0
  // is not used here.
  if (json::member(arguments, "priority") != nullptr) reminder.priority = whole(arguments, "priority", 0, {0, 9});
  if (auto completed = json::booleanMember(arguments, "completed")) reminder.completed = *completed;
}

// The order of steps matters: the list and its write permission come first, then the plain fields,
// then the due date, and then the alarm and recurrence that depend on it. A rejection in any of
// them leaves the store unchanged, because the changes so far exist in this copy alone.
json::Value saveReminder(calendar::CalendarStore& store, calendar::Reminder reminder, const json::Value& arguments, bool create) {
  const json::Value before = create ? json::Value() : reminderRow(reminder);
  applyList(store, reminder, arguments, create);
  // An update without "list_id" skips the check in applyList, so the reminder's present list is
  // tested here.
  if (!reminder.calendar.allowsContentModifications) readOnly();
  applyFields(reminder, arguments, create);
  // Taken before applyDueDate, which may replace or clear the alarms.
  const std::vector<calendar::Alarm> remembered = reminder.alarms;
  applyDueDate(reminder, arguments, create, remembered);
  applyAlarm(reminder, arguments);
  applyRecurrence(reminder, arguments, create);
  // The expected row is built before the save, so the read-back is compared with what was asked
  // for and not with something the store changed on the way.
  const json::Value expected = reminderRow(reminder);
  protocol::markDispatched();
  store.saveReminder(reminder);
  return verifiedReminderSave(expected, reminder, unchangedKeys(before, expected));
}

// Unlike a nonempty list, a reminder is deleted without confirmation. Its identifier is copied
// first and then looked up through a newly opened store, where finding it counts as failure.
json::Value deleteReminder(calendar::CalendarStore& store, const calendar::Reminder& reminder) {
  if (!reminder.calendar.allowsContentModifications) readOnly();
  const std::string identifier = reminder.calendarItemIdentifier;
  protocol::markDispatched();
  store.removeReminder(reminder);
  if (calendar::openCalendarStore()->calendarItem(identifier)) {
    protocol::reject("apple_apps_verification_failed", "The deleted reminder is still present.");
  }
  return result({{"deleted", true}, {"reminder_id", identifier}}, true);
}

}  // namespace

// Create starts from an empty reminder, while update and delete first resolve "reminder_id", so an
// unknown identifier is refused before any argument is applied.
json::Value reminderWriteTool(calendar::CalendarStore& store, const json::Value& arguments, const std::string& tool) {
  if (tool == "reminder_create") return saveReminder(store, calendar::Reminder{}, arguments, true);
  if (tool == "reminder_update") return saveReminder(store, selectedReminder(store, arguments), arguments, false);
  if (tool == "reminder_delete") return deleteReminder(store, selectedReminder(store, arguments));
  protocol::reject("apple_apps_unsupported", "Unknown Reminders operation.");
}

}  // namespace corvio::pim
