#pragma once
// The lifecycle of one desk cursor operation: admission, permits, posting, time-outs, finishing,
// the report, cancel, end and retirement from the registry.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desk-cursor/desk_cursor.h"

namespace corvio::desk {

// The registry of running and finished operations, by request id.
std::map<std::string, std::shared_ptr<DeskCursor>>& pointerOperations();

// Callers hold the operation strongly for the length of each call.
void step(const std::shared_ptr<DeskCursor>& cursor);
void finish(DeskCursor& cursor, std::optional<std::string> code);
void endOperation(DeskCursor& cursor);
void retire(DeskCursor& cursor);
void completeRetirement(DeskCursor& cursor);

std::int32_t deskCursorBegin(void* handle, const char* requestText, void* context, PointerPermitCallback requestPermit,
                             PointerBeforePostCallback beforePost, PointerResultCallback result);
std::int32_t deskCursorAuthorize(const char* id, std::int32_t index, std::int32_t allowed);
std::int32_t deskCursorState(const char* id, char* buffer, std::int32_t size);
void deskCursorCancel(const char* id);
void deskCursorEnd(const char* id);
void deskCursorDispose();
std::int32_t deskCursorDiagnose(char* buffer, std::int32_t size);

}  // namespace corvio::desk
