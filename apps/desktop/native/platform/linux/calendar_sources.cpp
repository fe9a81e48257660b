// openCalendarStore(): one store over every source, the local one and each vdir account. Reads
// gather from all of them; every call about one item or calendar goes to the source that owns it
// (told by its identifier), and new items go to the source of the calendar they are saved in.
#include <atomic>
#include <memory>

#include "platform/calendar_store.h"
#include "platform/linux/faulty_calendar_store.h"
#include "platform/linux/local_calendar_store.h"
#include "platform/linux/vdir/accounts.h"
#include "platform/linux/vdir/vdir_calendar_store.h"

namespace corvio::platform::calendar {
namespace {

using vdir::isVdirIdentifier;

[[noreturn]] void refuseMove() {
  throw NativeError(vdir::kErrorDomain, vdir::kUnusableFile, "an item cannot move between accounts");
}

// The calendars of one side of the split, or none when the caller asked for all.
std::optional<std::vector<Calendar>> part(const std::optional<std::vector<Calendar>>& calendars, bool vdirSide) {
  if (!calendars) return std::nullopt;
  std::vector<Calendar> chosen;
  for (const auto& calendar : *calendars) {
    if (isVdirIdentifier(calendar.identifier) == vdirSide) chosen.push_back(calendar);
  }
  return chosen;
}

template <typename T>
void append(std::vector<T>& to, std::vector<T> from) {
  if (to.empty()) {
    // Often only one source has any: its list is taken over instead of moved element by element
    // into fresh memory.
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

class AllSourcesStore final : public CalendarStore {
public:
  AllSourcesStore(std::unique_ptr<CalendarStore> local, std::unique_ptr<CalendarStore> accounts)
      : local_(std::move(local)), accounts_(std::move(accounts)) {}

  std::vector<Calendar> calendars(EntityType entity) override {
    auto result = local_->calendars(entity);
    append(result, accounts_->calendars(entity));
    return result;
  }

  std::optional<Calendar> calendar(const std::string& identifier) override { return owner(identifier).calendar(identifier); }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    if (auto chosen = accounts_->defaultCalendarForNewEvents()) return chosen;
    return local_->defaultCalendarForNewEvents();
  }

  std::optional<Calendar> defaultCalendarForNewReminders() override {
    if (auto chosen = accounts_->defaultCalendarForNewReminders()) return chosen;
    return local_->defaultCalendarForNewReminders();
  }

  Calendar newCalendar(EntityType entity, const Source& source) override {
    return (vdir::account(source.identifier) ? *accounts_ : *local_).newCalendar(entity, source);
  }

  std::optional<Event> event(const std::string& eventIdentifier) override { return owner(eventIdentifier).event(eventIdentifier); }

  std::optional<CalendarItem> calendarItem(const std::string& identifier) override { return owner(identifier).calendarItem(identifier); }

  std::vector<Event> events(Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    std::vector<Event> found;
    if (auto local = part(calendars, false); !local || !local->empty()) append(found, local_->events(start, end, local));
    if (auto other = part(calendars, true); !other || !other->empty()) append(found, accounts_->events(start, end, other));
    return found;
  }

  // Both identifiers of an item name the source it lives in, so only that one is asked.
  std::vector<Event> occurrencesOf(const std::string& calendarItemIdentifier, const std::optional<std::string>& eventIdentifier,
                                   Instant start, Instant end, const std::optional<std::vector<Calendar>>& calendars) override {
    auto chosen = part(calendars, isVdirIdentifier(calendarItemIdentifier));
    if (chosen && chosen->empty()) return {};
    return owner(calendarItemIdentifier).occurrencesOf(calendarItemIdentifier, eventIdentifier, start, end, chosen);
  }

  void reminders(const std::optional<std::vector<Calendar>>& lists,
                 const std::function<void(std::optional<std::vector<Reminder>>)>& completion) override {
    std::optional<std::vector<Reminder>> gathered;
    local_->reminders(part(lists, false), [&](std::optional<std::vector<Reminder>> found) { gathered = std::move(found); });
    if (!gathered) {
      completion(std::nullopt);  // one source that cannot answer makes the whole answer unknown
      return;
    }
    std::optional<std::vector<Reminder>> other;
    accounts_->reminders(part(lists, true), [&](std::optional<std::vector<Reminder>> found) { other = std::move(found); });
    if (!other) {
      completion(std::nullopt);
      return;
    }
    append(*gathered, std::move(*other));
    completion(std::move(gathered));
  }

  void saveEvent(Event& event, Span span) override { itemOwner(event.calendarItemIdentifier, event.calendar).saveEvent(event, span); }
  void removeEvent(const Event& event, Span span) override { owner(event.calendarItemIdentifier).removeEvent(event, span); }
  void saveReminder(Reminder& reminder) override {
    itemOwner(reminder.calendarItemIdentifier, reminder.calendar).saveReminder(reminder);
  }
  void removeReminder(const Reminder& reminder) override { owner(reminder.calendarItemIdentifier).removeReminder(reminder); }

  void saveCalendar(Calendar& calendar) override {
    if (!calendar.identifier.empty()) {
      owner(calendar.identifier).saveCalendar(calendar);
    } else {
      (vdir::account(calendar.source.identifier) ? *accounts_ : *local_).saveCalendar(calendar);
    }
  }
  void removeCalendar(const Calendar& calendar) override { owner(calendar.identifier).removeCalendar(calendar); }

private:
  CalendarStore& owner(const std::string& identifier) { return isVdirIdentifier(identifier) ? *accounts_ : *local_; }

  // A saved item stays in its own source; a new one goes where its calendar is.
  CalendarStore& itemOwner(const std::string& itemIdentifier, const Calendar& calendar) {
    CalendarStore& target = owner(calendar.identifier);
    if (!itemIdentifier.empty() && &owner(itemIdentifier) != &target) refuseMove();
    return target;
  }

  std::unique_ptr<CalendarStore> local_;
  std::unique_ptr<CalendarStore> accounts_;
};

}  // namespace

// Connections opened by this process so far: the read-back faults apply from the second on.
std::atomic<int> connectionsOpened{0};

std::unique_ptr<CalendarStore> openCalendarStore() {
  const bool readBack = ++connectionsOpened >= 2;
  // Faults wrap the whole store, so they apply to every source alike.
  return withInjectedFaults(std::make_unique<AllSourcesStore>(openLocalCalendarStore(), vdir::openVdirCalendarStore()), readBack);
}

}  // namespace corvio::platform::calendar
