/* Test support: drives the simulated desktop and its controls from Node, as a user and the host
   would. Never part of a deliverable. */
#include <stdlib.h>
#include <string.h>

#include "CorvioCrewButtons/crew_buttons.h"
#include "bridges/addon_support.h"
#include "platform/sim_controls_control.h"
#include "platform/sim_desktop_control.h"

#define TREE_BYTES (4 * 1024 * 1024)

static napi_value handle_buffer(napi_env env, void* handle) {
  napi_value buffer;
  if (napi_create_buffer_copy(env, sizeof handle, &handle, NULL, &buffer) != napi_ok) return NULL;
  return buffer;
}

static void* handle_of(napi_env env, napi_value value) {
  void* data = NULL;
  size_t length = 0;
  void* handle = NULL;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok || length != sizeof handle) return NULL;
  memcpy(&handle, data, sizeof handle);
  return handle;
}

static size_t args(napi_env env, napi_callback_info info, napi_value* argv, size_t count) {
  size_t argc = count;
  napi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  return argc;
}

static double number_arg(napi_env env, napi_value value) {
  double result = 0;
  napi_get_value_double(env, value, &result);
  return result;
}

static char* string_arg(napi_env env, napi_value value) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return NULL;
  char* text = malloc(length + 1);
  if (text != NULL) napi_get_value_string_utf8(env, value, text, length + 1, &length);
  return text;
}

static napi_value tree_of(napi_env env, void* handle) {
  napi_value result;
  char* text = malloc(TREE_BYTES);
  if (text != NULL && corvio_sim_view_tree(handle, text, TREE_BYTES) == 1) {
    napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
  } else {
    napi_get_null(env, &result);
  }
  free(text);
  return result;
}

/* setupHost(): a fresh desktop with the host window; the content view's handle. */
static napi_value setup_host(napi_env env, napi_callback_info info) {
  (void)info;
  corvio_sim_reset();
  corvio_sim_set_platform_release(26);
  return handle_buffer(env, corvio_sim_setup_host());
}

static napi_value claim_main_thread(napi_env env, napi_callback_info info) {
  (void)env;
  (void)info;
  corvio_sim_claim_main_thread();
  return NULL;
}

/* tree(handle): the view tree document under a view, or null. */
static napi_value tree(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (args(env, info, argv, 1) != 1) return NULL;
  return tree_of(env, handle_of(env, argv[0]));
}

/* click(handle, x, y): a user's click; the tree of the view that got it, or null. */
static napi_value click(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  if (args(env, info, argv, 3) != 3) return NULL;
  void* hit = corvio_sim_click(handle_of(env, argv[0]), number_arg(env, argv[1]), number_arg(env, argv[2]));
  return tree_of(env, hit);
}

static napi_value set_flipped(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  bool flipped = false;
  if (args(env, info, argv, 2) != 2) return NULL;
  napi_get_value_bool(env, argv[1], &flipped);
  corvio_sim_set_flipped(handle_of(env, argv[0]), flipped);
  return NULL;
}

/* render(handle, path): writes the window as PNG; true when written. */
static napi_value render(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  napi_value result;
  if (args(env, info, argv, 2) != 2) return NULL;
  char* path = string_arg(env, argv[1]);
  napi_get_boolean(env, path != NULL && corvio_sim_render_png(handle_of(env, argv[0]), path) == 1, &result);
  free(path);
  return result;
}

/* librarySync(handle, scope, json): the library called directly, outside the addon. */
static napi_value library_sync(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  napi_value result;
  if (args(env, info, argv, 3) != 3) return NULL;
  char* scope = string_arg(env, argv[1]);
  char* json = string_arg(env, argv[2]);
  int32_t accepted = scope && json ? corvio_crew_buttons_sync(handle_of(env, argv[0]), scope, json, NULL, NULL) : 0;
  free(scope);
  free(json);
  napi_create_int32(env, accepted, &result);
  return result;
}

static void no_native(const char* id) { (void)id; }

static const binding_rules probe_rules = {4, "Corvio binding probe", 1, no_native, NULL};

/* bindId(id, callback): whether the addons' binding list takes a binding for an id of any length;
   a binding made is removed again. */
static napi_value bind_id(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  napi_value result;
  if (args(env, info, argv, 2) != 2) return NULL;
  char* id = string_arg(env, argv[0]);
  binding_list* list = binding_list_of(env);
  binding_record* record = id != NULL && list != NULL ? binding_add(list, env, id, argv[1]) : NULL;
  free(id);
  if (record != NULL) binding_remove(record);
  napi_get_boolean(env, record != NULL, &result);
  return result;
}

static napi_value init(napi_env env, napi_value exports) {
  napi_property_descriptor methods[] = {
      {"setupHost", NULL, setup_host, NULL, NULL, NULL, napi_default, NULL},
      {"claimMainThread", NULL, claim_main_thread, NULL, NULL, NULL, napi_default, NULL},
      {"tree", NULL, tree, NULL, NULL, NULL, napi_default, NULL},
      {"click", NULL, click, NULL, NULL, NULL, napi_default, NULL},
      {"setFlipped", NULL, set_flipped, NULL, NULL, NULL, napi_default, NULL},
      {"render", NULL, render, NULL, NULL, NULL, napi_default, NULL},
      {"librarySync", NULL, library_sync, NULL, NULL, NULL, napi_default, NULL},
      {"bindId", NULL, bind_id, NULL, NULL, NULL, napi_default, NULL},
  };
  if (!binding_list_attach(env, &probe_rules)) return NULL;
  napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods);
  return exports;
}

NAPI_MODULE(controls_harness, init)
