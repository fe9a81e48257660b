/*
 * Puts a wrapper in front of a calendar store that makes chosen operations fail, do nothing or
 * answer with altered data. withInjectedFaults reads the faults once and the wrapper keeps that
 * map, so its methods only look up names in it. Writes look for a fault first and throw before the
 * wrapped store is reached. Reads ask the wrapped store and alter its results on the way out,
 * except where a fault replaces the answer outright.
 */
#include "platform/linux/faulty_calendar_store.h"

#include <map>

#include "platform/linux/calendar_database.h"
#include "platform/linux/injected_faults.h"

namespace corvio::platform::calendar {
namespace {

// The fault names (see calendar_admin.h for what each does).
constexpr const char* kReadBack = "read_back";
constexpr const char* kReadBackMissing = "read_back_missing";
constexpr const char* kRemoveIgnored = "remove_ignored";
constexpr const char* kRemindersFetch = "reminders_fetch";

class FaultyCalendarStore final : public CalendarStore {
public:
  FaultyCalendarStore(std::unique_ptr<CalendarStore> store, std::map<std::string, json::Value> faults)
      : store_(std::move(store)), faults_(std::move(faults)) {}

  std::vector<Calendar> calendars(EntityType entity) override {
    auto found = store_->calendars(entity);
    for (auto& calendar : found) calendar = tampered(std::move(calendar));
    return found;
  }
  std::optional<Calendar> calendar(const std::string& identifier) override { return tampered(store_->calendar(identifier)); }
  std::optional<Calendar> defaultCalendarForNewEvents() override { return tampered(store_->defaultCalendarForNewEvents()); }
  std::optional<Calendar> defaultCalendarForNewReminders() override {
    return tampered(store_->defaultCalendarForNewReminders());
  }
  Calendar newCalendar(EntityType entity, const Source& source) override { return store_->newCalendar(entity, source); }

  std::optional<Event> event(const std::string& eventIdentifier) override { return tampered(store_->event(eventIdentifier)); }

  std::optional<CalendarItem> calendarItem(const std::string& identifier) override {
    auto item = store_->calendarItem(identifier);
    if (!item) return item;
    // The visitor runs on the concrete type, so tampered can reach fields that only this type has.
    // Wrapping the result in CalendarItem again gives each alternative the same return type, which
    // std::visit requires.
    return std::visit([&](auto& found) { return CalendarItem(tampered(std::move(found))); }, *item);
  }

  std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    // Answers without asking the wrapped store, so range queries come back empty while event() and
    // calendarItem() still look the item up.
    if (has(kReadBackMissing)) return {};
    auto found = store_->events(start, end, calendars);
    for (auto& event : found) event = tampered(std::move(event));
    return found;
  }

  std::vector<Event> occurrencesOf(const std::string& calendarItemIdentifier, const std::optional<std::string>& eventIdentifier,
                                   Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    if (has(kReadBackMissing)) return {};
    auto found = store_->occurrencesOf(calendarItemIdentifier, eventIdentifier, start, end, calendars);
    for (auto& event : found) event = tampered(std::move(event));
    return found;
  }

  void reminders(const std::optional<std::vector<Calendar>>& lists,
                 const std::function<void(std::optional<std::vector<Reminder>>)>& completion) override {
    if (has(kRemindersFetch)) {
      // nullopt, not an empty vector, keeps this case distinct from lists that hold no reminders.
      completion(std::nullopt);
      return;
    }
    // The lambda holds completion by reference, so it counts on the wrapped store calling back
    // before this method returns. A nullopt from that store is passed on as it is.
    store_->reminders(lists, [&](std::optional<std::vector<Reminder>> found) {
      if (found) {
        for (auto& reminder : *found) reminder = tampered(std::move(reminder));
      }
      completion(std::move(found));
    });
  }

  void saveEvent(Event& event, Span span) override {
    failIfFaulted("save_event");
    store_->saveEvent(event, span);
  }
  void removeEvent(const Event& event, Span span) override {
    failIfFaulted("remove_event");
    // The failure check comes first and wins when both faults are set. With remove_ignored alone
    // the call returns normally, as if it had worked, and the event stays in the wrapped store.
    if (!has(kRemoveIgnored)) store_->removeEvent(event, span);
  }
  void saveReminder(Reminder& reminder) override {
    failIfFaulted("save_reminder");
    store_->saveReminder(reminder);
  }
  void removeReminder(const Reminder& reminder) override {
    failIfFaulted("remove_reminder");
    if (!has(kRemoveIgnored)) store_->removeReminder(reminder);
  }
  void saveCalendar(Calendar& calendar) override {
    failIfFaulted("save_calendar");
    store_->saveCalendar(calendar);
  }
  void removeCalendar(const Calendar& calendar) override {
    failIfFaulted("remove_calendar");
    if (!has(kRemoveIgnored)) store_->removeCalendar(calendar);
  }

private:
  bool has(const char* name) const { return faults_.count(name) > 0; }

  // The operation name is the key and the entry describes the error: {"code": 7} under save_event
  // throws code 7 in database::kStoreDomain. A code that is absent or not an integer becomes 0.
  void failIfFaulted(const char* operation) const {
    const auto fault = faults_.find(operation);
    if (fault == faults_.end()) return;
    const auto domain = json::stringMember(fault->second, "domain");
    const json::Value* code = json::member(fault->second, "code");
    throw NativeError(domain.value_or(database::kStoreDomain), code ? json::integer(*code, INT64_MIN, INT64_MAX).value_or(0) : 0,
                      "injected fault");
  }

  template <typename Item>
  std::optional<Item> tampered(std::optional<Item> item) const {
    // Not a recursion: the unwrapped value selects the overload below. An empty optional stays
    // empty, so the fault never invents a record.
    if (item) item = tampered(std::move(*item));
    return item;
  }

  // The read-back fault: one field seen changed.
  template <typename Item>
  Item tampered(Item item) const {
    const auto change = faults_.find(kReadBack);
    if (change == faults_.end()) return item;
    // With {"field": "title", "value": "X"} the title reads "X". A field the type lacks, or a
    // value of the wrong JSON type, leaves the item unchanged.
    const auto field = json::stringMember(change->second, "field").value_or("");
    const json::Value* value = json::member(change->second, "value");
    if (value == nullptr) return item;
    if (field == "title" && value->is_string()) item.title = value->get<std::string>();
    // if constexpr drops this branch for other item types, which need not have these members to
    // compile.
    if constexpr (std::is_same_v<Item, Event>) {
      if (value->is_string() && field == "notes") item.notes = value->get<std::string>();
      if (value->is_string() && field == "location") item.location = value->get<std::string>();
      if (value->is_string() && field == "url") item.url = value->get<std::string>();
      if (value->is_boolean() && field == "all_day") item.allDay = value->get<bool>();
    }
    if constexpr (std::is_same_v<Item, Reminder>) {
      if (value->is_string() && field == "notes") item.notes = value->get<std::string>();
      if (value->is_boolean() && field == "completed") item.completed = value->get<bool>();
      // The priority is replaced only if the value is an integer from 0 to 9.
      if (auto priority = json::integer(*value, 0, 9); priority && field == "priority") item.priority = *priority;
    }
    return item;
  }

  std::unique_ptr<CalendarStore> store_;
  std::map<std::string, json::Value> faults_;
};

}  // namespace

std::unique_ptr<CalendarStore> withInjectedFaults(std::unique_ptr<CalendarStore> store, bool readBack) {
  auto faults = faults::read(faults::kCalendar);
  if (!readBack) {
    // Erased before the emptiness check, so when only read-back faults are set, the store comes
    // back unwrapped.
    faults.erase(kReadBack);
    faults.erase(kReadBackMissing);
  }
  if (faults.empty()) return store;
  return std::make_unique<FaultyCalendarStore>(std::move(store), std::move(faults));
}

}  // namespace corvio::platform::calendar
