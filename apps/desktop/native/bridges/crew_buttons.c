/* crew-buttons: the script runtime's way to the crew buttons library. Clicks arrive on the main
   thread inside the platform's event handling and are queued to script through one thread-safe
   function per scope, so script never runs inside that handling. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "CorvioCrewButtons/crew_buttons.h"
#include "bridges/addon_support.h"
#include "bridges/desktop_loop.h"
#include "platform/desktop_host_loop.h"

#define MAX_SCOPES 16
#define MAX_CONTROLS_JSON_BYTES 262144
#define CLICK_QUEUE_SIZE 16

typedef binding_record scope_record;

static void call_js(napi_env env, napi_value callback, void* context, void* data);

static const binding_rules scope_rules = {MAX_SCOPES, "Corvio Crew buttons", CLICK_QUEUE_SIZE, corvio_crew_buttons_remove,
                                          call_js};

static void call_js(napi_env env, napi_value callback, void* context, void* data) {
  (void)context;
  if (env != NULL && callback != NULL && data != NULL) {
    napi_value id;
    if (napi_create_string_utf8(env, data, NAPI_AUTO_LENGTH, &id) == napi_ok) call_quietly(env, callback, id);
  }
  free(data);
}

/* The context names the scope's binding; a binding that has ended (or another environment's that
   has gone) is no longer found, and the click is dropped. */
static void on_action(const char* control_id, void* context) {
  if (control_id == NULL || context == NULL) return;
  size_t length = strnlen(control_id, MAX_ID_BYTES + 1);
  if (length == 0 || length > MAX_ID_BYTES) return;
  char* copy = malloc(length + 1);
  if (copy == NULL) return;
  memcpy(copy, control_id, length + 1);
  if (!binding_queue(context, copy)) free(copy);
}

/* A string of at most max_bytes UTF-8 bytes with no zero byte, in a fresh buffer; NULL otherwise.
   The length is asked first: the copying call truncates silently. */
static char* read_string(napi_env env, napi_value value, size_t max_bytes) {
  size_t length;
  if (!is_kind(env, value, napi_string)) return NULL;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return NULL;
  if (length > max_bytes) return NULL;
  char* copy = malloc(length + 1);
  if (copy == NULL) return NULL;
  size_t copied;
  if (napi_get_value_string_utf8(env, value, copy, length + 1, &copied) != napi_ok || copied != length ||
      strlen(copy) != length) {
    free(copy);
    return NULL;
  }
  return copy;
}

static napi_value available(napi_env env, napi_callback_info info) {
  (void)info;
  return make_boolean(env, corvio_crew_buttons_available() != 0);
}

static napi_value sync_controls(napi_env env, napi_callback_info info) {
  napi_value argv[5];
  void* view;
  char id[MAX_ID_BYTES + 1];
  if (arguments(env, info, argv, 5) != 4) return make_boolean(env, false);
  if (!read_handle(env, argv[0], &view) || !read_id(env, argv[1], id)) return make_boolean(env, false);
  size_t json_length;
  if (!is_kind(env, argv[2], napi_string) || napi_get_value_string_utf8(env, argv[2], NULL, 0, &json_length) != napi_ok ||
      json_length > MAX_CONTROLS_JSON_BYTES || !is_kind(env, argv[3], napi_function)) {
    return make_boolean(env, false);
  }
  if (corvio_crew_buttons_available() == 0 || view == NULL) return make_boolean(env, false);
  corvio_desktop_new_turn();
  char* json = read_string(env, argv[2], MAX_CONTROLS_JSON_BYTES);
  if (json == NULL) return make_boolean(env, false);
  binding_list* scopes = binding_list_of(env);
  scope_record* record = scopes == NULL ? NULL : binding_find(scopes, id);
  if (record == NULL && scopes != NULL) record = binding_add(scopes, env, id, argv[3]);
  if (record == NULL) {
    free(json);
    return make_boolean(env, false);
  }
  int32_t accepted = corvio_crew_buttons_sync(view, id, json, binding_context(record), on_action);
  free(json);
  /* A refused sync leaves the scope without controls and without binding. */
  if (accepted == 0 && binding_listed(scopes, record)) binding_remove(record);
  corvio_desktop_show();
  return make_boolean(env, accepted != 0);
}

static napi_value remove_controls(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  binding_list* scopes = binding_list_of(env);
  if (arguments(env, info, argv, 2) != 1 || !read_id(env, argv[0], id) || scopes == NULL) return make_undefined(env);
  scope_record* record = binding_find(scopes, id);
  if (record != NULL) binding_remove(record);
  /* Removed controls leave the screen at once, not when the loop next waits. */
  corvio_desktop_show();
  return make_undefined(env);
}

/* Every scope in the library goes, as the host asked; only this environment's bindings are ours to
   release. */
static napi_value remove_all(napi_env env, napi_callback_info info) {
  (void)info;
  binding_list* scopes = binding_list_of(env);
  corvio_crew_buttons_remove_all();
  if (scopes != NULL) binding_release_all(scopes);
  corvio_desktop_show();
  return make_undefined(env);
}

static napi_value init(napi_env env, napi_value exports) {
  napi_property_descriptor methods[] = {
      {"available", NULL, available, NULL, NULL, NULL, napi_default, NULL},
      {"sync", NULL, sync_controls, NULL, NULL, NULL, napi_default, NULL},
      {"remove", NULL, remove_controls, NULL, NULL, NULL, napi_default, NULL},
      {"removeAll", NULL, remove_all, NULL, NULL, NULL, napi_default, NULL},
  };
  if (napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods) != napi_ok) return NULL;
  /* Started before the bindings attach, so that its clean-up runs after theirs and shows it. */
  desktop_loop_start(env);
  if (!binding_list_attach(env, &scope_rules)) return NULL;
  return exports;
}

NAPI_MODULE(crew_buttons, init)
