# Music helper: status, permission and a catalog search
music_admin="$CORVIO_BUILD/apps/desktop/native/platform/corvio-platform"
ask music-helper '{"tool":"status","arguments":{}}'
# Without a usage description the user is never asked.
ask music-helper '{"tool":"request_permission","arguments":{"permission":"music"}}'
"$music_admin" info NSMusicHelperUsageDescription "Corvio searches the music catalog for you." >/dev/null
# Search never asks for permission itself.
ask music-helper '{"tool":"music_search","arguments":{"query":"blue"}}'
# The simulated user grants access.
ask music-helper '{"tool":"request_permission","arguments":{"permission":"music"}}'
# No catalog yet: a platform error, never made-up results.
ask music-helper '{"tool":"music_search","arguments":{"query":"blue"}}'
"$music_admin" music-catalog import >/dev/null <<'ITEMS'
[
  {"kind":"song","id":"s1","name":"Blue in Green","artist":"Miles Davis","album":"Kind of Blue",
   "url":"https://music.example/s1","duration_seconds":337.5},
  {"kind":"song","id":"s2","name":"So What","artist":"Miles Davis","album":"Kind of Blue","duration_seconds":562},
  {"kind":"song","id":"s3","name":"Deep Blue Sea","artist":"Grace Low"},
  {"kind":"album","id":"a1","name":"Kind of Blue","artist":"Miles Davis","url":"https://music.example/a1"},
  {"kind":"artist","id":"r1","name":"Miles Davis"},
  {"kind":"playlist","id":"p1","name":"Late Night Jazz","curator":"Corvio Editors"}
]
ITEMS
ask music-helper '{"tool":"music_search","arguments":{"query":"BLUE","limit":2}}'
ask music-helper '{"tool":"music_search","arguments":{"query":"miles davis","type":"songs","limit":5.5}}'
ask music-helper '{"tool":"music_search","arguments":{"query":"jazz","type":"Playlists"}}'
