#pragma once
// Application and workspace state: this process, the frontmost application, and the privacy
// grants that the input services need.
#include <cstdint>
#include <optional>

namespace corvio::platform {

// This process's identifier.
std::int32_t currentProcessId();

// The process identifier of the frontmost application, or nothing when there is none.
std::optional<std::int32_t> frontmostApplicationPid();

// Whether this application is active.
bool applicationIsActive();

// Whether this process is trusted for accessibility.
bool accessibilityTrusted();

// Whether this process may listen to input events.
bool inputListeningAllowed();

}  // namespace corvio::platform
