/* alert-toggle: the script runtime's way to the native switch library. Flips arrive on the main
   thread inside the platform's event handling and are queued to script through one thread-safe
   function per switch. */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "alert-toggle/alert_toggle.h"
#include "bridges/addon_support.h"
#include "bridges/desktop_loop.h"
#include "platform/desktop_host_loop.h"

/* Counted per environment, as each has its own list: with 512 switches bound, update answers false
   for a new id but still serves the listed ones. */
#define MAX_CONTROLS 512
#define MAX_EXTENT 2048.0
/* Flips that may wait for script on one switch; with four waiting, the next is refused and
   on_changed frees it. */
#define FLIP_QUEUE_SIZE 4
#define INTERFACE_VERSION 2

typedef binding_record control_record;

/* Filled by read_options and complete only when that returns nonzero; after a failure some members
   are still unset. */
typedef struct switch_options {
  char id[MAX_ID_BYTES + 1];
  double x, y, width, height;
  bool checked, disabled, visible, dark, reduce_motion;
  double opacity;
} switch_options;

static void call_js(napi_env env, napi_value callback, void* context, void* data);

/* Static because each environment's list keeps a pointer to it for as long as it lives. The
   initialisers are positional and must follow the member order of binding_rules. */
static const binding_rules control_rules = {MAX_CONTROLS, "Corvio native switch", FLIP_QUEUE_SIZE,
                                            corvio_alert_toggle_remove, call_js};

/* Runs on the script thread for each queued flip and owns data, the heap copy made by on_changed. */
static void call_js(napi_env env, napi_value callback, void* context, void* data) {
  (void)context;
  /* The runtime passes a null env and callback when it drains the queue of a function being torn
     down; script cannot be called then. */
  if (env != NULL && callback != NULL && data != NULL) {
    int32_t value;
    memcpy(&value, data, sizeof value);
    napi_value argument;
    if (napi_get_boolean(env, value != 0, &argument) == napi_ok) call_quietly(env, callback, argument);
  }
  /* Outside the condition, so that a flip drained without a call to script is freed too. */
  free(data);
}

/* The context names the switch's binding; a flip for one that has ended is dropped. */
static void on_changed(int32_t value, void* context) {
  if (context == NULL) return;
  /* Script takes the flip on a later turn, after this call has returned, so the value needs
     storage of its own. */
  int32_t* copy = malloc(sizeof *copy);
  if (copy == NULL) return;
  *copy = value;
  /* Ownership passes to call_js only when the queue accepts the copy. */
  if (!binding_queue(context, copy)) free(copy);
}

/* Strict, without conversion: a missing member, the string "5", NaN and the infinities all fail.
   For the last three kinds of number *out has already been written, so use it only on success. */
static int get_number(napi_env env, napi_value object, const char* name, double* out) {
  napi_value value;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return 0;
  if (!is_kind(env, value, napi_number)) return 0;
  if (napi_get_value_double(env, value, out) != napi_ok) return 0;
  return isfinite(*out);
}

static int get_bool(napi_env env, napi_value object, const char* name, bool* out) {
  napi_value value;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return 0;
  if (!is_kind(env, value, napi_boolean)) return 0;
  return napi_get_value_bool(env, value, out) == napi_ok;
}

/* Only an absent member defaults to 1. One that is present but undefined goes to get_number and is
   refused, as is 1.5. */
static int get_opacity(napi_env env, napi_value object, double* out) {
  bool present;
  if (napi_has_named_property(env, object, "opacity", &present) != napi_ok) return 0;
  if (!present) {
    *out = 1;
    return 1;
  }
  if (!get_number(env, object, "opacity", out) || *out < 0 || *out > 1) return 0;
  *out += 0.0; /* negative zero counts as 0 */
  return 1;
}

/* Zero is refused and 2048 is accepted; x and y need only be finite. */
static int extent(double value) { return value > 0 && value <= MAX_EXTENT; }

/* Stops at the first member that is missing or of the wrong kind. A getter may have left an
   exception pending by then, so the caller answers a failure through refuse. */
static int read_options(napi_env env, napi_value options, switch_options* out) {
  napi_value id;
  napi_value bounds;
  if (!is_kind(env, options, napi_object)) return 0;
  if (napi_get_named_property(env, options, "controlId", &id) != napi_ok || !read_id(env, id, out->id)) return 0;
  if (napi_get_named_property(env, options, "bounds", &bounds) != napi_ok || !is_kind(env, bounds, napi_object)) return 0;
  if (!get_number(env, bounds, "x", &out->x) || !get_number(env, bounds, "y", &out->y) ||
      !get_number(env, bounds, "width", &out->width) || !get_number(env, bounds, "height", &out->height) ||
      !extent(out->width) || !extent(out->height)) {
    return 0;
  }
  return get_bool(env, options, "checked", &out->checked) && get_bool(env, options, "disabled", &out->disabled) &&
         get_bool(env, options, "visible", &out->visible) && get_bool(env, options, "dark", &out->dark) &&
         get_bool(env, options, "reduceMotion", &out->reduce_motion) && get_opacity(env, options, &out->opacity);
}

/* Reading an option may run script (a getter) that throws: the call still only answers false. */
static napi_value refuse(napi_env env) {
  clear_exception(env);
  return make_boolean(env, false);
}

/* Creates or updates the switch of an id. The callback is bound only when the id is new: later
   calls must still pass a function, but flips keep going to the first one until the binding is
   removed. */
static napi_value update(napi_env env, napi_callback_info info) {
  napi_value argv[4];
  void* view;
  switch_options o;
  /* Room for four, so that a call with four arguments counts 4 and is refused instead of passing
     as three. */
  if (arguments(env, info, argv, 4) != 3) return make_boolean(env, false);
  if (!read_handle(env, argv[0], &view) || !read_options(env, argv[1], &o)) return refuse(env);
  if (!is_kind(env, argv[2], napi_function) || view == NULL) return make_boolean(env, false);
  binding_list* active = binding_list_of(env);
  control_record* record = active == NULL ? NULL : binding_find(active, o.id);
  if (record == NULL && active != NULL) record = binding_add(active, env, o.id, argv[2]);
  if (record == NULL) return make_boolean(env, false);
  corvio_desktop_new_turn();
  /* The binding is registered before the library gets its context, so a flip reported during this
     very call already finds it. */
  int32_t shown = corvio_alert_toggle_update(view, o.id, o.x, o.y, o.width, o.height, o.checked, o.disabled,
                                             o.visible, o.dark, o.reduce_motion, o.opacity, binding_context(record),
                                             on_changed);
  /* A refused update ends the binding and takes the native switch away. */
  if (shown == 0 && binding_listed(active, record)) binding_remove(record);
  corvio_desktop_show();
  return make_boolean(env, shown != 0);
}

/* Answers undefined whether or not the id was bound, so removing twice is harmless. */
static napi_value remove_control(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  binding_list* active = binding_list_of(env);
  if (arguments(env, info, argv, 2) != 1 || !read_id(env, argv[0], id) || active == NULL) return make_undefined(env);
  control_record* record = binding_find(active, id);
  if (record != NULL) binding_remove(record);
  /* A removed switch leaves the screen at once, not when the loop next waits. */
  corvio_desktop_show();
  return make_undefined(env);
}

static napi_value init(napi_env env, napi_value exports) {
  napi_value version;
  if (napi_create_int32(env, INTERFACE_VERSION, &version) != napi_ok) return NULL;
  napi_property_descriptor properties[] = {
      {"update", NULL, update, NULL, NULL, NULL, napi_default, NULL},
      {"remove", NULL, remove_control, NULL, NULL, NULL, napi_default, NULL},
      {"version", NULL, NULL, NULL, NULL, version, napi_default, NULL},
  };
  if (napi_define_properties(env, exports, sizeof properties / sizeof properties[0], properties) != napi_ok) {
    return NULL;
  }
  /* Started before the bindings attach, so that its clean-up runs after theirs and shows it. */
  desktop_loop_start(env);
  /* Until this succeeds binding_list_of gives NULL, and update answers false. */
  if (!binding_list_attach(env, &control_rules)) return NULL;
  return exports;
}

NAPI_MODULE(alert_toggle, init)
