#include "bridges/addon_support.h"

#include <pthread.h>
#include <stdint.h>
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

/* Every live record of every environment, by serial. The library calls back on the platform main
   thread while each environment changes its own records on its own thread. */
static pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
static binding_record* registry;
static uint64_t last_serial;

static void register_binding(binding_record* record) {
  pthread_mutex_lock(&registry_lock);
  record->serial = ++last_serial;
  record->next_registered = registry;
  registry = record;
  pthread_mutex_unlock(&registry_lock);
}

static void unregister_binding(binding_record* record) {
  pthread_mutex_lock(&registry_lock);
  for (binding_record** link = &registry; *link != NULL; link = &(*link)->next_registered) {
    if (*link == record) {
      *link = record->next_registered;
      break;
    }
  }
  pthread_mutex_unlock(&registry_lock);
}

_Static_assert(sizeof(void*) >= sizeof(uint64_t), "a serial travels whole as the library's context pointer");

void* binding_context(const binding_record* record) { return (void*)(uintptr_t)record->serial; }

/* Under the lock: a record leaves the registry before its function is released, so the function
   is open while it is called here. */
bool binding_queue(void* context, void* data) {
  uint64_t serial = (uintptr_t)context;
  bool queued = false;
  if (serial == 0) return false;
  pthread_mutex_lock(&registry_lock);
  for (binding_record* r = registry; r != NULL; r = r->next_registered) {
    if (r->serial == serial) {
      queued = napi_call_threadsafe_function(r->function, data, napi_tsfn_nonblocking) == napi_ok;
      break;
    }
  }
  pthread_mutex_unlock(&registry_lock);
  return queued;
}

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

/* Out of the list and the registry: nothing reaches the record through either afterwards. */
static void unlink_binding(binding_record* record) {
  for (binding_record** link = &record->list->head; *link != NULL; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      record->next = NULL;
      break;
    }
  }
  unregister_binding(record);
}

static void free_list_when_done(binding_list* list) {
  if (list->ended && list->records == 0) free(list);
}

/* The thread-safe function's finalizer. At environment teardown the runtime may close a function
   before the clean-up hook runs: a record still listed is taken out (and its controls removed)
   before it is freed, so nothing reaches it afterwards. */
static void finish_binding(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  binding_record* record = data;
  binding_list* list = record->list;
  if (binding_listed(list, record)) {
    unlink_binding(record);
    list->rules->remove_native(record->id);
  }
  free(record);
  list->records -= 1;
  free_list_when_done(list);
}

binding_record* binding_add(binding_list* list, napi_env env, const char* id, napi_value callback) {
  size_t length = strlen(id);
  if (binding_count(list) >= list->rules->limit) return NULL;
  binding_record* record = calloc(1, sizeof(binding_record));
  if (record == NULL) return NULL;
  if (length >= sizeof record->id) {
    free(record);
    return NULL;
  }
  memcpy(record->id, id, length + 1);
  record->list = list;
  napi_value name;
  if (napi_create_string_utf8(env, list->rules->resource_name, NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, NULL, name, list->rules->queue_size, 1, record, finish_binding,
                                      NULL, list->rules->call_js, &record->function) != napi_ok) {
    free(record);
    return NULL;
  }
  list->records += 1;
  /* Bindings must not keep the script runtime alive. */
  napi_unref_threadsafe_function(env, record->function);
  record->next = list->head;
  list->head = record;
  register_binding(record);
  return record;
}

/* Unlink before release: once released, the finalizer may free the record on a later turn. */
void binding_remove(binding_record* record) {
  unlink_binding(record);
  record->list->rules->remove_native(record->id);
  napi_release_threadsafe_function(record->function, napi_tsfn_abort);
}

void binding_release_all(binding_list* list) {
  while (list->head != NULL) {
    binding_record* record = list->head;
    unlink_binding(record);
    napi_release_threadsafe_function(record->function, napi_tsfn_abort);
  }
}

/* The environment's clean-up: its own records go, in the library too; other environments' stay. */
static void release_environment(void* data) {
  binding_list* list = data;
  while (list->head != NULL) binding_remove(list->head);
}

static void end_environment(napi_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  binding_list* list = data;
  list->ended = true;
  free_list_when_done(list);
}

bool binding_list_attach(napi_env env, const binding_rules* rules) {
  binding_list* list = calloc(1, sizeof *list);
  if (list == NULL) return false;
  list->rules = rules;
  if (napi_set_instance_data(env, list, end_environment, NULL) != napi_ok) {
    free(list);
    return false;
  }
  return napi_add_env_cleanup_hook(env, release_environment, list) == napi_ok;
}

binding_list* binding_list_of(napi_env env) {
  void* data = NULL;
  if (napi_get_instance_data(env, &data) != napi_ok) return NULL;
  return data;
}
