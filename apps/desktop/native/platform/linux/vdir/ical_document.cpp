/*
 * Reads iCalendar text into events and reminders, and writes edits back into the same libical
 * tree. A document owns one VCALENDAR root, made by parsing or from scratch, and printing that
 * root gives the file text. Reading turns event times into millisecond instants with an optional
 * zone, then builds a series from the master, its extra and excluded starts and its overrides;
 * task dates stay wall-clock fields. Writing takes a list of changed fields and rewrites just the
 * properties behind them, so content the value types cannot hold stays in the tree. A completed
 * edit also raises the revision stamp of the component it changed.
 */
#include "platform/linux/vdir/ical_document.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include <libical/ical.h>

#include "platform/dates.h"
#include "platform/linux/recurrence_expansion.h"

namespace corvio::platform::vdir {
namespace {

using calendar::Alarm;
using calendar::DateComponents;
using calendar::Event;
using calendar::Instant;
using calendar::Participant;
using calendar::RecurrenceRule;
using calendar::Reminder;
using calendar::WallClock;
using calendar::series::ZoneClocks;

// In milliseconds, like every Instant here; libical counts seconds, hence the factors of 1000 at
// the borders.
constexpr Instant kDay = 86'400'000;

// Zones of the form written by some libical builds ("/freeassociation.sourceforge.net/Europe/Berlin").
std::optional<std::string> namedOrWindows(std::string_view tzid) {
  // An IANA name wins over a Windows name, and both come back as the id of the zone found.
  if (auto zone = dates::namedZone(tzid)) return zone->id();
  if (auto zone = dates::windowsZone(tzid)) return zone->id();
  return std::nullopt;
}

icalcomponent* firstItem(icalcomponent* root, icalcomponent_kind kind) { return icalcomponent_get_first_component(root, kind); }

// Takes a snapshot of the children, because libical keeps its iteration position inside the
// parent. Callers can then remove components, or walk the same parent again through masterOf,
// without upsetting their loop.
std::vector<icalcomponent*> components(icalcomponent* root, icalcomponent_kind kind) {
  std::vector<icalcomponent*> found;
  for (icalcomponent* c = icalcomponent_get_first_component(root, kind); c; c = icalcomponent_get_next_component(root, kind)) {
    found.push_back(c);
  }
  return found;
}

// A snapshot for the same reason as components(): removeProperties deletes while it walks the
// result.
std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> found;
  for (icalproperty* p = icalcomponent_get_first_property(component, kind); p; p = icalcomponent_get_next_property(component, kind)) {
    found.push_back(p);
  }
  return found;
}

// Removing a property only detaches it from the component, so it has to be freed separately. Every
// property of the kind goes, not just the first.
void removeProperties(icalcomponent* component, icalproperty_kind kind) {
  for (icalproperty* p : properties(component, kind)) {
    icalcomponent_remove_property(component, p);
    icalproperty_free(p);
  }
}

// The returned text belongs to the parameter, so it must not be used after the property is freed.
const char* tzidOf(icalproperty* property) {
  icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  return parameter ? icalparameter_get_tzid(parameter) : nullptr;
}

// Drops the zone and the date flag; the caller picks the clock that gives these digits a meaning.
WallClock wallOf(const icaltimetype& time) { return {time.year, time.month, time.day, time.hour, time.minute, time.second}; }

// A time of the file as an instant, with the zone it is kept in (none: floating or a date).
struct ReadTime {
  // Milliseconds since the epoch.
  Instant instant = 0;
  // "UTC" for times in UTC, and a fixed-offset id for zones that only the file's own VTIMEZONE
  // describes.
  std::optional<std::string> zone;
  bool date = false;
};

// Tries the forms in order: date, UTC, known zone, zone defined in the file, floating. For example
// 20240701T090000 with TZID Europe/Berlin becomes 07:00 UTC, with the zone kept as Europe/Berlin.
ReadTime readTime(icaltimetype time, const char* tzid, icalcomponent* root, ZoneClocks& clocks) {
  // A date becomes midnight on the clock without a zone, whatever TZID it carries. timeProperty
  // uses the same clock for all-day events, so the day survives a round trip.
  if (time.is_date) return {clocks.of(std::nullopt).instant(wallOf(time)), std::nullopt, true};
  if (icaltime_is_utc(time)) return {clocks.of(std::string("UTC")).instant(wallOf(time)), std::string("UTC"), false};
  if (tzid != nullptr) {
    // A zone known by name is preferred to the file's own definition of it, so the time keeps a
    // real zone with its daylight rules.
    if (auto zone = zoneForTzid(tzid)) return {clocks.of(zone).instant(wallOf(time)), zone, false};
    // A zone only the file defines: its offset at that time, from its own VTIMEZONE.
    if (icaltimezone* custom = icalcomponent_get_timezone(root, tzid)) {
      int daylight = 0;
      // The offset is in seconds and holds for this one time, so a winter and a summer time in the
      // same custom zone can end up with different fixed zones.
      const int offset = icaltimezone_get_utc_offset(custom, &time, &daylight);
      if (auto fixed = dates::fixedZone(offset)) return {clocks.of(fixed->id()).instant(wallOf(time)), fixed->id(), false};
    }
  }
  // Reached by times without a TZID and by those whose TZID could not be resolved; both count as
  // floating.
  return {clocks.of(std::nullopt).instant(wallOf(time)), std::nullopt, false};
}

// Looks at the first property of the kind only. A missing, null or invalid time gives nullopt,
// which lets readEventFields fall back from DTEND to DURATION and then to a default.
std::optional<ReadTime> readProperty(icalcomponent* component, icalproperty_kind kind, icalcomponent* root, ZoneClocks& clocks) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  icalvalue* value = icalproperty_get_value(property);
  if (value == nullptr) return std::nullopt;
  const icaltimetype time = icalvalue_get_datetime(value);
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  return readTime(time, tzidOf(property), root, clocks);
}

std::optional<std::string> textOf(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  const char* value = icalvalue_as_ical_string(icalproperty_get_value(property));
  if (value == nullptr) return std::nullopt;
  // icalvalue_as_ical_string escapes; the typed getters do not.
  if (kind == ICAL_SUMMARY_PROPERTY) return icalproperty_get_summary(property);
  if (kind == ICAL_LOCATION_PROPERTY) return icalproperty_get_location(property);
  if (kind == ICAL_DESCRIPTION_PROPERTY) return icalproperty_get_description(property);
  if (kind == ICAL_URL_PROPERTY) return icalproperty_get_url(property);
  // Any other kind returns the escaped text. It sits in a temporary libical buffer, so it is
  // copied into the result here.
  return value;
}

// A missing PARTSTAT counts as NEEDS-ACTION, the standard's default, and gives 1. Values without a
// number in this table give 0.
std::int64_t participationStatus(icalproperty* property) {
  icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER);
  if (parameter == nullptr) return 1;
  switch (icalparameter_get_partstat(parameter)) {
    case ICAL_PARTSTAT_NEEDSACTION: return 1;
    case ICAL_PARTSTAT_ACCEPTED: return 2;
    case ICAL_PARTSTAT_DECLINED: return 3;
    case ICAL_PARTSTAT_TENTATIVE: return 4;
    case ICAL_PARTSTAT_DELEGATED: return 5;
    case ICAL_PARTSTAT_COMPLETED: return 6;
    case ICAL_PARTSTAT_INPROCESS: return 7;
    default: return 0;
  }
}

// The address is kept as it stands in the file, including a scheme such as mailto:. A missing name
// or address becomes an empty string.
Participant participant(icalproperty* property, const char* address) {
  Participant result;
  icalparameter* name = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER);
  result.name = name && icalparameter_get_cn(name) ? icalparameter_get_cn(name) : "";
  result.url = address ? address : "";
  result.participationStatus = participationStatus(property);
  return result;
}

// An alarm is either an absolute instant in milliseconds or an offset in seconds from the start,
// negative for before. Alarms without a TRIGGER are left out of the result.
std::vector<Alarm> alarmsOf(icalcomponent* component, Instant duration) {
  std::vector<Alarm> alarms;
  for (icalcomponent* alarm : components(component, ICAL_VALARM_COMPONENT)) {
    icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (trigger == nullptr) continue;
    const icaltriggertype value = icalproperty_get_trigger(trigger);
    // libical fills one half of the trigger: a time that is not null means an absolute trigger,
    // otherwise the duration counts.
    if (!icaltime_is_null_time(value.time)) {
      alarms.push_back({static_cast<Instant>(icaltime_as_timet_with_zone(value.time, icaltimezone_get_utc_timezone())) * 1000, 0});
      continue;
    }
    double offset = icaldurationtype_as_int(value.duration);
    icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
    // Offsets from the end are rebased onto the start. Ten minutes before the end of a one-hour
    // event is -600 + 3600 = 3000 seconds after its start.
    if (related && icalparameter_get_related(related) == ICAL_RELATED_END) offset += static_cast<double>(duration) / 1000.0;
    alarms.push_back({std::nullopt, offset});
  }
  return alarms;
}

// libical's BY arrays have a fixed size and end early with a marker value, so the copy stops at
// whichever comes first.
std::vector<std::int64_t> shorts(const short* values, int size) {
  std::vector<std::int64_t> result;
  for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) result.push_back(values[i]);
  return result;
}

// The tzid is that of DTSTART and matters only for an UNTIL that is neither a date nor in UTC.
// Returns nullopt for a frequency the rule type cannot express.
std::optional<RecurrenceRule> ruleOf(const icalrecurrencetype& recurrence, icalcomponent* root, const char* tzid,
                                     ZoneClocks& clocks) {
  RecurrenceRule rule;
  switch (recurrence.freq) {
    case ICAL_DAILY_RECURRENCE: rule.frequency = calendar::Frequency::daily; break;
    case ICAL_WEEKLY_RECURRENCE: rule.frequency = calendar::Frequency::weekly; break;
    case ICAL_MONTHLY_RECURRENCE: rule.frequency = calendar::Frequency::monthly; break;
    case ICAL_YEARLY_RECURRENCE: rule.frequency = calendar::Frequency::yearly; break;
    default: return std::nullopt;  // sub-daily rules: the store has no way to say them
  }
  // An interval of zero or less would never advance, so it is raised to 1.
  rule.interval = std::max<std::int64_t>(1, recurrence.interval);
  for (int i = 0; i < ICAL_BY_DAY_SIZE && recurrence.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    // libical packs weekday and position into one number. With Sunday as 1, 2MO unpacks to day 2
    // at position 2, -1FR to day 6 at position -1, and a plain MO to position 0, meaning every
    // Monday.
    rule.daysOfTheWeek.push_back({static_cast<std::int64_t>(icalrecurrencetype_day_day_of_week(recurrence.by_day[i])),
                                  icalrecurrencetype_day_position(recurrence.by_day[i])});
  }
  rule.daysOfTheMonth = shorts(recurrence.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  rule.monthsOfTheYear = shorts(recurrence.by_month, ICAL_BY_MONTH_SIZE);
  rule.weeksOfTheYear = shorts(recurrence.by_week_no, ICAL_BY_WEEKNO_SIZE);
  rule.daysOfTheYear = shorts(recurrence.by_year_day, ICAL_BY_YEARDAY_SIZE);
  rule.setPositions = shorts(recurrence.by_set_pos, ICAL_BY_SETPOS_SIZE);
  // COUNT takes precedence over UNTIL. The end holds one of the two: a zero count goes with a
  // date, and no date goes with a count.
  if (recurrence.count > 0) {
    rule.end = calendar::RecurrenceEnd{std::nullopt, recurrence.count};
  } else if (!icaltime_is_null_time(recurrence.until)) {
    ReadTime until = readTime(recurrence.until, recurrence.until.is_date || icaltime_is_utc(recurrence.until) ? nullptr : tzid, root, clocks);
    // A date UNTIL includes that whole day.
    rule.end = calendar::RecurrenceEnd{until.date ? until.instant + kDay - 1000 : until.instant, 0};
  }
  return rule;
}

// The fields every component of an event carries (master and overrides alike).
void readEventFields(icalcomponent* component, icalcomponent* root, ZoneClocks& clocks, Event& event) {
  // The texts are assigned even when absent, so an override that starts as a copy of the master
  // does not keep a title or location its own component lacks.
  event.title = textOf(component, ICAL_SUMMARY_PROPERTY);
  event.location = textOf(component, ICAL_LOCATION_PROPERTY);
  event.notes = textOf(component, ICAL_DESCRIPTION_PROPERTY);
  event.url = textOf(component, ICAL_URL_PROPERTY);
  const auto start = readProperty(component, ICAL_DTSTART_PROPERTY, root, clocks);
  // Without a readable DTSTART the event keeps the start, zone and all-day flag it came in with.
  if (start) {
    event.start = start->instant;
    event.allDay = start->date;
    event.timeZone = start->zone;
  }
  if (const auto end = readProperty(component, ICAL_DTEND_PROPERTY, root, clocks)) {
    // An end before the start is pulled up to the start, so the length is never negative.
    event.end = std::max(end->instant, event.start);
  } else if (icalproperty* duration = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY)) {
    // DURATION is used only when DTEND gave nothing. PT1H30M is 5400 seconds, so the end lies
    // 5,400,000 ms after the start; a negative duration counts as zero.
    event.end = event.start + std::max(0, icaldurationtype_as_int(icalproperty_get_duration(duration))) * Instant{1000};
  } else {
    // With neither property, the standard lets a date last one day and a date-time end at the
    // moment it starts.
    event.end = event.start + (event.allDay ? kDay : 0);
  }
  // Has to follow the start and end, since alarms tied to the end need the event's length.
  event.alarms = alarmsOf(component, event.end - event.start);
  // The event may be a copy of the master, whose attendees would otherwise be joined to the
  // override's own.
  event.attendees.clear();
  for (icalproperty* attendee : properties(component, ICAL_ATTENDEE_PROPERTY)) {
    event.attendees.push_back(participant(attendee, icalproperty_get_attendee(attendee)));
  }
  if (icalproperty* organizer = icalcomponent_get_first_property(component, ICAL_ORGANIZER_PROPERTY)) {
    event.organizer = participant(organizer, icalproperty_get_organizer(organizer));
  } else {
    event.organizer.reset();
  }
}

bool isOverride(icalcomponent* component) {
  return icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// The first component without a RECURRENCE-ID, in file order. A file that holds only overrides has
// no master and gives null.
icalcomponent* masterOf(icalcomponent* root, icalcomponent_kind kind) {
  for (icalcomponent* c : components(root, kind)) {
    if (!isOverride(c)) return c;
  }
  return nullptr;
}

// Keeps the fields as written instead of converting to an instant, so a date without a time stays
// one: its hour, minute and second remain empty.
std::optional<DateComponents> dateComponents(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  const icaltimetype time = icalvalue_get_datetime(icalproperty_get_value(property));
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  DateComponents result{time.year, time.month, time.day, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (!time.is_date) {
    result.hour = time.hour;
    result.minute = time.minute;
    result.second = time.second;
    if (icaltime_is_utc(time)) {
      result.timeZone = "UTC";
    } else if (const char* tzid = tzidOf(property)) {
      // A TZID that cannot be resolved leaves the zone empty, which makes the time floating.
      result.timeZone = zoneForTzid(tzid);
    }
  }
  return result;
}

// ----- writing -----

icaltimetype utcNow() {
  return icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
}

// A VTIMEZONE for the zone in the document, from libical's zone data, under the IANA name.
void ensureTimezone(icalcomponent* root, const std::string& zone) {
  // UTC needs no definition, and one already in the document under this name is kept, so repeated
  // writes add at most one per zone.
  if (zone == "UTC" || icalcomponent_get_timezone(root, zone.c_str()) != nullptr) return;
  icaltimezone* builtin = icaltimezone_get_builtin_timezone(zone.c_str());
  if (builtin == nullptr) return;
  icalcomponent* definition = icaltimezone_get_component(builtin);
  if (definition == nullptr) return;
  // The definition belongs to libical's shared zone table, so the document gets its own copy. Its
  // TZID can be a prefixed name and is replaced to match the TZID parameter that the time
  // properties carry.
  icalcomponent* copy = icalcomponent_new_clone(definition);
  removeProperties(copy, ICAL_TZID_PROPERTY);
  icalcomponent_add_property(copy, icalproperty_new_tzid(zone.c_str()));
  icalcomponent_add_component(root, copy);
}

// A date-time property of the instant as the event keeps time: a date for all-day events, UTC,
// a TZID wall clock, or floating.
icalproperty* timeProperty(icalproperty_kind kind, Instant instant, bool allDay, const std::optional<std::string>& zone,
                           icalcomponent* root, ZoneClocks& clocks) {
  icaltimetype time = icaltime_null_time();
  // All-day events ignore the zone, matching how readTime reads dates; converting through a zone
  // could shift the day.
  const WallClock wall = clocks.of(allDay ? std::nullopt : zone).wallClock(instant);
  time.year = static_cast<int>(wall.year);
  time.month = static_cast<int>(wall.month);
  time.day = static_cast<int>(wall.day);
  if (allDay) {
    time.is_date = 1;
  } else {
    time.hour = static_cast<int>(wall.hour);
    time.minute = static_cast<int>(wall.minute);
    time.second = static_cast<int>(wall.second);
    // A UTC time carries its zone in the value itself, which is what makes libical print the
    // trailing Z.
    if (zone == "UTC") time.zone = icaltimezone_get_utc_timezone();
  }
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, time.is_date ? icalvalue_new_date(time) : icalvalue_new_datetime(time));
  // Other zones are named by a parameter next to the plain wall clock. 1,719,817,200,000 ms in
  // Europe/Berlin is written as 20240701T090000 with TZID=Europe/Berlin, and the root gets the
  // matching VTIMEZONE.
  if (!allDay && zone && *zone != "UTC") {
    icalproperty_add_parameter(property, icalparameter_new_tzid(zone->c_str()));
    ensureTimezone(root, *zone);
  }
  return property;
}

// An absent value and an empty one mean the same: every property of the kind is removed.
void setText(icalcomponent* component, icalproperty_kind kind, const std::optional<std::string>& value) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (!value || value->empty()) {
    removeProperties(component, kind);
    return;
  }
  // The value changes in place, so parameters (LANGUAGE, ALTREP) stay with it.
  if (property == nullptr) {
    property = icalproperty_new(kind);
    icalcomponent_add_property(component, property);
  }
  // A URL needs a URI value, because a text value would have its commas and semicolons escaped.
  icalproperty_set_value(property, kind == ICAL_URL_PROPERTY ? icalvalue_new_uri(value->c_str()) : icalvalue_new_text(value->c_str()));
}

// Builds a detached VALARM for the caller to attach. The standard requires a DISPLAY alarm to have
// a description, so a fixed word stands in when there is no title.
icalcomponent* newAlarm(const Alarm& alarm, const std::optional<std::string>& title) {
  icalcomponent* component = icalcomponent_new(ICAL_VALARM_COMPONENT);
  icalcomponent_add_property(component, icalproperty_new_action(ICAL_ACTION_DISPLAY));
  icalcomponent_add_property(component, icalproperty_new_description(title && !title->empty() ? title->c_str() : "Reminder"));
  icaltriggertype trigger{};
  trigger.time = icaltime_null_time();
  trigger.duration = icaldurationtype_null_duration();
  if (alarm.absoluteDate) {
    // Absolute alarms are written in UTC, with milliseconds cut to whole seconds.
    trigger.time = icaltime_from_timet_with_zone(static_cast<time_t>(*alarm.absoluteDate / 1000), 0, icaltimezone_get_utc_timezone());
  } else {
    // Relative alarms count from the start, the default for TRIGGER, so no RELATED parameter is
    // needed. An offset of -900 is written as 15 minutes before.
    trigger.duration = icaldurationtype_from_int(static_cast<int>(alarm.relativeOffset));
  }
  icalproperty* property = icalproperty_new_trigger(trigger);
  // TRIGGER holds a duration by default, so a date-time has to declare its type.
  if (alarm.absoluteDate) icalproperty_add_parameter(property, icalparameter_new_value(ICAL_VALUE_DATETIME));
  icalcomponent_add_property(component, property);
  return component;
}

// Alarms the value no longer has go; ones it gained are added; the rest stay untouched.
void setAlarms(icalcomponent* component, const std::vector<Alarm>& wanted, Instant duration, const std::optional<std::string>& title) {
  // Starts as everything wanted and shrinks as alarms in the file match; what remains at the end
  // has to be added.
  std::vector<Alarm> missing = wanted;
  for (icalcomponent* alarm : components(component, ICAL_VALARM_COMPONENT)) {
    // alarmsOf reads the children of a component, so a copy of this one alarm goes into a
    // throwaway parent. Comparing the parsed form lets a kept alarm retain its own action,
    // description and other properties.
    icalcomponent* probe = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_component(probe, icalcomponent_new_clone(alarm));
    const auto read = alarmsOf(probe, duration);
    icalcomponent_free(probe);
    // An alarm without a trigger reads as nothing, matches nothing and is removed.
    auto kept = read.empty() ? missing.end() : std::find(missing.begin(), missing.end(), read.front());
    if (kept != missing.end()) {
      // Each wanted alarm can match only once, so two equal alarms in the file with one wanted
      // leave a single alarm.
      missing.erase(kept);
    } else {
      icalcomponent_remove_component(component, alarm);
      icalcomponent_free(alarm);
    }
  }
  for (const auto& alarm : missing) icalcomponent_add_component(component, newAlarm(alarm, title));
}

// Unlike alarms, rules are not matched one by one: all RRULEs go and the given ones are written
// anew. An empty list therefore ends the repetition.
void setRules(icalcomponent* component, const std::vector<RecurrenceRule>& rules, const Event& event, ZoneClocks& clocks) {
  removeProperties(component, ICAL_RRULE_PROPERTY);
  for (const auto& rule : rules) {
    // The end is taken off before the rule becomes text and is set on the libical structure below,
    // where its form can follow DTSTART.
    RecurrenceRule endless = rule;
    endless.end.reset();
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(calendar::ruleText(endless, clocks.of(event)).c_str());
    if (rule.end && rule.end->occurrenceCount > 0) {
      recurrence.count = static_cast<int>(rule.end->occurrenceCount);
    } else if (rule.end && rule.end->endDate) {
      // UNTIL in the form DTSTART has: a date, UTC for zoned starts, floating otherwise.
      const bool zoned = event.timeZone.has_value() && !event.allDay;
      // For an event in Europe/Berlin, an end at 09:00 local time in July is written as 070000Z.
      // All-day and floating events use the clock without a zone, as readTime does.
      const WallClock wall = clocks.of(zoned ? std::optional<std::string>("UTC") : std::nullopt).wallClock(*rule.end->endDate);
      icaltimetype until = icaltime_null_time();
      until.year = static_cast<int>(wall.year);
      until.month = static_cast<int>(wall.month);
      until.day = static_cast<int>(wall.day);
      until.is_date = event.allDay ? 1 : 0;
      if (!event.allDay) {
        until.hour = static_cast<int>(wall.hour);
        until.minute = static_cast<int>(wall.minute);
        until.second = static_cast<int>(wall.second);
        if (zoned) until.zone = icaltimezone_get_utc_timezone();
      }
      recurrence.until = until;
    }
    icalcomponent_add_property(component, icalproperty_new_rrule(recurrence));
  }
}

// DURATION goes too, because the standard forbids it beside DTEND and the end is always written as
// DTEND.
void setTimes(icalcomponent* component, const Event& event, icalcomponent* root, ZoneClocks& clocks) {
  removeProperties(component, ICAL_DTSTART_PROPERTY);
  removeProperties(component, ICAL_DTEND_PROPERTY);
  removeProperties(component, ICAL_DURATION_PROPERTY);
  icalcomponent_add_property(component, timeProperty(ICAL_DTSTART_PROPERTY, event.start, event.allDay, event.timeZone, root, clocks));
  Instant end = std::max(event.end, event.start);
  // DTEND is exclusive, so an all-day event on 10 March whose end equals its start is written with
  // an end of 11 March.
  if (event.allDay && end == event.start) end += kDay;
  icalcomponent_add_property(component, timeProperty(ICAL_DTEND_PROPERTY, end, event.allDay, event.timeZone, root, clocks));
}

// The higher SEQUENCE and the new times tell other calendar programs that this revision is newer.
// libical reports 0 for a missing SEQUENCE, so the first edit of such a component writes 1.
void stamp(icalcomponent* component) {
  const icaltimetype now = utcNow();
  icalcomponent_set_sequence(component, icalcomponent_get_sequence(component) + 1);
  icalcomponent_set_dtstamp(component, now);
  removeProperties(component, ICAL_LASTMODIFIED_PROPERTY);
  icalcomponent_add_property(component, icalproperty_new_lastmodified(now));
}

// Writes the listed fields only and then stamps the component, even when the list is empty. The
// component may still be detached; the root is needed because a zoned time can add a VTIMEZONE
// there.
void applyEventFields(icalcomponent* component, const Event& event, const std::vector<Field>& fields, icalcomponent* root,
                      ZoneClocks& clocks) {
  for (const Field field : fields) {
    switch (field) {
      case Field::title: setText(component, ICAL_SUMMARY_PROPERTY, event.title); break;
      case Field::location: setText(component, ICAL_LOCATION_PROPERTY, event.location); break;
      case Field::notes: setText(component, ICAL_DESCRIPTION_PROPERTY, event.notes); break;
      case Field::url: setText(component, ICAL_URL_PROPERTY, event.url); break;
      case Field::times: setTimes(component, event, root, clocks); break;
      case Field::alarms: setAlarms(component, event.alarms, event.end - event.start, event.title); break;
      case Field::rules: setRules(component, event.recurrenceRules, event, clocks); break;
      // The remaining fields belong to tasks and have no effect on an event.
      default: break;
    }
  }
  stamp(component);
}

// Compares instants, not text, so a RECURRENCE-ID of 07:00 UTC matches an occurrence at 09:00 in
// Berlin in summer.
bool sameOccurrence(icalcomponent* component, Instant occurrence, icalcomponent* root, ZoneClocks& clocks) {
  const auto recurrence = readProperty(component, ICAL_RECURRENCEID_PROPERTY, root, clocks);
  return recurrence && recurrence->instant == occurrence;
}

// The test receives the start the occurrence had in the series, not the one it may have been moved
// to. The master has no RECURRENCE-ID and so is never dropped.
void dropOverrides(icalcomponent* root, const std::function<bool(Instant)>& which, ZoneClocks& clocks) {
  for (icalcomponent* c : components(root, ICAL_VEVENT_COMPONENT)) {
    const auto recurrence = readProperty(c, ICAL_RECURRENCEID_PROPERTY, root, clocks);
    if (recurrence && which(recurrence->instant)) {
      icalcomponent_remove_component(root, c);
      icalcomponent_free(c);
    }
  }
}

// Writes the fields as they are, with no conversion through a clock. Without an hour the result is
// a date; with one, a missing minute or second counts as zero, so hour 17 alone becomes 17:00:00.
icalproperty* dueProperty(icalproperty_kind kind, const DateComponents& due, icalcomponent* root) {
  icaltimetype time = icaltime_null_time();
  time.year = static_cast<int>(due.year);
  time.month = static_cast<int>(due.month);
  time.day = static_cast<int>(due.day);
  time.is_date = due.hour ? 0 : 1;
  if (due.hour) {
    time.hour = static_cast<int>(*due.hour);
    time.minute = static_cast<int>(due.minute.value_or(0));
    time.second = static_cast<int>(due.second.value_or(0));
    if (due.timeZone == "UTC") time.zone = icaltimezone_get_utc_timezone();
  }
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, time.is_date ? icalvalue_new_date(time) : icalvalue_new_datetime(time));
  if (due.hour && due.timeZone && *due.timeZone != "UTC") {
    icalproperty_add_parameter(property, icalparameter_new_tzid(due.timeZone->c_str()));
    ensureTimezone(root, *due.timeZone);
  }
  return property;
}

// An absent value leaves the task without the property.
void setDate(icalcomponent* component, icalproperty_kind kind, const std::optional<DateComponents>& value, icalcomponent* root) {
  removeProperties(component, kind);
  if (value) icalcomponent_add_property(component, dueProperty(kind, *value, root));
}

// STATUS, COMPLETED and PERCENT-COMPLETE change together. reminder() takes a COMPLETED time alone
// as done, so one left behind would make a reopened task read as finished.
void setCompleted(icalcomponent* component, const Reminder& reminder) {
  removeProperties(component, ICAL_STATUS_PROPERTY);
  removeProperties(component, ICAL_COMPLETED_PROPERTY);
  removeProperties(component, ICAL_PERCENTCOMPLETE_PROPERTY);
  icalcomponent_add_property(component, icalproperty_new_status(reminder.completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
  if (!reminder.completed) return;
  const Instant when = reminder.completionDate.value_or(0);
  icalcomponent_add_property(
      component, icalproperty_new_completed(icaltime_from_timet_with_zone(static_cast<time_t>(when / 1000), 0, icaltimezone_get_utc_timezone())));
  icalcomponent_add_property(component, icalproperty_new_percentcomplete(100));
}

}  // namespace

std::optional<std::string> zoneForTzid(std::string_view tzid) {
  // The whole name comes first, since ordinary names such as Europe/Berlin contain a slash
  // themselves.
  if (auto zone = namedOrWindows(tzid)) return zone;
  // Prefixed names ("/example.org/Europe/Berlin"): the longest tail that is a known zone.
  for (std::size_t slash = tzid.find('/'); slash != std::string_view::npos; slash = tzid.find('/', slash + 1)) {
    // For "/example.org/Europe/Berlin" the slash at 0 leaves "example.org/Europe/Berlin", which is
    // no zone; the slash at 12 leaves "Europe/Berlin", which is found before "Berlin" alone is
    // tried.
    if (auto zone = dates::namedZone(tzid.substr(slash + 1))) return zone->id();
  }
  return std::nullopt;
}

// The result is meant for updateMaster and updateOccurrence, which leave unlisted properties
// alone. Attendees and organizer are not compared, as applyEventFields has no way to write them.
std::vector<Field> changedFields(const Event& before, const Event& after) {
  std::vector<Field> fields;
  if (before.title != after.title) fields.push_back(Field::title);
  if (before.location != after.location) fields.push_back(Field::location);
  if (before.notes != after.notes) fields.push_back(Field::notes);
  if (before.url != after.url) fields.push_back(Field::url);
  // Start, end, all-day flag and zone form one field because setTimes rewrites DTSTART and DTEND
  // together, in the same form.
  if (before.start != after.start || before.end != after.end || before.allDay != after.allDay || before.timeZone != after.timeZone) {
    fields.push_back(Field::times);
  }
  if (before.alarms != after.alarms) fields.push_back(Field::alarms);
  if (before.recurrenceRules != after.recurrenceRules) fields.push_back(Field::rules);
  return fields;
}

// The task counterpart, for updateTask: due and start are separate fields here, since each has its
// own property and either may be absent.
std::vector<Field> changedFields(const Reminder& before, const Reminder& after) {
  std::vector<Field> fields;
  if (before.title != after.title) fields.push_back(Field::title);
  if (before.notes != after.notes) fields.push_back(Field::notes);
  if (before.completed != after.completed) fields.push_back(Field::completed);
  if (before.priority != after.priority) fields.push_back(Field::priority);
  if (before.dueDateComponents != after.dueDateComponents) fields.push_back(Field::due);
  if (before.startDateComponents != after.startDateComponents) fields.push_back(Field::start);
  if (before.alarms != after.alarms) fields.push_back(Field::alarms);
  if (before.recurrenceRules != after.recurrenceRules) fields.push_back(Field::rules);
  return fields;
}

// Takes ownership of the tree; the destructor frees it.
IcalDocument::IcalDocument(icalcomponent* root) : root_(root) {}
// The source is left without a tree, which its destructor allows for. It must not be used again
// until another document is assigned to it.
IcalDocument::IcalDocument(IcalDocument&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}
IcalDocument& IcalDocument::operator=(IcalDocument&& other) noexcept {
  // The swap hands the old tree to the source, which frees it when it is destroyed.
  std::swap(root_, other.root_);
  return *this;
}
IcalDocument::~IcalDocument() {
  if (root_) icalcomponent_free(root_);
}

std::optional<IcalDocument> IcalDocument::parse(std::string_view text) {
  // The parser stops at the first NUL, so the text after it would vanish from the tree and be lost
  // on the next write. Such input is refused.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A string_view need not end in a NUL, which the C parser requires.
  const std::string terminated(text);
  icalcomponent* root = icalparser_parse_string(terminated.c_str());
  if (root == nullptr) return std::nullopt;
  // Several top-level components come back from libical under a root of another kind, so those
  // files are refused as well; the tree must be freed on this path.
  if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
    icalcomponent_free(root);
    return std::nullopt;
  }
  return IcalDocument(root);
}

// The new item has no DTSTART, so eventSeries returns nothing until updateMaster has written the
// times.
IcalDocument IcalDocument::create(ItemKind kind, const std::string& uid) {
  icalcomponent* root = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  icalcomponent_add_property(root, icalproperty_new_version("2.0"));
  icalcomponent_add_property(root, icalproperty_new_prodid("-//Corvio//Corvio Calendar//EN"));
  icalcomponent* item = icalcomponent_new(kind == ItemKind::task ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
  icalcomponent_set_uid(item, uid.c_str());
  const icaltimetype now = utcNow();
  icalcomponent_add_property(item, icalproperty_new_created(now));
  icalcomponent_set_dtstamp(item, now);
  icalcomponent_set_sequence(item, -1);  // the first stamp makes it 0
  icalcomponent_add_component(root, item);
  return IcalDocument(root);
}

// Accepts a file only if all its components of the kind share one non-empty UID and one of them is
// a master. Events are looked at first, so a file with both a VEVENT and a VTODO is judged by its
// events alone.
ItemKind IcalDocument::kind() const {
  const icalcomponent_kind kinds[] = {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT};
  for (const auto kind : kinds) {
    const auto found = components(root_, kind);
    if (found.empty()) continue;
    const char* uid = icalcomponent_get_uid(found.front());
    if (uid == nullptr || *uid == '\0' || masterOf(root_, kind) == nullptr) return ItemKind::none;
    for (icalcomponent* c : found) {
      const char* other = icalcomponent_get_uid(c);
      if (other == nullptr || std::strcmp(other, uid) != 0) return ItemKind::none;
    }
    return kind == ICAL_VEVENT_COMPONENT ? ItemKind::event : ItemKind::task;
  }
  return ItemKind::none;
}

// Takes the UID of the first event, or of the first task if there are no events, without the
// consistency checks that kind() makes. Empty when there is none.
std::string IcalDocument::uid() const {
  for (const auto kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    if (icalcomponent* item = firstItem(root_, kind)) {
      const char* uid = icalcomponent_get_uid(item);
      return uid ? uid : "";
    }
  }
  return "";
}

std::string IcalDocument::text() const {
  // This variant returns a buffer the caller owns, so the text is copied out before the buffer is
  // freed.
  char* text = icalcomponent_as_ical_string_r(root_);
  std::string result = text ? text : "";
  icalmemory_free_buffer(text);
  return result;
}

std::optional<EventSeries> IcalDocument::eventSeries(ZoneClocks& clocks) const {
  icalcomponent* master = masterOf(root_, ICAL_VEVENT_COMPONENT);
  if (master == nullptr || icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY) == nullptr) return std::nullopt;
  EventSeries series;
  Event& event = series.master;
  readEventFields(master, root_, clocks, event);
  event.externalIdentifier = uid();
  icalproperty* dtstart = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
  for (icalproperty* rrule : properties(master, ICAL_RRULE_PROPERTY)) {
    // A local UNTIL is read in the zone of DTSTART, hence its TZID. Rules that ruleOf cannot
    // express are left out of the series but stay in the document.
    if (auto rule = ruleOf(icalproperty_get_rrule(rrule), root_, tzidOf(dtstart), clocks)) event.recurrenceRules.push_back(*rule);
  }
  if (event.recurrenceRules.size() > 1) event.recurrenceRules.resize(1);  // the store expands one rule per series
  event.occurrenceDate = event.start;
  for (icalproperty* rdate : properties(master, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
    // An RDATE can be a period instead of a time; then its start is used and its length is not.
    const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    if (!icaltime_is_null_time(time)) series.extraStarts.push_back(readTime(time, tzidOf(rdate), root_, clocks).instant);
  }
  for (icalproperty* exdate : properties(master, ICAL_EXDATE_PROPERTY)) {
    const icaltimetype time = icalproperty_get_exdate(exdate);
    if (!icaltime_is_null_time(time)) series.excludedStarts.push_back(readTime(time, tzidOf(exdate), root_, clocks).instant);
  }
  // Runs after the master is complete, because each override begins as a copy of it.
  for (icalcomponent* c : components(root_, ICAL_VEVENT_COMPONENT)) {
    if (c == master) continue;
    const auto recurrence = readProperty(c, ICAL_RECURRENCEID_PROPERTY, root_, clocks);
    if (!recurrence) continue;
    // The copy supplies what readEventFields does not set, such as the identifier and the rules.
    Event occurrence = event;
    readEventFields(c, root_, clocks, occurrence);
    occurrence.detached = true;
    // The slot in the series, not the current time: an occurrence moved from 09:00 to 11:00 has
    // 09:00 here and 11:00 as its start. updateOccurrence finds the override again by this value.
    occurrence.occurrenceDate = recurrence->instant;
    series.overrides.push_back(std::move(occurrence));
  }
  return series;
}

std::optional<Reminder> IcalDocument::reminder() const {
  icalcomponent* task = masterOf(root_, ICAL_VTODO_COMPONENT);
  if (task == nullptr) return std::nullopt;
  Reminder reminder;
  reminder.title = textOf(task, ICAL_SUMMARY_PROPERTY);
  reminder.notes = textOf(task, ICAL_DESCRIPTION_PROPERTY);
  icalproperty* status = icalcomponent_get_first_property(task, ICAL_STATUS_PROPERTY);
  icalproperty* completed = icalcomponent_get_first_property(task, ICAL_COMPLETED_PROPERTY);
  // Programs differ in which of the two they write, so either one marks the task as done.
  reminder.completed = (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) || completed != nullptr;
  if (completed) {
    const icaltimetype when = icalproperty_get_completed(completed);
    if (!icaltime_is_null_time(when)) {
      reminder.completionDate = static_cast<Instant>(icaltime_as_timet_with_zone(when, icaltimezone_get_utc_timezone())) * 1000;
    }
  }
  if (icalproperty* priority = icalcomponent_get_first_property(task, ICAL_PRIORITY_PROPERTY)) {
    // The standard's range is 0 to 9, where 0 means no priority; values outside it are pulled to
    // the nearest end.
    reminder.priority = std::clamp(icalproperty_get_priority(priority), 0, 9);
  }
  reminder.dueDateComponents = dateComponents(task, ICAL_DUE_PROPERTY);
  reminder.startDateComponents = dateComponents(task, ICAL_DTSTART_PROPERTY);
  // A length of 0 leaves offsets from the end as written. updateTask passes the same 0, so
  // unchanged alarms still match there.
  reminder.alarms = alarmsOf(task, 0);
  ZoneClocks clocks;
  for (icalproperty* rrule : properties(task, ICAL_RRULE_PROPERTY)) {
    // All expressible rules are kept, not just one as for events. Without a TZID, a local UNTIL is
    // read as floating time.
    if (auto rule = ruleOf(icalproperty_get_rrule(rrule), root_, nullptr, clocks)) reminder.recurrenceRules.push_back(*rule);
  }
  return reminder;
}

// Overrides are separate components and keep their own values.
void IcalDocument::updateMaster(const Event& event, const std::vector<Field>& fields, ZoneClocks& clocks) {
  icalcomponent* master = masterOf(root_, ICAL_VEVENT_COMPONENT);
  if (master == nullptr) return;
  applyEventFields(master, event, fields, root_, clocks);
}

void IcalDocument::updateOccurrence(Instant occurrence, const Event& event, const std::vector<Field>& fields, ZoneClocks& clocks) {
  icalcomponent* master = masterOf(root_, ICAL_VEVENT_COMPONENT);
  if (master == nullptr) return;
  for (icalcomponent* c : components(root_, ICAL_VEVENT_COMPONENT)) {
    // An override that already exists is edited in place, so only the listed fields change and its
    // other differences from the master remain.
    if (c != master && sameOccurrence(c, occurrence, root_, clocks)) {
      applyEventFields(c, event, fields, root_, clocks);
      return;
    }
  }
  // A new override: the master's properties, minus what makes a series, at the occurrence.
  icalcomponent* override = icalcomponent_new_clone(master);
  // Left in, the rule and date lists would make the override a series of its own. SEQUENCE is set
  // afresh below.
  for (const auto kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_SEQUENCE_PROPERTY}) {
    removeProperties(override, kind);
  }
  const auto masterStart = readProperty(master, ICAL_DTSTART_PROPERTY, root_, clocks);
  // RECURRENCE-ID takes the form of the master's DTSTART, as the standard asks, and names the
  // original slot even when the event is being moved.
  icalproperty* recurrence = timeProperty(ICAL_RECURRENCEID_PROPERTY, occurrence, masterStart && masterStart->date,
                                          masterStart ? masterStart->zone : std::nullopt, root_, clocks);
  icalcomponent_add_property(override, recurrence);
  // The override continues the master's count: with the master at 3, the stamp in applyEventFields
  // makes it 4.
  icalcomponent_set_sequence(override, icalcomponent_get_sequence(master));
  // The times are written even when the caller did not list them, because the clone still has the
  // master's DTSTART and would sit on the first day of the series.
  std::vector<Field> all = {Field::times};
  all.insert(all.end(), fields.begin(), fields.end());
  applyEventFields(override, event, all, root_, clocks);
  icalcomponent_add_component(root_, override);
}

void IcalDocument::excludeOccurrence(Instant occurrence, ZoneClocks& clocks) {
  icalcomponent* master = masterOf(root_, ICAL_VEVENT_COMPONENT);
  if (master == nullptr) return;
  // eventSeries returns overrides without checking them against the excluded starts, so an
  // override of this occurrence has to go as well.
  dropOverrides(root_, [&](Instant start) { return start == occurrence; }, clocks);
  const auto start = readProperty(master, ICAL_DTSTART_PROPERTY, root_, clocks);
  // Written in the same form as DTSTART so that programs matching the two by value find the
  // occurrence. It joins any EXDATEs already present.
  icalproperty* exdate = timeProperty(ICAL_EXDATE_PROPERTY, occurrence, start && start->date, start ? start->zone : std::nullopt, root_, clocks);
  icalcomponent_add_property(master, exdate);
  stamp(master);
}

void IcalDocument::endSeriesBefore(Instant occurrence, ZoneClocks& clocks) {
  icalcomponent* master = masterOf(root_, ICAL_VEVENT_COMPONENT);
  if (master == nullptr) return;
  auto series = eventSeries(clocks);
  // A master without a usable rule has nothing to end, so the document stays unchanged and
  // unstamped.
  if (!series || series->master.recurrenceRules.empty()) return;
  Event event = series->master;
  // UNTIL is inclusive, so the end lies one second before the occurrence: 09:00:00 gives 08:59:59.
  // For an all-day occurrence on 10 March it falls on the 9th and is written as that date. A
  // former COUNT is replaced.
  event.recurrenceRules.front().end = calendar::RecurrenceEnd{occurrence - 1000, 0};
  // Overrides are chosen by their original slot, so one moved to an earlier day still goes when
  // its slot lies at or after the cut.
  dropOverrides(root_, [&](Instant start) { return start >= occurrence; }, clocks);
  applyEventFields(master, event, {Field::rules}, root_, clocks);
}

void IcalDocument::updateTask(const Reminder& reminder, const std::vector<Field>& fields) {
  icalcomponent* task = masterOf(root_, ICAL_VTODO_COMPONENT);
  if (task == nullptr) return;
  ZoneClocks clocks;
  for (const Field field : fields) {
    switch (field) {
      case Field::title: setText(task, ICAL_SUMMARY_PROPERTY, reminder.title); break;
      case Field::notes: setText(task, ICAL_DESCRIPTION_PROPERTY, reminder.notes); break;
      case Field::completed: setCompleted(task, reminder); break;
      case Field::priority:
        removeProperties(task, ICAL_PRIORITY_PROPERTY);
        // Priority 0 means none and is expressed by leaving the property out.
        if (reminder.priority > 0) icalcomponent_add_property(task, icalproperty_new_priority(static_cast<int>(reminder.priority)));
        break;
      case Field::due: setDate(task, ICAL_DUE_PROPERTY, reminder.dueDateComponents, root_); break;
      case Field::start: setDate(task, ICAL_DTSTART_PROPERTY, reminder.startDateComponents, root_); break;
      case Field::alarms: setAlarms(task, reminder.alarms, 0, reminder.title); break;
      case Field::rules: {
        // The default event supplies no zone, so setRules writes UNTIL without a trailing Z.
        Event probe;  // a task's rules repeat in floating time
        setRules(task, reminder.recurrenceRules, probe, clocks);
        break;
      }
      // Event-only fields such as times and location are ignored for tasks.
      default: break;
    }
  }
  stamp(task);
}

}  // namespace corvio::platform::vdir
