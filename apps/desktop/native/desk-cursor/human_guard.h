#pragma once
// The human-input guard: one process-wide session tap that tells the library's own events from
// everyone else's, the human-input epoch, the per-operation application monitor that confirms
// delivery, the reaction to human input, and the retirement of an operation's private source.
#include <cstdint>
#include <memory>
#include <string_view>

#include "desk-cursor/desk_cursor.h"
#include "platform/input_events.h"

namespace corvio::desk {

extern "C" {
typedef void (*PointerHumanCallback)(const char* text, void* context);
}

std::uint64_t deskCursorHumanEpoch();
bool deskCursorMonitorActive();
void setHumanCallback(PointerHumanCallback callback, void* context);

bool pointerEnsureHumanMonitor();
void pointerStopHumanMonitor();
void pointerStopUnusedMonitor();
void pointerNoticeHumanInput(const platform::InputEvent* event);
// A posted event given up as lost: should it still arrive within a few seconds, the tap drops it,
// whether or not its operation is still registered.
void pointerAbandonEvent(std::int32_t sourceID, std::int64_t stamp);

void human(DeskCursor& cursor, const platform::InputEvent* event);
bool own(const DeskCursor& cursor, const platform::InputEvent& event);
bool currentOwnEvent(const DeskCursor& cursor);
bool filterNative(const std::shared_ptr<DeskCursor>& cursor, const platform::InputEvent& event, std::string_view phase);
bool install(const std::shared_ptr<DeskCursor>& cursor);
void releasePrivateSource(DeskCursor& cursor);
// Removes the operation's application monitor, later when it is running its own handler now.
void removeApplicationMonitor(DeskCursor& cursor);

}  // namespace corvio::desk
