#pragma once
// Test control of the simulated buttons, focus rings and switches (Linux substitute only). Test
// support: no deliverable exposes or calls these. Main thread only. Points are in window-content
// coordinates of the window whose content view is given: origin top-left, y downwards.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The platform release the controls report (26 unless set).
void corvio_sim_set_platform_release(int32_t release);
// Makes the window with this number the key window (0: none) and posts the resign and become
// key notifications as the platform does.
void corvio_sim_make_key_window(int64_t number);
// Makes a view's own coordinate system run downwards (flipped) or upwards.
void corvio_sim_set_flipped(void* view, int32_t flipped);
// A user's click at a point: the view under it (hidden views and views whose hit test finds
// nothing let it through) gets the click; an enabled button runs its action, a switch that takes
// input is flipped. Returns the handle of the view that got the click, or null.
void* corvio_sim_click(void* content_view, double x, double y);
// Writes a switch's value binding directly, as the platform's control would; 0 when the hosting
// view has no binding.
int32_t corvio_sim_write_switch(void* hosting_view, int32_t value);
// The view tree under a view as compact JSON: {"className","handle","frame","flipped","hidden",
// "properties","subviews":[...]} with "frame" also given as "contentFrame" in window-content
// coordinates; copied into buffer whole with its terminating zero (1) or not at all (0).
int32_t corvio_sim_view_tree(void* view, char* buffer, int32_t size);
// Renders the window of a view, with its buttons, focus rings and switches, to a PNG file at
// twice the point size; 1 when written.
int32_t corvio_sim_render_png(void* view, const char* path);

#ifdef __cplusplus
}
#endif
