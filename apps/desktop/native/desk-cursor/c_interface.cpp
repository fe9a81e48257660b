// The ten C functions of libCorvioDeskCursor, each forwarding to its implementation on the main
// thread. Nothing is raised across this boundary.
#include "desk-cursor/corvio_desk_cursor.h"

#include "desk-cursor/human_guard.h"
#include "desk-cursor/operation.h"
#include "desk-cursor/pointer_output.h"
#include "desk-cursor/target_checks.h"
#include "platform/main_thread.h"
#include "platform/window_system.h"

namespace corvio::desk {
namespace {
std::int32_t deskCursorAvailable() { return platform::isMainThread() ? 1 : 0; }

std::int32_t deskCursorInspect(void* handle, char* buffer, std::int32_t size) {
  pointerEnsureHumanMonitor();
  if (!handle) return 0;
  auto geometry = pointerWindow(platform::viewFromHandle(handle));
  return geometry ? pointerWrite(encodePointerGeometry(*geometry), buffer, size) : 0;
}

void deskCursorMonitor(void* context, PointerHumanCallback callback) { setHumanCallback(callback, context); }

// Runs work on the main thread only, answering `otherwise` elsewhere or when it throws.
template <typename Work, typename Result>
Result onMain(Work&& work, Result otherwise) {
  if (!platform::isMainThread()) return otherwise;
  try {
    return work();
  } catch (...) {
    return otherwise;
  }
}

template <typename Work>
void onMain(Work&& work) {
  if (!platform::isMainThread()) return;
  try {
    work();
  } catch (...) {  // the C caller cannot receive an exception; the effect is simply not made
  }
}
}  // namespace
}  // namespace corvio::desk

using namespace corvio::desk;

extern "C" {

int32_t corvio_desk_cursor_available(void) { return deskCursorAvailable(); }

int32_t corvio_desk_cursor_inspect(void* handle, char* buffer, int32_t size) {
  return onMain([&] { return deskCursorInspect(handle, buffer, size); }, 0);
}

int32_t corvio_desk_cursor_begin(void* handle, const char* request, void* context, corvio_desk_cursor_permit_callback permit,
                                 corvio_desk_cursor_before_post_callback before_post, corvio_desk_cursor_result_callback result) {
  // Off the main thread begin still records why it did nothing; deskCursorBegin checks the thread.
  return deskCursorBegin(handle, request, context, permit, before_post, result);
}

int32_t corvio_desk_cursor_authorize(const char* id, int32_t index, int32_t allowed) {
  return onMain([&] { return deskCursorAuthorize(id, index, allowed); }, 0);
}

int32_t corvio_desk_cursor_state(const char* id, char* buffer, int32_t size) {
  return onMain([&] { return id ? deskCursorState(id, buffer, size) : 0; }, 0);
}

void corvio_desk_cursor_cancel(const char* id) {
  onMain([&] { deskCursorCancel(id); });
}

void corvio_desk_cursor_end(const char* id) {
  onMain([&] { deskCursorEnd(id); });
}

void corvio_desk_cursor_monitor(void* context, corvio_desk_cursor_human_callback callback) {
  onMain([&] { deskCursorMonitor(context, callback); });
}

void corvio_desk_cursor_dispose(void) {
  onMain([] { deskCursorDispose(); });
}

int32_t corvio_desk_cursor_diagnose(char* buffer, int32_t size) {
  return onMain([&] { return deskCursorDiagnose(buffer, size); }, 0);
}

}  // extern "C"
