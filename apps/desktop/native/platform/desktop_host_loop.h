#pragma once
/* Driving the main queue from a host's own event loop. The simulated desktop runs its queue only
 * when asked (see main_thread.h); a live desktop (the X11 one, see README-sim-desktop.md) runs on
 * the host's main thread, where the host's loop watches the server connection and wakes up for
 * the queue's next due work. All functions act on the main thread only. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVIO_DESKTOP_EXPORT __attribute__((visibility("default")))

/* 1 when the desktop is a live one whose main queue the host's loop must drive. */
CORVIO_DESKTOP_EXPORT int32_t corvio_desktop_host_driven(void);
/* The server connection to watch for reading; -1 without one. */
CORVIO_DESKTOP_EXPORT int32_t corvio_desktop_connection_fd(void);
/* Every connection to watch for reading (the server's first), up to capacity; how many there are. */
CORVIO_DESKTOP_EXPORT int32_t corvio_desktop_connection_fds(int32_t* fds, int32_t capacity);
/* Only one loop may drive the desktop, however many addons carry the driving: 1 for the first
   claim (until it is released), 0 after. */
CORVIO_DESKTOP_EXPORT int32_t corvio_desktop_claim_loop(void);
CORVIO_DESKTOP_EXPORT void corvio_desktop_release_loop(void);
/* Shows on the server what the libraries changed (controls made, moved, removed); the loop does
   it before every wait, and a host after a call that must take effect at once. */
CORVIO_DESKTOP_EXPORT void corvio_desktop_show(void);
/* Reads what the server sent, then runs the main-queue work that is due. */
CORVIO_DESKTOP_EXPORT void corvio_desktop_turn(void);
/* Milliseconds until the next queued work is due: -1 nothing queued, 0 due now. */
CORVIO_DESKTOP_EXPORT int64_t corvio_desktop_next_due_ms(void);
/* The host is about to call into a library: facts read from the server before are stale. */
CORVIO_DESKTOP_EXPORT void corvio_desktop_new_turn(void);

#ifdef __cplusplus
}
#endif
