#ifndef CORVIO_ALERT_TOGGLE_H
#define CORVIO_ALERT_TOGGLE_H
/* libCorvioAlertToggle: native on/off switches hosted in the host window, reporting user flips.
   Every function works only on the main thread (elsewhere update answers 0). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the main thread with the flipped-to value (1 or 0). */
typedef void (*corvio_alert_toggle_callback)(int32_t value, void* context);

int32_t corvio_alert_toggle_update(void* view, const char* control_id, double x, double y, double width,
                                   double height, int32_t checked, int32_t disabled, int32_t visible, int32_t dark,
                                   int32_t reduce_motion, double opacity, void* context,
                                   corvio_alert_toggle_callback callback);
/* A null identifier removes every switch. */
void corvio_alert_toggle_remove(const char* control_id);

#ifdef __cplusplus
}
#endif
#endif
