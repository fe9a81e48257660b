#pragma once
// Shared by the substitute's control units: where a view lies in its window's content view, and
// what a user's click or key does to a control.
#include "platform/window_system.h"

namespace corvio::platform::sim {

// The view's frame in window-content coordinates (origin top-left of the content view, y down).
NativeRect frameInContent(const ViewPtr& view);

// A user's activation of a control: an enabled button runs its action, a switch that takes input
// is flipped through its binding; anything else does nothing.
void activateControl(const ViewPtr& view);

// Posts a window's key change to the observers of the window key notifications.
void notifyKeyChange(const WindowPtr& window);

}  // namespace corvio::platform::sim
