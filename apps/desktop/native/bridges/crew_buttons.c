/* crew-buttons: the script runtime's way to the crew buttons library. Clicks arrive on the main
   thread inside the platform's event handling and are queued to script through one thread-safe
   function per scope, so script never runs inside that handling. */
#define NAPI_VERSION 8
#include <node_api.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "CorvioCrewButtons/crew_buttons.h"

#define MAX_ID_BYTES 128
#define MAX_SCOPES 16
#define MAX_CONTROLS_JSON_BYTES 262144
#define CLICK_QUEUE_SIZE 16

typedef struct scope_record {
  napi_threadsafe_function function;
  char id[144];
  struct scope_record* next;
} scope_record;

/* Newest first. Touched only on the script thread, which is the platform main thread. */
static scope_record* scopes = NULL;

static size_t scope_count(void) {
  size_t count = 0;
  for (scope_record* r = scopes; r != NULL; r = r->next) ++count;
  return count;
}

static scope_record* find_scope(const char* id) {
  for (scope_record* r = scopes; r != NULL; r = r->next) {
    if (strcmp(r->id, id) == 0) return r;
  }
  return NULL;
}

/* Compares addresses only: a record that has left the list may already be freed. */
static int listed(const scope_record* record) {
  for (scope_record* r = scopes; r != NULL; r = r->next) {
    if (r == record) return 1;
  }
  return 0;
}

static void unlink_scope(scope_record* record) {
  for (scope_record** link = &scopes; *link != NULL; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = NULL;
      return;
    }
  }
}

/* Unlink before release: once released, the finalizer may free the record on a later turn. */
static void remove_scope(scope_record* record) {
  unlink_scope(record);
  corvio_crew_buttons_remove(record->id);
  napi_release_threadsafe_function(record->function, napi_tsfn_abort);
}

static void finalize_callback(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  scope_record* record = data;
  /* At environment teardown the runtime may close the function before our clean-up hook runs:
     take the record out first so nothing reaches it after it is freed. */
  if (listed(record)) {
    unlink_scope(record);
    corvio_crew_buttons_remove(record->id);
  }
  free(record);
}

static void call_js(napi_env env, napi_value callback, void* context, void* data) {
  (void)context;
  if (env != NULL && callback != NULL && data != NULL) {
    napi_value id;
    napi_value receiver;
    if (napi_create_string_utf8(env, data, NAPI_AUTO_LENGTH, &id) == napi_ok &&
        napi_get_undefined(env, &receiver) == napi_ok) {
      if (napi_call_function(env, receiver, callback, 1, &id, NULL) != napi_ok) {
        napi_value ignored;
        napi_get_and_clear_last_exception(env, &ignored);
      }
    }
  }
  free(data);
}

static void on_action(const char* control_id, void* context) {
  scope_record* record = context;
  if (control_id == NULL || record == NULL || !listed(record)) return;
  size_t length = strnlen(control_id, MAX_ID_BYTES + 1);
  if (length == 0 || length > MAX_ID_BYTES) return;
  char* copy = malloc(length + 1);
  if (copy == NULL) return;
  memcpy(copy, control_id, length + 1);
  if (napi_call_threadsafe_function(record->function, copy, napi_tsfn_nonblocking) != napi_ok) free(copy);
}

/* A string of at most max_bytes UTF-8 bytes with no zero byte, in a fresh buffer; NULL otherwise.
   The length is asked first: the copying call truncates silently. */
static char* read_string(napi_env env, napi_value value, size_t min_bytes, size_t max_bytes) {
  napi_valuetype type;
  size_t length;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_string) return NULL;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return NULL;
  if (length < min_bytes || length > max_bytes) return NULL;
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

static int read_id(napi_env env, napi_value value, char id[MAX_ID_BYTES + 1]) {
  char* copy = read_string(env, value, 1, MAX_ID_BYTES);
  if (copy == NULL) return 0;
  memcpy(id, copy, strlen(copy) + 1);
  free(copy);
  return 1;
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

static napi_value available(napi_env env, napi_callback_info info) {
  (void)info;
  return boolean(env, corvio_crew_buttons_available() != 0);
}

static scope_record* bind_scope(napi_env env, const char* id, napi_value callback) {
  if (scope_count() >= MAX_SCOPES) return NULL;
  scope_record* record = calloc(1, sizeof(scope_record));
  if (record == NULL) return NULL;
  memcpy(record->id, id, strlen(id) + 1);
  napi_value name;
  if (napi_create_string_utf8(env, "Corvio Crew buttons", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, NULL, name, CLICK_QUEUE_SIZE, 1, record, finalize_callback,
                                      NULL, call_js, &record->function) != napi_ok) {
    free(record);
    return NULL;
  }
  napi_unref_threadsafe_function(env, record->function);
  record->next = scopes;
  scopes = record;
  return record;
}

static napi_value sync_controls(napi_env env, napi_callback_info info) {
  size_t argc = 5;
  napi_value argv[5];
  void* view;
  char id[MAX_ID_BYTES + 1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc != 4) return boolean(env, 0);
  if (!read_handle(env, argv[0], &view) || !read_id(env, argv[1], id)) return boolean(env, 0);
  napi_valuetype type;
  size_t json_length;
  if (napi_typeof(env, argv[2], &type) != napi_ok || type != napi_string ||
      napi_get_value_string_utf8(env, argv[2], NULL, 0, &json_length) != napi_ok ||
      json_length > MAX_CONTROLS_JSON_BYTES || !is_function(env, argv[3])) {
    return boolean(env, 0);
  }
  if (corvio_crew_buttons_available() == 0 || view == NULL) return boolean(env, 0);
  char* json = read_string(env, argv[2], 0, MAX_CONTROLS_JSON_BYTES);
  if (json == NULL) return boolean(env, 0);
  scope_record* record = find_scope(id);
  if (record == NULL) record = bind_scope(env, id, argv[3]);
  if (record == NULL) {
    free(json);
    return boolean(env, 0);
  }
  int32_t accepted = corvio_crew_buttons_sync(view, id, json, record, on_action);
  free(json);
  /* A refused sync leaves the scope without controls and without binding. */
  if (accepted == 0 && listed(record)) remove_scope(record);
  return boolean(env, accepted != 0);
}

static napi_value remove_controls(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok || argc != 1) return undefined(env);
  if (!read_id(env, argv[0], id)) return undefined(env);
  scope_record* record = find_scope(id);
  if (record != NULL) remove_scope(record);
  return undefined(env);
}

static void release_all(void) {
  corvio_crew_buttons_remove_all();
  while (scopes != NULL) {
    scope_record* record = scopes;
    unlink_scope(record);
    napi_release_threadsafe_function(record->function, napi_tsfn_abort);
  }
}

static napi_value remove_all(napi_env env, napi_callback_info info) {
  (void)info;
  release_all();
  return undefined(env);
}

static void cleanup(void* arg) {
  (void)arg;
  release_all();
}

static napi_value init(napi_env env, napi_value exports) {
  napi_property_descriptor methods[] = {
      {"available", NULL, available, NULL, NULL, NULL, napi_default, NULL},
      {"sync", NULL, sync_controls, NULL, NULL, NULL, napi_default, NULL},
      {"remove", NULL, remove_controls, NULL, NULL, NULL, napi_default, NULL},
      {"removeAll", NULL, remove_all, NULL, NULL, NULL, napi_default, NULL},
  };
  if (napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods) != napi_ok) return NULL;
  if (napi_add_env_cleanup_hook(env, cleanup, NULL) != napi_ok) return NULL;
  return exports;
}

NAPI_MODULE(crew_buttons, init)
