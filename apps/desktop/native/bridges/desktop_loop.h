#pragma once
// Drives a live desktop's main queue from the script runtime's own event loop (see
// platform/desktop_host_loop.h); with the simulated desktop it does nothing.
#include <node_api.h>

// Installs the driving on the main thread's loop, once.
void desktop_loop_start(napi_env env);
