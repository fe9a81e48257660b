#pragma once
/* The C interface of libCorvioDeskCursor: physical pointer and keyboard input into the host's
 * renderer view, under host permits and a guard against concurrent human input.
 * Every function acts only on the main thread; elsewhere it returns 0 or does nothing. Texts are
 * NUL-terminated UTF-8; text results are copied whole (with the terminating zero) into the
 * caller's buffer or not at all; texts handed to callbacks live only during the call. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVIO_DESK_CURSOR_EXPORT __attribute__((visibility("default")))

typedef int32_t (*corvio_desk_cursor_permit_callback)(const char* text, void* context);
typedef int32_t (*corvio_desk_cursor_before_post_callback)(void* context);
typedef void (*corvio_desk_cursor_result_callback)(const char* text, void* context);
typedef void (*corvio_desk_cursor_human_callback)(const char* text, void* context);

CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_available(void);
CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_inspect(void* handle, char* buffer, int32_t size);
CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_begin(void* handle, const char* request, void* context,
                                                           corvio_desk_cursor_permit_callback permit,
                                                           corvio_desk_cursor_before_post_callback before_post,
                                                           corvio_desk_cursor_result_callback result);
CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_authorize(const char* id, int32_t index, int32_t allowed);
CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_state(const char* id, char* buffer, int32_t size);
CORVIO_DESK_CURSOR_EXPORT void corvio_desk_cursor_cancel(const char* id);
CORVIO_DESK_CURSOR_EXPORT void corvio_desk_cursor_end(const char* id);
CORVIO_DESK_CURSOR_EXPORT void corvio_desk_cursor_monitor(void* context, corvio_desk_cursor_human_callback callback);
CORVIO_DESK_CURSOR_EXPORT void corvio_desk_cursor_dispose(void);
CORVIO_DESK_CURSOR_EXPORT int32_t corvio_desk_cursor_diagnose(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif
