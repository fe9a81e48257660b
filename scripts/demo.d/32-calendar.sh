# Calendar: a weekly event, one occurrence changed and deleted
"$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform" permission calendar_events status 3 >/dev/null
create='{"tool":"calendar_event_create","arguments":{"title":"Team sync","start_date":"2024-05-06T09:00:00","end_date":"2024-05-06T09:30:00","recurrence":{"frequency":"weekly","occurrence_count":4},"alarms":[10]}}'
created=$(ask pim-helper "$create")
echo "$created"
sync_id=$(tail -n 1 <<<"$created" | python3 -c 'import json,sys; print(json.load(sys.stdin)["output"]["event"]["id"])')
ask pim-helper '{"tool":"calendar_info","arguments":{"type":"events","start_date":"2024-05-01","end_date":"2024-06-01"}}'
ask pim-helper '{"tool":"calendar_event_update","arguments":{"event_id":"'"$sync_id"'","occurrence_date":"2024-05-13","title":"Team sync (planning)","start_date":"2024-05-13T10:00:00","end_date":"2024-05-13T11:00:00"}}'
ask pim-helper '{"tool":"calendar_event_delete","arguments":{"event_id":"'"$sync_id"'","occurrence_date":"2024-05-13"}}'
ask pim-helper '{"tool":"calendar_info","arguments":{"type":"events","start_date":"2024-05-01","end_date":"2024-06-01"}}'
