#ifndef CORVIO_LOCATION_H
#define CORVIO_LOCATION_H
/* libCorvioLocation: location permission and one coarse location reduced to its locality.
   Every function must be called on the main thread; every answer is one compact JSON text handed
   to the callback, valid only while the callback runs. */
#ifdef __cplusplus
extern "C" {
#endif

typedef void (*corvio_location_callback)(const char* json, void* context);

void* corvio_location_create(void);
void corvio_location_get_status(void* provider, void* context, corvio_location_callback callback);
void corvio_location_request_permission(void* provider, void* context, corvio_location_callback callback);
void corvio_location_request_location(void* provider, void* context, corvio_location_callback callback);
void corvio_location_cancel(void* provider, void* context, corvio_location_callback callback);
void corvio_location_dispose(void* provider, void* context, corvio_location_callback callback);
void corvio_location_set_authorization_handler(void* provider, void* context, corvio_location_callback callback);

#ifdef __cplusplus
}
#endif
#endif
