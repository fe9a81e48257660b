# corvio-mcp: a short MCP session (initialize, list the tools, calls, an error, a cancel); calls
# run concurrently, so their replies come in any order
mcp_session() {
  local lines=("$@")
  printf '> %s\n' "${lines[@]}"
  printf '%s\n' "${lines[@]}" | "$CORVIO_BUILD/apps/desktop/native/mcp/corvio-mcp" |
    python3 -c '
import json, sys
for line in sys.stdin:
    message = json.loads(line)
    tools = message.get("result", {}).get("tools")
    if tools is not None:  # the listing is long: show the names only
        message["result"]["tools"] = [tool["name"] for tool in tools]
    content = message.get("result", {}).get("content")
    if content and "structuredContent" in message["result"]:  # the text repeats it
        content[0]["text"] = "(the JSON of structuredContent)"
    print("<", json.dumps(message, ensure_ascii=False))'
}
mcp_session \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":"20"}}' \
  '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"calendar_convert","arguments":{"calendar_identifier":"hebrew","date":"2024-05-01"}}}' \
  '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"pim_status","arguments":{}}}' \
  '{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"music_search","arguments":{"query":"miles davis","type":"artists"}}}' \
  '{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"calendar_convert","arguments":{"calendar_identifier":"klingon","date":"2024-05-01"}}}' \
  '{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"geo_status","arguments":{}}}' \
  '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":8,"reason":"no longer needed"}}' \
  '{"jsonrpc":"2.0","id":9,"method":"ping"}'
