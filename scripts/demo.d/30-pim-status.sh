# pim-helper permissions: status, request_permission, and the access gate
platform="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
ask pim-helper '{"tool":"status","arguments":{}}'
ask pim-helper '{"tool":"calendar_info","arguments":{"type":"calendars"}}'
# The simulated user grants by default; the grant is kept for the next run.
ask pim-helper '{"tool":"request_permission","arguments":{"permission":"calendar"}}'
# A user who declines: a success with "granted": false.
"$platform" permission reminders answer decline >/dev/null
ask pim-helper '{"tool":"request_permission","arguments":{"permission":"reminders"}}'
ask pim-helper '{"tool":"request_permission","arguments":{"permission":"Calendar"}}'
"$platform" entitlement com.apple.developer.contacts.notes true >/dev/null
"$platform" permission contacts status 4 >/dev/null
ask pim-helper '{"tool":"status","arguments":{}}'
