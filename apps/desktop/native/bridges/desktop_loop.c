// The script runtime's loop, on the main thread, drives a live desktop: it watches the server
// connection, wakes up when the main queue's next work is due, and re-arms that wake-up before
// every wait (script may have queued work since). No thread of ours touches library state.
#include "bridges/desktop_loop.h"

#include <stdbool.h>
#include <uv.h>

#include "platform/desktop_host_loop.h"

static uv_poll_t connection;
static uv_prepare_t before_wait;
static uv_timer_t next_due;
static bool started;

static void on_due(uv_timer_t* handle);

static void arm(void) {
  int64_t due = corvio_desktop_next_due_ms();
  if (due < 0) uv_timer_stop(&next_due);
  else uv_timer_start(&next_due, on_due, (uint64_t)due, 0);
}

static void turn(void) {
  corvio_desktop_turn();
  arm();
}

static void on_due(uv_timer_t* handle) {
  (void)handle;
  turn();
}

static void on_readable(uv_poll_t* handle, int status, int events) {
  (void)handle;
  (void)status;
  (void)events;
  turn();
}

static void on_before_wait(uv_prepare_t* handle) {
  (void)handle;
  arm();
}

static void stop(void* argument) {
  (void)argument;
  if (!started) return;
  started = false;
  uv_close((uv_handle_t*)&connection, NULL);
  uv_close((uv_handle_t*)&before_wait, NULL);
  uv_close((uv_handle_t*)&next_due, NULL);
}

void desktop_loop_start(napi_env env) {
  uv_loop_t* loop = NULL;
  int fd;
  if (started || corvio_desktop_host_driven() != 1) return;
  fd = corvio_desktop_connection_fd();
  if (fd < 0 || napi_get_uv_event_loop(env, &loop) != napi_ok || !loop) return;
  if (uv_poll_init(loop, &connection, fd) != 0) return;
  uv_prepare_init(loop, &before_wait);
  uv_timer_init(loop, &next_due);
  uv_poll_start(&connection, UV_READABLE, on_readable);
  uv_prepare_start(&before_wait, on_before_wait);
  // The desktop alone must not keep the runtime alive: operations hold it through their results.
  uv_unref((uv_handle_t*)&connection);
  uv_unref((uv_handle_t*)&before_wait);
  uv_unref((uv_handle_t*)&next_due);
  started = true;
  napi_add_env_cleanup_hook(env, stop, NULL);
}
