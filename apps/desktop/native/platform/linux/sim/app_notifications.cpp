// Application notifications of the simulated desktop: a registry of observers confined to the
// main thread, delivered through the main queue like the platform's notification centers.
#include "platform/app_notifications.h"

#include <map>
#include <string>
#include <vector>

#include "platform/main_thread.h"

namespace corvio::platform {
namespace {

struct Observer {
  std::string name;
  std::function<void()> handler;
};

std::map<NotificationToken, Observer>& observers() {
  static std::map<NotificationToken, Observer> registered;
  return registered;
}
NotificationToken nextToken = 1;

}  // namespace

NotificationToken observeApplicationNotification(std::string_view name, std::function<void()> handler) {
  NotificationToken token = nextToken++;
  observers().emplace(token, Observer{std::string(name), std::move(handler)});
  return token;
}

void removeApplicationObserver(NotificationToken token) { observers().erase(token); }

void postApplicationNotification(std::string_view name) {
  for (const auto& [token, observer] : observers()) {
    if (observer.name != name) continue;
    mainAsync([token = token] {
      auto found = observers().find(token);
      if (found == observers().end()) return;
      std::function<void()> handler = found->second.handler;  // the handler may remove itself
      handler();
    });
  }
}

}  // namespace corvio::platform
