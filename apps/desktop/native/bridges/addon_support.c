#include "bridges/addon_support.h"

#include <stdlib.h>
#include <string.h>

/* --- values --- */

napi_value make_boolean(napi_env env, bool value) {
  napi_value result;
  napi_get_boolean(env, value, &result);
  return result;
}

napi_value make_undefined(napi_env env) {
  napi_value result;
  napi_get_undefined(env, &result);
  return result;
}

bool is_kind(napi_env env, napi_value value, napi_valuetype kind) {
  napi_valuetype actual;
  return napi_typeof(env, value, &actual) == napi_ok && actual == kind;
}

void clear_exception(napi_env env) {
  bool pending = false;
  napi_value ignored;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
}

/* --- arguments --- */

size_t arguments(napi_env env, napi_callback_info info, napi_value* argv, size_t capacity) {
  size_t argc = capacity;
  if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok) return (size_t)-1;
  return argc;
}

bool read_id(napi_env env, napi_value value, char id[MAX_ID_BYTES + 1]) {
  size_t length = 0;
  size_t copied = 0;
  if (!is_kind(env, value, napi_string)) return false;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return false;
  if (length < 1 || length > MAX_ID_BYTES) return false;
  if (napi_get_value_string_utf8(env, value, id, MAX_ID_BYTES + 1, &copied) != napi_ok || copied != length) return false;
  return strlen(id) == length;
}

bool read_handle(napi_env env, napi_value value, void** handle) {
  bool buffer = false;
  void* data = NULL;
  size_t length = 0;
  if (napi_is_buffer(env, value, &buffer) != napi_ok || !buffer) return false;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok || length != sizeof *handle || data == NULL) return false;
  memcpy(handle, data, sizeof *handle);
  return true;
}

void call_quietly(napi_env env, napi_value callback, napi_value argument) {
  napi_value receiver;
  if (napi_get_undefined(env, &receiver) != napi_ok) return;
  if (napi_call_function(env, receiver, callback, 1, &argument, NULL) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

/* --- bindings --- */

static size_t binding_count(const binding_list* list) {
  size_t count = 0;
  for (const binding_record* r = list->head; r != NULL; r = r->next) ++count;
  return count;
}

binding_record* binding_find(const binding_list* list, const char* id) {
  for (binding_record* r = list->head; r != NULL; r = r->next) {
    if (strcmp(r->id, id) == 0) return r;
  }
  return NULL;
}

bool binding_listed(const binding_list* list, const binding_record* record) {
  for (const binding_record* r = list->head; r != NULL; r = r->next) {
    if (r == record) return true;
  }
  return false;
}

static void unlink_binding(binding_list* list, binding_record* record) {
  for (binding_record** link = &list->head; *link != NULL; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = NULL;
      return;
    }
  }
}

binding_record* binding_add(binding_list* list, napi_env env, const char* id, napi_value callback) {
  if (binding_count(list) >= list->limit) return NULL;
  binding_record* record = calloc(1, sizeof(binding_record));
  if (record == NULL) return NULL;
  memcpy(record->id, id, strlen(id) + 1);
  napi_value name;
  if (napi_create_string_utf8(env, list->resource_name, NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, NULL, name, list->queue_size, 1, record, list->finalize, NULL,
                                      list->call_js, &record->function) != napi_ok) {
    free(record);
    return NULL;
  }
  /* Bindings must not keep the script runtime alive. */
  napi_unref_threadsafe_function(env, record->function);
  record->next = list->head;
  list->head = record;
  return record;
}

/* Unlink before release: once released, the finalizer may free the record on a later turn. */
void binding_remove(binding_list* list, binding_record* record) {
  unlink_binding(list, record);
  list->remove_native(record->id);
  napi_release_threadsafe_function(record->function, napi_tsfn_abort);
}

void binding_release_all(binding_list* list) {
  while (list->head != NULL) {
    binding_record* record = list->head;
    unlink_binding(list, record);
    napi_release_threadsafe_function(record->function, napi_tsfn_abort);
  }
}

void binding_finish(binding_list* list, binding_record* record) {
  if (binding_listed(list, record)) {
    unlink_binding(list, record);
    list->remove_native(record->id);
  }
  free(record);
}
