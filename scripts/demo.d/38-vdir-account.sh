# A vdir account beside the local store: a folder of iCalendar files (as khal, todoman and
# vdirsyncer keep them) registered with corvio-platform, listed and written by pim-helper.
platform="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
"$platform" permission calendar_events status 3 >/dev/null
vdirs=$CORVIO_PLATFORM_ROOT/my-calendars  # a user folder; here inside the demo's temporary folder so it goes with it
mkdir -p "$vdirs/personal"
echo "Personal" >"$vdirs/personal/displayname"
echo "#2E8B57" >"$vdirs/personal/color"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//another program//EN\r\nBEGIN:VEVENT\r\nUID:demo-dentist\r\nSUMMARY:Dentist\r\nDTSTART;TZID=Europe/Berlin:20240507T150000\r\nDTEND;TZID=Europe/Berlin:20240507T160000\r\nX-THEIR-NOTE:kept as it is\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >"$vdirs/personal/demo-dentist.ics"
"$platform" source add-vdir "My calendars" --events "$vdirs"
"$platform" source list
ask pim-helper '{"tool":"calendar_info","arguments":{"type":"calendars"}}'
ask pim-helper '{"tool":"calendar_info","arguments":{"type":"events","start_date":"2024-05-01","end_date":"2024-06-01"}}'
calendar=$("$platform" source list | python3 -c 'import json,sys; print([s for s in json.load(sys.stdin) if s["kind"] == "vdir"][0]["events"]["collections"][0]["identifier"])')
ask pim-helper '{"tool":"calendar_event_create","arguments":{"calendar_id":"'"$calendar"'","title":"Call the plumber","start_date":"2024-05-08T08:00:00","end_date":"2024-05-08T08:30:00"}}'
echo "The account's folder now holds:"
ls "$vdirs/personal"
