# pim-helper reminders: a list, a reminder due tomorrow, listing, completing and deleting
platform="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
# The simulated user grants this time.
"$platform" permission reminders answer grant >/dev/null
ask pim-helper '{"tool":"request_permission","arguments":{"permission":"reminders"}}'

# ask_id PROGRAM JSON: like ask, and remembers the "id" of the row in the reply in $id.
ask_id() {
  local shown
  shown=$(ask "$1" "$2")
  printf '%s\n\n' "$shown"
  id=$(printf '%s\n' "$shown" | sed -n '2s/.*"id":"\([^"]*\)".*/\1/p')
}

ask_id pim-helper '{"tool":"reminder_list_create","arguments":{"title":"Errands","color":"Teal"}}'
list=$id
tomorrow=$(date -d tomorrow +%F)
ask_id pim-helper '{"tool":"reminder_create","arguments":{"list_id":"'"$list"'","title":"Buy stamps","due_date":"'"$tomorrow"'T09:30:00","priority":1}}'
reminder=$id
ask pim-helper '{"tool":"reminder_info","arguments":{"type":"lists"}}'
ask pim-helper '{"tool":"reminder_info","arguments":{"type":"reminders","list_id":"'"$list"'","completed":false}}'
ask pim-helper '{"tool":"reminder_update","arguments":{"reminder_id":"'"$reminder"'","completed":true}}'
# A list that still holds a reminder is deleted only with confirm and a reason.
ask pim-helper '{"tool":"reminder_list_delete","arguments":{"list_id":"'"$list"'"}}'
ask pim-helper '{"tool":"reminder_delete","arguments":{"reminder_id":"'"$reminder"'"}}'
ask pim-helper '{"tool":"reminder_list_delete","arguments":{"list_id":"'"$list"'"}}'
