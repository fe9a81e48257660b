/* What the plain C Node-API addons share: strict argument readers, plain result values, a quiet
   call into script, and the list of bindings that each own one thread-safe function to script.
   Every addon keeps its own limits, names and queue sizes and hands them to the list. */
#ifndef CORVIO_BRIDGES_ADDON_SUPPORT_H
#define CORVIO_BRIDGES_ADDON_SUPPORT_H

#define NAPI_VERSION 8
#include <node_api.h>
#include <stdbool.h>
#include <stddef.h>

/* Every bridge names its controls, scopes and operations by ids of 1 to 128 UTF-8 bytes. */
#define MAX_ID_BYTES 128

/* --- values --- */

napi_value make_boolean(napi_env env, bool value);
napi_value make_undefined(napi_env env);
bool is_kind(napi_env env, napi_value value, napi_valuetype kind);
/* Clears an exception that script left pending (a throwing getter or callback). */
void clear_exception(napi_env env);

/* --- arguments --- */

/* Fetches up to capacity arguments; the number the call passed, or (size_t)-1 on failure. Pass
   one more than expected so that an extra argument shows. */
size_t arguments(napi_env env, napi_callback_info info, napi_value* argv, size_t capacity);
/* An id: a string of 1 to MAX_ID_BYTES UTF-8 bytes without a zero byte. The length is asked
   first, since reading into a short buffer would truncate silently. */
bool read_id(napi_env env, napi_value value, char id[MAX_ID_BYTES + 1]);
/* The native view pointer held in a buffer of exactly its size. */
bool read_handle(napi_env env, napi_value value, void** handle);

/* Calls callback with one argument and undefined as receiver; a failure or throw is dropped. */
void call_quietly(napi_env env, napi_value callback, napi_value argument);

/* --- bindings --- */

typedef struct binding_record {
  napi_threadsafe_function function;
  char id[144];
  struct binding_record* next;
} binding_record;

/* One addon's bindings, newest first, and the rules it binds by. Touched only on the script
   thread, which is the platform main thread. */
typedef struct binding_list {
  binding_record* head;
  size_t limit;
  const char* resource_name;
  size_t queue_size;
  /* Takes the id's controls away in the library. */
  void (*remove_native)(const char* id);
  /* The addon's finalizer, which passes its list on to binding_finish. */
  napi_finalize finalize;
  napi_threadsafe_function_call_js call_js;
} binding_list;

binding_record* binding_find(const binding_list* list, const char* id);
/* Compares addresses only: a record that has left the list may already be freed. */
bool binding_listed(const binding_list* list, const binding_record* record);
/* A new record for id at the head of the list, its unreferenced thread-safe function calling
   callback; NULL when the list is full or a step fails. */
binding_record* binding_add(binding_list* list, napi_env env, const char* id, napi_value callback);
/* Unlinks the record, removes its controls in the library and releases its function in abort
   mode; the finalizer frees the record on a later turn. */
void binding_remove(binding_list* list, binding_record* record);
/* Unlinks and releases every record without calling the library, for an addon that has removed
   everything in the library itself. */
void binding_release_all(binding_list* list);
/* The finalizer's work. At environment teardown the runtime may close a function before the
   clean-up hook runs: a record still listed is taken out (and its controls removed) before it is
   freed, so nothing reaches it afterwards. */
void binding_finish(binding_list* list, binding_record* record);

#endif
