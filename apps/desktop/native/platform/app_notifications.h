#pragma once
// Application and workspace notifications: the application resigned or became active, the machine
// is about to sleep. Handlers run on the main queue, after the notification is posted.
#include <cstdint>
#include <functional>
#include <string_view>

namespace corvio::platform {

namespace notification {
inline constexpr std::string_view kDidResignActive = "did_resign_active";
inline constexpr std::string_view kDidBecomeActive = "did_become_active";
inline constexpr std::string_view kWillSleep = "will_sleep";
}  // namespace notification

using NotificationToken = std::uint64_t;

// Main thread only. The token removes the observer; removing twice is harmless.
NotificationToken observeApplicationNotification(std::string_view name, std::function<void()> handler);
void removeApplicationObserver(NotificationToken token);

// Simulated desktop only (test and demo support): posts the notification; each observer of that
// name at the time of posting is called once on the main queue, if it is still registered then.
void postApplicationNotification(std::string_view name);

}  // namespace corvio::platform
