// Reading reminders: the store's asynchronous fetch and the lookup of one reminder by identifier.
#include <atomic>
#include <future>
#include <memory>

#include "apple-apps/PimHelper/arguments.h"
#include "apple-apps/PimHelper/reminder_tool.h"
#include "apple-apps/protocol/helper_protocol.h"

namespace corvio::pim {

std::vector<calendar::Reminder> fetchedReminders(calendar::CalendarStore& store,
                                                 const std::optional<std::vector<calendar::Calendar>>& lists) {
  using Delivered = std::optional<std::vector<calendar::Reminder>>;
  // The completion may run on any thread and, in a faulty store, more than once: only the first
  // delivery counts, and the shared state outlives this call if a late one arrives.
  struct Handoff {
    std::promise<Delivered> promise;
    std::atomic_flag delivered = ATOMIC_FLAG_INIT;
  };
  auto handoff = std::make_shared<Handoff>();
  std::future<Delivered> answer = handoff->promise.get_future();
  store.reminders(lists, [handoff](Delivered reminders) {
    if (!handoff->delivered.test_and_set()) handoff->promise.set_value(std::move(reminders));
  });
  Delivered reminders = answer.get();
  if (!reminders) {
    protocol::reject("apple_apps_read_failed", "Reminders did not return a result. No empty-list conclusion can be made.");
  }
  return std::move(*reminders);
}

calendar::Reminder selectedReminder(calendar::CalendarStore& store, const json::Value& arguments) {
  const std::string identifier = required(arguments, "reminder_id");
  auto item = store.calendarItem(identifier);
  if (!item || !std::holds_alternative<calendar::Reminder>(*item)) {
    protocol::reject("apple_apps_target_not_found", "The reminder ID is unavailable. Query current reminders before retrying.");
  }
  return std::get<calendar::Reminder>(std::move(*item));
}

}  // namespace corvio::pim
