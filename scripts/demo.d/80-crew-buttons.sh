# Crew buttons, a focus ring and two switches over the host window, drawn to a PNG
picture="$CORVIO_BUILD/demo/crew-window.png"
mkdir -p "$(dirname "$picture")"
CORVIO_BRIDGES_DIR="$CORVIO_BUILD/apps/desktop/native/bridges" \
  node "$(dirname "${BASH_SOURCE[0]}")/../../apps/desktop/native/bridges/tests/crew_window_demo.js" "$picture"
