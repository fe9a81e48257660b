# Contacts: grant access, create, search (folded and by phone digits), update, delete
admin="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
ask pim-helper '{"tool":"contacts_search","arguments":{"query":"zoe"}}'
ask pim-helper '{"tool":"request_permission","arguments":{"permission":"contacts"}}'
"$admin" contacts-add '{"given_name":"Zoë","family_name":"Smith","organization_name":"Acme","phone_numbers":[{"label":"_$!<Mobile>!$_","number":"+1 (555) 123-4567"}],"birthday":{"month":2,"day":29}}' >/dev/null
ask pim-helper '{"tool":"contacts_search","arguments":{"query":"zoe smith"}}'
ask pim-helper '{"tool":"contacts_search","arguments":{"query":"(555) 123"}}'
ask pim-helper '{"tool":"contacts_create","arguments":{"given_name":"Max","family_name":"Müller","email_addresses":[{"label":"_$!<Work>!$_","email":"max@example.com"}]}}'
max=$(printf '%s' '{"tool":"contacts_search","arguments":{"query":"muller"}}' | "$CORVIO_BUILD/apps/desktop/native/apple-apps/PimHelper/pim-helper" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')
ask pim-helper "{\"tool\":\"contacts_update\",\"arguments\":{\"contact_id\":\"$max\",\"job_title\":\"Chef\"}}"
ask pim-helper "{\"tool\":\"contacts_update\",\"arguments\":{\"contact_id\":\"$max\",\"note\":\"likes tea\"}}"
ask pim-helper "{\"tool\":\"contacts_delete\",\"arguments\":{\"contact_id\":\"$max\"}}"
