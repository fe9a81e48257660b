/* alert-toggle: the script runtime's way to the native switch library. Flips arrive on the main
   thread inside the platform's event handling and are queued to script through one thread-safe
   function per switch. */
#define NAPI_VERSION 8
#include <math.h>
#include <node_api.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "alert-toggle/alert_toggle.h"

#define MAX_ID_BYTES 128
#define MAX_CONTROLS 512
#define MAX_EXTENT 2048.0
#define FLIP_QUEUE_SIZE 4
#define INTERFACE_VERSION 2

typedef struct control_record {
  napi_threadsafe_function function;
  char id[144];
  struct control_record* next;
} control_record;

typedef struct switch_options {
  char id[MAX_ID_BYTES + 1];
  double x, y, width, height;
  bool checked, disabled, visible, dark, reduce_motion;
  double opacity;
} switch_options;

/* Newest first. Touched only on the script thread, which is the platform main thread. */
static control_record* active = NULL;

static size_t control_count(void) {
  size_t count = 0;
  for (control_record* r = active; r != NULL; r = r->next) ++count;
  return count;
}

static control_record* find_control(const char* id) {
  for (control_record* r = active; r != NULL; r = r->next) {
    if (strcmp(r->id, id) == 0) return r;
  }
  return NULL;
}

/* Compares addresses only: a record that has left the list may already be freed. */
static int listed(const control_record* record) {
  for (control_record* r = active; r != NULL; r = r->next) {
    if (r == record) return 1;
  }
  return 0;
}

static void unlink_control(control_record* record) {
  for (control_record** link = &active; *link != NULL; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = NULL;
      return;
    }
  }
}

/* Unlink before release: once released, the finalizer may free the record on a later turn. */
static void remove_control_context(control_record* record) {
  unlink_control(record);
  corvio_alert_toggle_remove(record->id);
  napi_release_threadsafe_function(record->function, napi_tsfn_abort);
}

static void finalize_callback(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  control_record* record = data;
  /* At environment teardown the runtime may close the function before our clean-up hook runs:
     take the record out first so nothing reaches it after it is freed. */
  if (listed(record)) {
    unlink_control(record);
    corvio_alert_toggle_remove(record->id);
  }
  free(record);
}

static void call_js(napi_env env, napi_value callback, void* context, void* data) {
  (void)context;
  if (env != NULL && callback != NULL && data != NULL) {
    int32_t value;
    memcpy(&value, data, sizeof value);
    napi_value argument;
    napi_value receiver;
    if (napi_get_boolean(env, value != 0, &argument) == napi_ok && napi_get_undefined(env, &receiver) == napi_ok) {
      if (napi_call_function(env, receiver, callback, 1, &argument, NULL) != napi_ok) {
        napi_value ignored;
        napi_get_and_clear_last_exception(env, &ignored);
      }
    }
  }
  free(data);
}

static void on_changed(int32_t value, void* context) {
  control_record* record = context;
  if (record == NULL || !listed(record)) return;
  int32_t* copy = malloc(sizeof *copy);
  if (copy == NULL) return;
  *copy = value;
  if (napi_call_threadsafe_function(record->function, copy, napi_tsfn_nonblocking) != napi_ok) free(copy);
}

/* A string of 1 to 128 UTF-8 bytes with no zero byte. The length is asked first: the copying call
   truncates silently. */
static int read_id(napi_env env, napi_value value, char id[MAX_ID_BYTES + 1]) {
  napi_valuetype type;
  size_t length;
  size_t copied;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_string) return 0;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return 0;
  if (length < 1 || length > MAX_ID_BYTES) return 0;
  if (napi_get_value_string_utf8(env, value, id, MAX_ID_BYTES + 1, &copied) != napi_ok) return 0;
  return copied == length && strlen(id) == length;
}

static int read_handle(napi_env env, napi_value value, void** view) {
  bool is_buffer;
  void* data;
  size_t length;
  if (napi_is_buffer(env, value, &is_buffer) != napi_ok || !is_buffer) return 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok || length != sizeof(void*) || data == NULL) return 0;
  memcpy(view, data, sizeof(void*));
  return 1;
}

static int get_number(napi_env env, napi_value object, const char* name, double* out) {
  napi_value value;
  napi_valuetype type;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return 0;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_number) return 0;
  if (napi_get_value_double(env, value, out) != napi_ok) return 0;
  return isfinite(*out);
}

static int get_bool(napi_env env, napi_value object, const char* name, bool* out) {
  napi_value value;
  napi_valuetype type;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return 0;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_boolean) return 0;
  return napi_get_value_bool(env, value, out) == napi_ok;
}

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

static int is_object(napi_env env, napi_value value) {
  napi_valuetype type;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_object;
}

static int extent(double value) { return value > 0 && value <= MAX_EXTENT; }

static int read_options(napi_env env, napi_value options, switch_options* out) {
  napi_value id;
  napi_value bounds;
  if (!is_object(env, options)) return 0;
  if (napi_get_named_property(env, options, "controlId", &id) != napi_ok || !read_id(env, id, out->id)) return 0;
  if (napi_get_named_property(env, options, "bounds", &bounds) != napi_ok || !is_object(env, bounds)) return 0;
  if (!get_number(env, bounds, "x", &out->x) || !get_number(env, bounds, "y", &out->y) ||
      !get_number(env, bounds, "width", &out->width) || !get_number(env, bounds, "height", &out->height) ||
      !extent(out->width) || !extent(out->height)) {
    return 0;
  }
  return get_bool(env, options, "checked", &out->checked) && get_bool(env, options, "disabled", &out->disabled) &&
         get_bool(env, options, "visible", &out->visible) && get_bool(env, options, "dark", &out->dark) &&
         get_bool(env, options, "reduceMotion", &out->reduce_motion) && get_opacity(env, options, &out->opacity);
}

static int is_function(napi_env env, napi_value value) {
  napi_valuetype type;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_function;
}

static napi_value boolean(napi_env env, int value) {
  napi_value result;
  napi_get_boolean(env, value != 0, &result);
  return result;
}

static napi_value undefined(napi_env env) {
  napi_value result;
  napi_get_undefined(env, &result);
  return result;
}

static control_record* bind_control(napi_env env, const char* id, napi_value callback) {
  if (control_count() >= MAX_CONTROLS) return NULL;
  control_record* record = calloc(1, sizeof(control_record));
  if (record == NULL) return NULL;
  memcpy(record->id, id, strlen(id) + 1);
  napi_value name;
  if (napi_create_string_utf8(env, "Corvio native switch", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, NULL, name, FLIP_QUEUE_SIZE, 1, record, finalize_callback,
                                      NULL, call_js, &record->function) != napi_ok) {
    free(record);
    return NULL;
  }
  napi_unref_threadsafe_function(env, record->function);
  record->next = active;
  active = record;
  return record;
}

/* Reading an option may run script (a getter) that throws: the call still only answers false. */
static napi_value refuse(napi_env env) {
  bool pending = false;
  napi_value ignored;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
  return boolean(env, 0);
}

static napi_value update(napi_env env, napi_callback_info info) {
  size_t argc = 4;
  napi_value argv[4];
  void* view;
  switch_options o;
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc != 3) return boolean(env, 0);
  if (!read_handle(env, argv[0], &view) || !read_options(env, argv[1], &o)) return refuse(env);
  if (!is_function(env, argv[2]) || view == NULL) return boolean(env, 0);
  control_record* record = find_control(o.id);
  if (record == NULL) record = bind_control(env, o.id, argv[2]);
  if (record == NULL) return boolean(env, 0);
  int32_t shown = corvio_alert_toggle_update(view, o.id, o.x, o.y, o.width, o.height, o.checked, o.disabled,
                                             o.visible, o.dark, o.reduce_motion, o.opacity, record, on_changed);
  /* A refused update ends the binding and takes the native switch away. */
  if (shown == 0 && listed(record)) remove_control_context(record);
  return boolean(env, shown != 0);
}

static napi_value remove_control(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc != 1) return undefined(env);
  if (!read_id(env, argv[0], id)) return undefined(env);
  control_record* record = find_control(id);
  if (record != NULL) remove_control_context(record);
  return undefined(env);
}

static void cleanup(void* arg) {
  (void)arg;
  while (active != NULL) remove_control_context(active);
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
  if (napi_add_env_cleanup_hook(env, cleanup, NULL) != napi_ok) return NULL;
  return exports;
}

NAPI_MODULE(alert_toggle, init)
