#ifndef CORVIO_CREW_BUTTONS_H
#define CORVIO_CREW_BUTTONS_H
/* libCorvioCrewButtons: native buttons and focus rings laid over the host window in named scopes.
   Every function works only on the main thread (elsewhere it does nothing and answers 0). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the main thread with the clicked control's identifier, valid only during the call. */
typedef void (*corvio_crew_buttons_callback)(const char* control_id, void* context);

int32_t corvio_crew_buttons_available(void);
int32_t corvio_crew_buttons_sync(void* view, const char* scope_id, const char* controls_json, void* context,
                                 corvio_crew_buttons_callback callback);
void corvio_crew_buttons_remove(const char* scope_id);
void corvio_crew_buttons_remove_all(void);

#ifdef __cplusplus
}
#endif
#endif
