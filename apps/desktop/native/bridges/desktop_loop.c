// The script runtime's loop, on the main thread, drives a live desktop: it watches the desktop's
// connections, wakes up when the main queue's next work is due, and before every wait shows what
// the turn changed and re-arms that wake-up (script may have queued work since). No thread of ours
// touches library state. Several addons carry this driving; the first to start it claims it.
#include "bridges/desktop_loop.h"

#include <stdbool.h>
#include <uv.h>

#include "platform/desktop_host_loop.h"

#define MAX_CONNECTIONS 4

static uv_poll_t connections[MAX_CONNECTIONS];
static int watched;
static uv_loop_t* driven_loop;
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

// Connections that appeared since the last wait (a library loaded later opened one) are watched
// from now on.
static void watch_new_connections(void) {
  int32_t fds[MAX_CONNECTIONS];
  int32_t count = corvio_desktop_connection_fds(fds, MAX_CONNECTIONS);
  if (count > MAX_CONNECTIONS) count = MAX_CONNECTIONS;
  while (watched < count) {
    uv_poll_t* poll = &connections[watched];
    if (fds[watched] < 0 || uv_poll_init(driven_loop, poll, fds[watched]) != 0) break;
    uv_poll_start(poll, UV_READABLE, on_readable);
    // The desktop alone must not keep the runtime alive: operations hold it through their results.
    uv_unref((uv_handle_t*)poll);
    watched += 1;
  }
}

static void on_before_wait(uv_prepare_t* handle) {
  (void)handle;
  watch_new_connections();
  corvio_desktop_show();
  arm();
}

static void stop(void* argument) {
  (void)argument;
  if (!started) return;
  started = false;
  // What the environment's clean-up removed leaves the screen before the loop goes.
  corvio_desktop_show();
  for (int i = 0; i < watched; ++i) uv_close((uv_handle_t*)&connections[i], NULL);
  watched = 0;
  uv_close((uv_handle_t*)&before_wait, NULL);
  uv_close((uv_handle_t*)&next_due, NULL);
  corvio_desktop_release_loop();
}

void desktop_loop_start(napi_env env) {
  uv_loop_t* loop = NULL;
  if (started || corvio_desktop_host_driven() != 1) return;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || !loop) return;
  if (corvio_desktop_claim_loop() != 1) return;
  driven_loop = loop;
  uv_prepare_init(loop, &before_wait);
  uv_timer_init(loop, &next_due);
  watch_new_connections();
  uv_prepare_start(&before_wait, on_before_wait);
  uv_unref((uv_handle_t*)&before_wait);
  uv_unref((uv_handle_t*)&next_due);
  started = true;
  napi_add_env_cleanup_hook(env, stop, NULL);
}
