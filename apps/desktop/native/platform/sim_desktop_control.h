#pragma once
// Test control of the simulated desktop (Linux substitute only). Test support: no deliverable
// exposes or calls these. All functions act on the main thread of the simulation.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every display, window, view, tap, monitor, queued item and posted event, and grants
// both permissions again. The clock keeps its value (it is monotonic).
void corvio_sim_reset(void);
// Makes the calling thread the main thread.
void corvio_sim_claim_main_thread(void);

// Builds the usual host desktop: display 1 (0,0 1440x900, scale 2), the host window (number 101,
// this process, key, frontmost and active) at global (100,100 800x600) whose content view
// "BridgedContentView" holds "WebContentsViewCocoa" holding the renderer
// "RenderWidgetHostViewCocoa", both filling it; the renderer is the first responder; the cursor at
// (0,0). Returns the content view's handle.
void* corvio_sim_setup_host(void);
// The renderer view's handle in the usual host desktop, or null.
void* corvio_sim_renderer_handle(void);
// Adds a window of process pid in front of all others at global rect; returns its number.
int64_t corvio_sim_cover(double x, double y, double width, double height, int32_t pid, double alpha);
// Moves a window to global origin (x, y).
void corvio_sim_move_window(int64_t number, double x, double y);
// pid 0: no frontmost application.
void corvio_sim_set_frontmost(int32_t pid, int32_t active);
void corvio_sim_set_permissions(int32_t accessibility, int32_t listening);
void corvio_sim_set_cursor_readable(int32_t readable);
// Hides or shows a view.
void corvio_sim_set_hidden(void* handle, int32_t hidden);

// Human input from the hardware (source state 1, no process): key down/up (10/11), flags changed
// (12) with the key's code, mouse kinds with a location and a button number.
void corvio_sim_inject_key(uint32_t kind, uint16_t code, uint64_t flags);
void corvio_sim_inject_mouse(uint32_t kind, double x, double y, uint32_t button);
// The platform disables every enabled tap (by time-out); their callbacks learn it on the main queue.
void corvio_sim_disable_taps(void);
// Number of enabled taps.
int32_t corvio_sim_enabled_taps(void);
// Number of application monitors installed.
int32_t corvio_sim_local_monitors(void);

// While withholding, posted events wait instead of travelling; release sends the waiting ones
// on (in order), discard loses them.
void corvio_sim_withhold(int32_t withhold);
void corvio_sim_release_withheld(void);
void corvio_sim_discard_withheld(void);
int32_t corvio_sim_withheld_count(void);
// Delivers the next event that reaches the application as if it were aimed at another window
// (number 0: no window).
void corvio_sim_misroute_next(int64_t window_number);

// Sends the posted event at index on its way once more (as a duplicate delivery would).
void corvio_sim_redeliver(int32_t index);

// Runs due main-queue work; returns how many items ran.
int32_t corvio_sim_run(void);
// Advances the virtual clock, running due work.
void corvio_sim_advance_ms(double milliseconds);
int32_t corvio_sim_pending(void);

// Events posted by this process so far, and how many of them reached the application.
int32_t corvio_sim_posted_count(void);
int32_t corvio_sim_app_delivered_count(void);
// The posted event at index as compact JSON {"kind","flags","x","y","fields":{...},"text",...} into
// buffer; 1 when written.
int32_t corvio_sim_posted_event(int32_t index, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif
