#pragma once
// Where an event would land: the host window's geometry, coordinate conversion, the renderer view
// inside the host view, hit tests, the window list, and the per-operation checks that record
// every fact they look at in the operation's target diagnostic.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "desk-cursor/desk_cursor.h"
#include "desk-cursor/pointer_geometry.h"
#include "desk-cursor/pointer_plan.h"
#include "desk-cursor/target_diagnostic.h"
#include "platform/window_system.h"

namespace corvio::desk {

// Largest y of the first screen's frame in the window system's bottom-left space; 0 without one.
double pointerScreenTop();
// A rectangle of the window system's bottom-left space in global display space.
PointerRect pointerScreenRect(const platform::NativeRect& rect);
// A view's bounds in global display space.
PointerRect pointerViewRect(const platform::ViewPtr& view);
// The host view's geometry; nothing off the main thread or without window, screen or display.
std::optional<PointerGeometry> pointerWindow(const platform::ViewPtr& handle);
// The deepest view of the window under a global point.
platform::ViewPtr pointerHit(const platform::WindowPtr& window, PointerPoint point);
// The renderer view filling the host view, found at the viewport's centre.
platform::ViewPtr pointerHostRenderer(const platform::ViewPtr& handle, const PointerRect& viewport);
// True when the first opaque window covering the point is this window of this process.
bool pointerTopmostWindow(PointerPoint point, const platform::WindowPtr& window, WindowRouting& routing);

// The target diagnostic of an operation. Phase and branch are static texts; checks and failures
// before the diagnostic is started record nothing.
void startTargetDiagnostic(DeskCursor& cursor, std::string_view phase, std::int64_t index, const PointerEvent* item);
void targetChecks(DeskCursor& cursor, std::initializer_list<std::pair<TargetCheck, bool>> checks);
bool targetFailure(DeskCursor& cursor, std::string_view branch);

bool currentLayout(DeskCursor& cursor);
bool target(DeskCursor& cursor, const PointerEvent* item, std::string_view phase, std::int64_t index);

}  // namespace corvio::desk
