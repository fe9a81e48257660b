#pragma once
// One item file of a vdir calendar as libical reads it: a VCALENDAR holding one event series (its
// master and RECURRENCE-ID overrides) or one task, with the mapping between its components and the
// calendar store's values.
//
// A change is applied to the components as they are in the file: only the properties of the fields
// that changed are rewritten, so everything else another program put there (other alarms,
// attendees, categories, X- properties, parameters, other overrides) stays as it was.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar_store.h"
#include "platform/linux/series.h"

struct icalcomponent_impl;

namespace corvio::platform::vdir {

enum class ItemKind { none, event, task };

// The fields of an event or reminder a save may change.
enum class Field { title, location, notes, url, times, alarms, rules, completed, priority, due, start };

std::vector<Field> changedFields(const calendar::Event& before, const calendar::Event& after);
std::vector<Field> changedFields(const calendar::Reminder& before, const calendar::Reminder& after);

// An event series read from a file: the master as the store's Event (its first occurrence), and
// what changes its occurrences.
struct EventSeries {
  calendar::Event master;
  std::vector<calendar::Instant> extraStarts;     // RDATE
  std::vector<calendar::Instant> excludedStarts;  // EXDATE
  std::vector<calendar::Event> overrides;         // detached, occurrenceDate = their RECURRENCE-ID
};

class IcalDocument {
public:
  // Parses the text of one file; nullopt when it is not exactly one readable VCALENDAR.
  static std::optional<IcalDocument> parse(std::string_view text);
  // A new document holding one fresh component of the kind with that UID.
  static IcalDocument create(ItemKind kind, const std::string& uid);
  IcalDocument(IcalDocument&&) noexcept;
  IcalDocument& operator=(IcalDocument&&) noexcept;
  ~IcalDocument();

  // event or task when the file holds one with a UID (and only one UID); none otherwise.
  ItemKind kind() const;
  std::string uid() const;
  std::string text() const;

  // Reading (clocks caches ICU zones across items).
  std::optional<EventSeries> eventSeries(calendar::series::ZoneClocks& clocks) const;
  std::optional<calendar::Reminder> reminder() const;

  // Writing. Each applies the named fields of the value onto the component and stamps it
  // (SEQUENCE, DTSTAMP, LAST-MODIFIED).
  void updateMaster(const calendar::Event& event, const std::vector<Field>& fields, calendar::series::ZoneClocks& clocks);
  // The override of the occurrence that started at occurrence (made from the master when
  // missing) takes the fields.
  void updateOccurrence(calendar::Instant occurrence, const calendar::Event& event, const std::vector<Field>& fields,
                        calendar::series::ZoneClocks& clocks);
  // The occurrence is excluded (EXDATE) and its override, if any, dropped.
  void excludeOccurrence(calendar::Instant occurrence, calendar::series::ZoneClocks& clocks);
  // The series ends before the occurrence (UNTIL); overrides from it on are dropped.
  void endSeriesBefore(calendar::Instant occurrence, calendar::series::ZoneClocks& clocks);
  void updateTask(const calendar::Reminder& reminder, const std::vector<Field>& fields);

private:
  explicit IcalDocument(icalcomponent_impl* root);
  icalcomponent_impl* root_ = nullptr;
};

// Maps a TZID to a zone the wall-clock expansion can use: an IANA name as such, a Windows name
// through ICU, and anything else from the file's own VTIMEZONE (as its offset at the given time).
std::optional<std::string> zoneForTzid(std::string_view tzid);

}  // namespace corvio::platform::vdir
