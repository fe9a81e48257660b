# The helper protocol: malformed requests and unknown tools
ask pim-helper ''
ask pim-helper '[]'
ask pim-helper '{"tool":"status"}'
ask pim-helper '{"tool":"Status","arguments":{}}'
