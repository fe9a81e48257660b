// Test-only Node-API addon that exposes the simulated desktop's test control to Node tests and
// drains the simulated main queue after every turn of Node's event loop. Never shipped.
#define NAPI_VERSION 8
#include <node_api.h>
#include <stdint.h>
#include <string.h>
#include <uv.h>

#include "platform/sim_desktop_control.h"

// Makes the simulated desktop's C control callable from JavaScript as functions on the module's
// exports. Each wrapper turns its arguments into C values, calls the control and hands back a
// number, a string, a buffer, null or undefined. Views cross the border as buffers that hold the
// raw pointer bytes, made by handle_buffer and read back by handle_argument. Until startPump has
// been called, a test has to drain the main queue itself through run or advance. The pump and its
// flag are static, so there is one pump per process.
static uv_check_t pump;
static int pump_started;

// libuv calls check handles right after it has polled for I/O, so work queued by those callbacks
// runs in the same turn.
static void pump_main_queue(uv_check_t* handle) {
  (void)handle;
  corvio_sim_run();
}

// Counts and window numbers all travel as doubles, which hold whole numbers exactly up to 2^53.
static napi_value number(napi_env env, double value) {
  napi_value result;
  napi_create_double(env, value, &result);
  return result;
}

static napi_value undefined(napi_env env) {
  napi_value result;
  napi_get_undefined(env, &result);
  return result;
}

// Reads up to 6 numeric arguments; missing or non-numeric ones read as 0.
static void numbers(napi_env env, napi_callback_info info, double* out, size_t want) {
  napi_value argv[6];
  // Goes in as the room in argv and comes back as the number of arguments the caller passed, which
  // the test below relies on.
  size_t argc = 6;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  for (size_t i = 0; i < want && i < 6; ++i) {
    // Set first because a failed conversion leaves the value untouched. A cover call with four
    // arguments therefore gets pid 0 and alpha 0, and applicationTarget passes over such a window.
    out[i] = 0;
    if (i < argc) napi_get_value_double(env, argv[i], &out[i]);
  }
}

// Copies the pointer itself, not what it points to: 8 bytes on a 64-bit build, all zero for a null
// handle. The buffer does not keep the view alive.
static napi_value handle_buffer(napi_env env, void* handle) {
  napi_value buffer;
  void* data;
  napi_create_buffer(env, sizeof handle, &data, &buffer);
  memcpy(data, &handle, sizeof handle);
  return buffer;
}

static void* handle_argument(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  void* data = NULL;
  size_t length = 0;
  void* handle = NULL;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  // Anything but a buffer of exactly pointer size leaves the handle null, so a shorter one is
  // never read past its end.
  if (argc >= 1 && napi_get_buffer_info(env, argv[0], &data, &length) == napi_ok && length == sizeof handle) {
    // Copied bytewise because buffer data need not be aligned for a pointer.
    memcpy(&handle, data, sizeof handle);
  }
  return handle;
}

static napi_value reset(napi_env env, napi_callback_info info) { (void)info; corvio_sim_reset(); return undefined(env); }
static napi_value setup_host(napi_env env, napi_callback_info info) { (void)info; return handle_buffer(env, corvio_sim_setup_host()); }
static napi_value renderer_handle(napi_env env, napi_callback_info info) { (void)info; return handle_buffer(env, corvio_sim_renderer_handle()); }
static napi_value cover(napi_env env, napi_callback_info info) {
  double a[6];
  numbers(env, info, a, 6);
  return number(env, (double)corvio_sim_cover(a[0], a[1], a[2], a[3], (int32_t)a[4], a[5]));
}
static napi_value move_window(napi_env env, napi_callback_info info) {
  double a[3];
  numbers(env, info, a, 3);
  corvio_sim_move_window((int64_t)a[0], a[1], a[2]);
  return undefined(env);
}
// The active flag has to be a number: true is not one and reads as 0, which means inactive. The
// same holds for setPermissions and withhold, while setHidden takes a boolean.
static napi_value set_frontmost(napi_env env, napi_callback_info info) {
  double a[2];
  numbers(env, info, a, 2);
  corvio_sim_set_frontmost((int32_t)a[0], (int32_t)a[1]);
  return undefined(env);
}
static napi_value set_permissions(napi_env env, napi_callback_info info) {
  double a[2];
  numbers(env, info, a, 2);
  corvio_sim_set_permissions((int32_t)a[0], (int32_t)a[1]);
  return undefined(env);
}
// Reads the callback's arguments twice, here for the boolean and in handle_argument for the view.
// A missing or non-boolean second argument shows the view.
static napi_value set_hidden(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  size_t argc = 2;
  bool hidden = false;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  if (argc == 2) napi_get_value_bool(env, argv[1], &hidden);
  corvio_sim_set_hidden(handle_argument(env, info), hidden ? 1 : 0);
  return undefined(env);
}
static napi_value inject_key(napi_env env, napi_callback_info info) {
  double a[3];
  numbers(env, info, a, 3);
  // The flags arrive as a double, so a mask is exact only while its set bits span no more than 53
  // places.
  corvio_sim_inject_key((uint32_t)a[0], (uint16_t)a[1], (uint64_t)a[2]);
  return undefined(env);
}
static napi_value inject_mouse(napi_env env, napi_callback_info info) {
  double a[4];
  numbers(env, info, a, 4);
  corvio_sim_inject_mouse((uint32_t)a[0], a[1], a[2], (uint32_t)a[3]);
  return undefined(env);
}
static napi_value disable_taps(napi_env env, napi_callback_info info) { (void)info; corvio_sim_disable_taps(); return undefined(env); }
static napi_value enabled_taps(napi_env env, napi_callback_info info) { (void)info; return number(env, corvio_sim_enabled_taps()); }
static napi_value local_monitors(napi_env env, napi_callback_info info) { (void)info; return number(env, corvio_sim_local_monitors()); }
static napi_value withhold(napi_env env, napi_callback_info info) {
  double a[1];
  numbers(env, info, a, 1);
  // Compares before any cast, so even 0.5 switches withholding on, where a cast to an integer
  // would give 0.
  corvio_sim_withhold(a[0] != 0);
  return undefined(env);
}
static napi_value release_withheld(napi_env env, napi_callback_info info) { (void)info; corvio_sim_release_withheld(); return undefined(env); }
static napi_value discard_withheld(napi_env env, napi_callback_info info) { (void)info; corvio_sim_discard_withheld(); return undefined(env); }
static napi_value run(napi_env env, napi_callback_info info) { (void)info; return number(env, corvio_sim_run()); }
// Without an argument the time is 0, which makes the control drain the queue and leave the clock
// alone.
static napi_value advance(napi_env env, napi_callback_info info) {
  double a[1];
  numbers(env, info, a, 1);
  corvio_sim_advance_ms(a[0]);
  return undefined(env);
}
static napi_value posted_count(napi_env env, napi_callback_info info) { (void)info; return number(env, corvio_sim_posted_count()); }
static napi_value app_delivered_count(napi_env env, napi_callback_info info) { (void)info; return number(env, corvio_sim_app_delivered_count()); }
// Gives the event as JSON text for the caller to parse. Null means the index is out of range or
// the text does not fit in the buffer. A missing index reads as 0, the first posted event.
static napi_value posted_event(napi_env env, napi_callback_info info) {
  double a[1];
  char text[4096];
  napi_value result;
  numbers(env, info, a, 1);
  if (!corvio_sim_posted_event((int32_t)a[0], text, sizeof text)) {
    napi_get_null(env, &result);
    return result;
  }
  // The length is found from the terminating zero, which the control writes whenever it returns 1.
  napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
  return result;
}

// Drains the main queue after every turn of the event loop, without keeping the loop alive.
static napi_value start_pump(napi_env env, napi_callback_info info) {
  (void)info;
  uv_loop_t* loop = NULL;
  // Later calls do nothing, as initializing a handle that libuv already has in its lists would
  // corrupt them. If no loop is available the flag stays 0, so another call can try again.
  if (!pump_started && napi_get_uv_event_loop(env, &loop) == napi_ok && loop) {
    uv_check_init(loop, &pump);
    uv_check_start(&pump, pump_main_queue);
    // An active handle counts as a reference to the loop; without this a finished test process
    // would not exit by itself.
    uv_unref((uv_handle_t*)&pump);
    pump_started = 1;
  }
  return undefined(env);
}

NAPI_MODULE_INIT() {
  // This table is the only place that ties a JavaScript name to its wrapper, and the loop below
  // takes its count from the array's size, so a new function needs just its entry here.
  static const struct { const char* name; napi_callback function; } methods[] = {
      {"reset", reset}, {"setupHost", setup_host}, {"rendererHandle", renderer_handle}, {"cover", cover},
      {"moveWindow", move_window}, {"setFrontmost", set_frontmost}, {"setPermissions", set_permissions},
      {"setHidden", set_hidden}, {"injectKey", inject_key}, {"injectMouse", inject_mouse},
      {"disableTaps", disable_taps}, {"enabledTaps", enabled_taps}, {"localMonitors", local_monitors},
      {"withhold", withhold}, {"releaseWithheld", release_withheld}, {"discardWithheld", discard_withheld},
      {"run", run}, {"advance", advance}, {"postedCount", posted_count}, {"appDeliveredCount", app_delivered_count},
      {"postedEvent", posted_event}, {"startPump", start_pump},
  };
  for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
    napi_value function;
    napi_create_function(env, methods[i].name, NAPI_AUTO_LENGTH, methods[i].function, NULL, &function);
    napi_set_named_property(env, exports, methods[i].name, function);
  }
  return exports;
}
