// desk-cursor: the Node-API addon that exposes libCorvioDeskCursor to the host's script runtime.
// Script runs on the main thread, where the library acts, so the permit callbacks call script
// synchronously; reports and human notices reach script through thread-safe functions.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridges/addon_support.h"
#include "bridges/desktop_loop.h"
#include "desk-cursor/corvio_desk_cursor.h"
#include "platform/desktop_host_loop.h"

#define MAX_REQUEST_BYTES 0x30000
#define MAX_PERMIT_BYTES 1024
#define MAX_QUEUED_TEXT_BYTES 8192
#define RESULT_BUFFER_BYTES 8192
#define DIAGNOSE_BUFFER_BYTES 16384

typedef struct operation_record {
  napi_env environment;
  napi_ref permit;
  napi_ref permit_event;
  napi_threadsafe_function result;
  char id[MAX_ID_BYTES + 1];
  struct operation_record* next;
} operation_record;

static const char* begin_bridge_branch = "not_attempted";
static char begin_request_id[MAX_ID_BYTES + 1];
static operation_record* operations;
static napi_threadsafe_function human_monitor;
static napi_env human_monitor_environment;
// Counts installed human-input functions, so a late finalizer can tell whether it is the current one.
static uintptr_t human_generation;
// JSON.parse as it was when the addon loaded, to read the request's own id.
static napi_ref json_parse;
static napi_env json_parse_environment;

static const char safe_id_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

// --- values ---

static napi_value make_null(napi_env env) {
  napi_value result;
  napi_get_null(env, &result);
  return result;
}

static napi_value make_text(napi_env env, const char* text) {
  napi_value result;
  if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result) != napi_ok) return make_null(env);
  return result;
}

// --- records ---

static operation_record* find_operation(const char* id) {
  for (operation_record* record = operations; record; record = record->next) {
    if (strcmp(record->id, id) == 0) return record;
  }
  return NULL;
}

static bool unlink_operation(operation_record* target) {
  for (operation_record** link = &operations; *link; link = &(*link)->next) {
    if (*link == target) {
      *link = target->next;
      target->next = NULL;
      return true;
    }
  }
  return false;
}

static void delete_references(operation_record* record) {
  if (record->permit) napi_delete_reference(record->environment, record->permit);
  if (record->permit_event) napi_delete_reference(record->environment, record->permit_event);
  record->permit = NULL;
  record->permit_event = NULL;
}

// Ends the library's operation and lets go of the record; its thread-safe function's finalizer
// frees it on a later turn of the loop.
static void drop_operation(operation_record* record) {
  corvio_desk_cursor_end(record->id);
  unlink_operation(record);
  delete_references(record);
  napi_release_threadsafe_function(record->result, napi_tsfn_release);
}

static void remove_operation(const char* id) {
  operation_record* record = find_operation(id);
  if (record) drop_operation(record);
}

// The result function's finalizer. At environment teardown Node may finalize before the clean-up
// hook runs: a record still listed then is ended and unlinked here, so nothing points at it.
static void free_operation(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  operation_record* record = data;
  if (unlink_operation(record)) {
    corvio_desk_cursor_end(record->id);
    delete_references(record);
  }
  free(record);
}

// --- library callbacks ---

static int32_t request_permit(const char* text, void* context) {
  operation_record* record = context;
  napi_handle_scope scope;
  napi_value function, receiver, argument, ignored;
  int32_t accepted = 0;
  if (!text || !record || strlen(text) > MAX_PERMIT_BYTES || !record->permit) return 0;
  napi_env env = record->environment;
  // Called from queued main-thread work as well as from script: it needs its own scope.
  if (napi_open_handle_scope(env, &scope) != napi_ok) return 0;
  if (napi_get_reference_value(env, record->permit, &function) == napi_ok && function &&
      napi_get_undefined(env, &receiver) == napi_ok &&
      napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &argument) == napi_ok) {
    accepted = napi_call_function(env, receiver, function, 1, &argument, &ignored) == napi_ok ? 1 : 0;
  }
  clear_exception(env);
  napi_close_handle_scope(env, scope);
  return accepted;
}

static int32_t permit_event(void* context) {
  operation_record* record = context;
  napi_handle_scope scope;
  napi_value function, receiver, answer;
  bool consent = false;
  if (!record || !record->permit_event) return 0;
  napi_env env = record->environment;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return 0;
  if (napi_get_reference_value(env, record->permit_event, &function) == napi_ok && function &&
      napi_get_undefined(env, &receiver) == napi_ok &&
      napi_call_function(env, receiver, function, 0, NULL, &answer) == napi_ok && is_kind(env, answer, napi_boolean)) {
    napi_get_value_bool(env, answer, &consent);
  }
  clear_exception(env);
  napi_close_handle_scope(env, scope);
  return consent ? 1 : 0;
}

// Copies a lent text and queues it without blocking; dropped when too long or not queued.
static void queue_text(napi_threadsafe_function function, const char* text) {
  size_t length;
  char* copy;
  if (!function || !text) return;
  length = strlen(text);
  if (length > MAX_QUEUED_TEXT_BYTES) return;
  copy = malloc(length + 1);
  if (!copy) return;
  memcpy(copy, text, length + 1);
  if (napi_call_threadsafe_function(function, copy, napi_tsfn_nonblocking) != napi_ok) free(copy);
}

static void on_result(const char* text, void* context) {
  operation_record* record = context;
  if (record) queue_text(record->result, text);
}

static void on_human(const char* text, void* context) { queue_text((napi_threadsafe_function)context, text); }

// Hands a queued text to its script function; when the environment or function is gone, only
// frees it.
static void deliver(napi_env env, napi_value function, void* context, void* data) {
  (void)context;
  char* text = data;
  napi_value argument;
  if (env && function && napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &argument) == napi_ok) {
    call_quietly(env, function, argument);
  }
  free(text);
}

// At environment teardown this may run before the clean-up hook: the library must stop using it.
static void forget_human_monitor(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  if (human_monitor && (uintptr_t)data == human_generation) {
    corvio_desk_cursor_monitor(NULL, NULL);
    human_monitor = NULL;
  }
}

// --- clean-up ---

// Ends every operation and the monitor of one environment (each belongs to the environment it was
// made in) and disposes the library.
static void cleanup(napi_env env) {
  operation_record* record = operations;
  while (record) {
    operation_record* next = record->next;
    if (record->environment == env) drop_operation(record);
    record = next;
  }
  corvio_desk_cursor_dispose();
  if (human_monitor && human_monitor_environment == env) {
    napi_threadsafe_function monitor = human_monitor;
    human_monitor = NULL;
    napi_release_threadsafe_function(monitor, napi_tsfn_release);
  }
}

static void environment_cleanup(void* argument) {
  napi_env env = argument;
  cleanup(env);
  if (json_parse && json_parse_environment == env) {
    napi_delete_reference(env, json_parse);
    json_parse = NULL;
    json_parse_environment = NULL;
  }
}

// --- script functions ---

static napi_value available(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (arguments(env, info, argv, 1) != 0) return make_boolean(env, false);
  return make_boolean(env, corvio_desk_cursor_available() == 1);
}

static napi_value inspect(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  void* handle = NULL;
  char buffer[RESULT_BUFFER_BYTES];
  if (arguments(env, info, argv, 2) != 1 || !read_handle(env, argv[0], &handle) || !handle) return make_null(env);
  corvio_desktop_new_turn();
  if (corvio_desk_cursor_inspect(handle, buffer, sizeof buffer) != 1) return make_null(env);
  return make_text(env, buffer);
}

static bool safe_id(const char* id) { return strspn(id, safe_id_alphabet) == strlen(id); }

// JSON.parse of this environment: the one kept at load time, or looked up for another environment.
static bool parse_function(napi_env env, napi_value* parse) {
  napi_value global, json;
  if (json_parse && json_parse_environment == env) {
    return napi_get_reference_value(env, json_parse, parse) == napi_ok && *parse && is_kind(env, *parse, napi_function);
  }
  return napi_get_global(env, &global) == napi_ok && napi_get_named_property(env, global, "JSON", &json) == napi_ok &&
         napi_get_named_property(env, json, "parse", parse) == napi_ok && is_kind(env, *parse, napi_function);
}

// Whether the request's own "id", when it is a string, is the bridge's id: the library keys its
// operation by the request's id and the bridge by its own, and they must name the same record.
// Text that is no JSON passes here: the library refuses it.
static bool request_id_agrees(napi_env env, const char* text, const char* id) {
  napi_value parse, receiver, source, parsed, member;
  napi_handle_scope scope;
  bool agrees = false;
  bool has = false;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return false;
  if (parse_function(env, &parse) && napi_get_undefined(env, &receiver) == napi_ok &&
      napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &source) == napi_ok) {
    if (napi_call_function(env, receiver, parse, 1, &source, &parsed) != napi_ok) {
      agrees = true;
    } else if (!is_kind(env, parsed, napi_object) || napi_has_named_property(env, parsed, "id", &has) != napi_ok || !has ||
               napi_get_named_property(env, parsed, "id", &member) != napi_ok || !is_kind(env, member, napi_string)) {
      agrees = true;
    } else {
      size_t length = 0;
      char own[MAX_ID_BYTES + 1];
      agrees = napi_get_value_string_utf8(env, member, NULL, 0, &length) == napi_ok && length == strlen(id) &&
               napi_get_value_string_utf8(env, member, own, sizeof own, &length) == napi_ok && memcmp(own, id, length) == 0;
    }
  }
  clear_exception(env);
  napi_close_handle_scope(env, scope);
  return agrees;
}

static napi_value begin(napi_env env, napi_callback_info info) {
  napi_value argv[7];
  char id[MAX_ID_BYTES + 1];
  void* handle = NULL;
  size_t text_length = 0, copied = 0;
  char* text = NULL;
  operation_record* record = NULL;
  napi_value resource;
  int32_t accepted;
  size_t argc = arguments(env, info, argv, 7);

  begin_bridge_branch = "bridge_arguments";
  begin_request_id[0] = '\0';
  if (argc != 6 || !read_id(env, argv[1], id)) return make_boolean(env, false);
  if (safe_id(id)) memcpy(begin_request_id, id, strlen(id) + 1);
  if (operations) {
    begin_bridge_branch = "bridge_busy";
    return make_boolean(env, false);
  }
  if (!read_handle(env, argv[0], &handle) || !is_kind(env, argv[2], napi_string) ||
      napi_get_value_string_utf8(env, argv[2], NULL, 0, &text_length) != napi_ok || text_length > MAX_REQUEST_BYTES ||
      !is_kind(env, argv[3], napi_function) || !is_kind(env, argv[4], napi_function) || !is_kind(env, argv[5], napi_function)) {
    return make_boolean(env, false);
  }
  if (!handle) {
    begin_bridge_branch = "bridge_handle";
    return make_boolean(env, false);
  }
  text = malloc(text_length + 1);
  record = calloc(1, sizeof *record);
  if (!text || !record) {
    begin_bridge_branch = "bridge_allocation";
    goto refused;
  }
  if (napi_get_value_string_utf8(env, argv[2], text, text_length + 1, &copied) != napi_ok || copied != text_length ||
      strlen(text) != text_length || !request_id_agrees(env, text, id)) {
    goto refused;
  }
  record->environment = env;
  memcpy(record->id, id, strlen(id) + 1);
  if (napi_create_reference(env, argv[3], 1, &record->permit) != napi_ok ||
      napi_create_reference(env, argv[4], 1, &record->permit_event) != napi_ok ||
      napi_create_string_utf8(env, "Corvio Office physical pointer", NAPI_AUTO_LENGTH, &resource) != napi_ok ||
      napi_create_threadsafe_function(env, argv[5], NULL, resource, 4, 1, record, free_operation, record, deliver,
                                      &record->result) != napi_ok) {
    begin_bridge_branch = "bridge_callback";
    delete_references(record);
    goto refused;
  }
  record->next = operations;
  operations = record;
  begin_bridge_branch = "native";
  corvio_desktop_new_turn();
  accepted = corvio_desk_cursor_begin(handle, text, record, request_permit, permit_event, on_result);
  free(text);
  if (accepted != 1) remove_operation(id);
  return make_boolean(env, accepted == 1);

refused:
  free(text);
  free(record);
  return make_boolean(env, false);
}

static napi_value authorize(napi_env env, napi_callback_info info) {
  napi_value argv[4];
  char id[MAX_ID_BYTES + 1];
  double index = -1;
  int32_t whole = -1;
  bool allowed = false;
  if (arguments(env, info, argv, 4) != 3 || !read_id(env, argv[0], id) || !is_kind(env, argv[1], napi_number) ||
      !is_kind(env, argv[2], napi_boolean)) {
    return make_boolean(env, false);
  }
  napi_get_value_double(env, argv[1], &index);
  napi_get_value_int32(env, argv[1], &whole);
  napi_get_value_bool(env, argv[2], &allowed);
  if (!(index >= 0 && index < 4096) || (double)whole != index) return make_boolean(env, false);
  corvio_desktop_new_turn();
  return make_boolean(env, corvio_desk_cursor_authorize(id, whole, allowed ? 1 : 0) == 1);
}

static napi_value state(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  char buffer[RESULT_BUFFER_BYTES];
  if (arguments(env, info, argv, 2) != 1 || !read_id(env, argv[0], id)) return make_null(env);
  if (corvio_desk_cursor_state(id, buffer, sizeof buffer) != 1) return make_null(env);
  return make_text(env, buffer);
}

static napi_value cancel(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  if (arguments(env, info, argv, 2) == 1 && read_id(env, argv[0], id)) corvio_desk_cursor_cancel(id);
  return make_undefined(env);
}

static napi_value end(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  char id[MAX_ID_BYTES + 1];
  if (arguments(env, info, argv, 2) == 1 && read_id(env, argv[0], id)) remove_operation(id);
  return make_undefined(env);
}

static napi_value monitor(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  napi_value resource;
  napi_threadsafe_function function = NULL;
  if (human_monitor || arguments(env, info, argv, 2) != 1 || !is_kind(env, argv[0], napi_function)) {
    return make_boolean(env, false);
  }
  // The library takes a monitor only on the main thread and says nothing when it ignores one: ask
  // first, so that the answer is what the library did.
  if (corvio_desk_cursor_available() != 1) return make_boolean(env, false);
  if (napi_create_string_utf8(env, "Corvio Office human input", NAPI_AUTO_LENGTH, &resource) != napi_ok ||
      napi_create_threadsafe_function(env, argv[0], NULL, resource, 64, 1, (void*)(human_generation + 1),
                                      forget_human_monitor, NULL, deliver, &function) != napi_ok) {
    return make_boolean(env, false);
  }
  // Notices must not keep the script runtime alive.
  napi_unref_threadsafe_function(env, function);
  human_generation += 1;
  human_monitor = function;
  human_monitor_environment = env;
  corvio_desk_cursor_monitor(function, on_human);
  return make_boolean(env, true);
}

static napi_value dispose(napi_env env, napi_callback_info info) {
  (void)info;
  cleanup(env);
  return make_undefined(env);
}

static napi_value diagnose(napi_env env, napi_callback_info info) {
  char buffer[DIAGNOSE_BUFFER_BYTES];
  (void)info;
  if (strcmp(begin_bridge_branch, "native") == 0) {
    if (corvio_desk_cursor_diagnose(buffer, sizeof buffer) != 1) return make_null(env);
    return make_text(env, buffer);
  }
  // Only ids of the safe alphabet are kept, so the text never needs escaping.
  snprintf(buffer, sizeof buffer,
           "{\"bridgeBranch\":\"%s\",\"branch\":\"%s\",\"effects\":\"not_started\",\"requestId\":\"%s\"}",
           begin_bridge_branch, begin_bridge_branch, begin_request_id);
  return make_text(env, buffer);
}

NAPI_MODULE_INIT() {
  static const struct {
    const char* name;
    napi_callback function;
  } methods[] = {{"available", available}, {"inspect", inspect}, {"begin", begin},     {"authorize", authorize},
                 {"state", state},         {"cancel", cancel},   {"end", end},         {"monitor", monitor},
                 {"dispose", dispose},     {"diagnose", diagnose}};
  napi_property_descriptor properties[sizeof methods / sizeof methods[0]];
  napi_value global, json, parse;
  for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
    napi_property_descriptor property = {methods[i].name, NULL, methods[i].function, NULL, NULL, NULL, napi_default_method, NULL};
    properties[i] = property;
  }
  if (napi_define_properties(env, exports, sizeof properties / sizeof properties[0], properties) != napi_ok) return NULL;
  if (!json_parse && napi_get_global(env, &global) == napi_ok && napi_get_named_property(env, global, "JSON", &json) == napi_ok &&
      napi_get_named_property(env, json, "parse", &parse) == napi_ok) {
    if (napi_create_reference(env, parse, 1, &json_parse) == napi_ok) json_parse_environment = env;
  }
  napi_add_env_cleanup_hook(env, environment_cleanup, env);
  desktop_loop_start(env);
  return exports;
}
