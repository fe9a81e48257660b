# Calendar conversion (no calendar access needed)
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"hebrew","date":"2024-05-01"}}'
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"islamicCivil","date":"2024-05-01T08:30:00Z"}}'
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"japanese","date":"2019-05-01"}}'
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"chinese","date":"2023-03-25"}}'
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"gregorian","date":"2024-10-27T02:30:00"}}'
ask pim-helper '{"tool":"calendar_convert","arguments":{"calendar_identifier":"mayan","date":"2024-05-01"}}'
