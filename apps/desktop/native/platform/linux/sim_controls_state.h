#pragma once
// Shared by the substitute's control units: where a view lies in its window's content view.
#include "platform/window_system.h"

namespace corvio::platform::sim {

// The view's frame in window-content coordinates (origin top-left of the content view, y down).
NativeRect frameInContent(const ViewPtr& view);


}  // namespace corvio::platform::sim
