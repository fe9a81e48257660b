/* What the plain C Node-API addons share: strict argument readers, plain result values, a quiet
   call into script, and the list of bindings that each own one thread-safe function to script.
   Every addon keeps its own limits, names and queue sizes and hands them to the list. */
#ifndef CORVIO_BRIDGES_ADDON_SUPPORT_H
#define CORVIO_BRIDGES_ADDON_SUPPORT_H

#define NAPI_VERSION 8
#include <node_api.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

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

/* What an addon binds by, shared by all its environments: its limit, names and queue size, the
   library call that takes an id's controls away, and the step that hands a queued item to script. */
typedef struct binding_rules {
  size_t limit;
  const char* resource_name;
  size_t queue_size;
  void (*remove_native)(const char* id);
  napi_threadsafe_function_call_js call_js;
} binding_rules;

typedef struct binding_list binding_list;

typedef struct binding_record {
  napi_threadsafe_function function;
  /* Never reused: the library is handed this serial, not the address, so a context that outlives
     its record (a library that ignored a removal) names nothing instead of a later record. */
  uint64_t serial;
  binding_list* list;
  char id[144];
  struct binding_record* next;
  /* The process-wide index of live serials, guarded by its own lock. */
  struct binding_record* next_registered;
} binding_record;

/* One environment's bindings, newest first: the addon's instance data in that environment,
   touched only on its script thread. A script thread other than the platform main thread gets
   every library call refused, so its bindings never last. */
struct binding_list {
  binding_record* head;
  const binding_rules* rules;
  /* Records not yet freed, and whether the environment has ended: whichever comes last frees the
     list, since a finalizer may run after the environment's instance data is finalized. */
  size_t records;
  bool ended;
};

/* At module initialisation in env: a new list as the addon's instance data there, and a clean-up
   hook that releases this environment's records (and only these). False when a step fails. */
bool binding_list_attach(napi_env env, const binding_rules* rules);
/* The list of env, or NULL before binding_list_attach. */
binding_list* binding_list_of(napi_env env);

binding_record* binding_find(const binding_list* list, const char* id);
/* A new record for id at the head of the list, its unreferenced thread-safe function calling
   callback; NULL when the list is full, the id does not fit, or a step fails. */
binding_record* binding_add(binding_list* list, napi_env env, const char* id, napi_value callback);
/* The context to hand the library for record. */
void* binding_context(const binding_record* record);
/* Queues data without blocking on the live record that context names; false when there is none or
   its queue refused (data then stays the caller's). Any thread. */
bool binding_queue(void* context, void* data);
/* Whether record is still listed; compares addresses only, since a record that has left the list
   may already be freed. */
bool binding_listed(const binding_list* list, const binding_record* record);
/* Unlinks the record, removes its controls in the library and releases its function in abort
   mode; the finalizer frees the record on a later turn. */
void binding_remove(binding_record* record);
/* The same for every record of the list without calling the library, for an addon that has
   removed everything in the library itself. */
void binding_release_all(binding_list* list);

#endif
