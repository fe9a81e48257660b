# The same controls as real child windows of a host window on a private X server, screenshot as PNG
if command -v Xvfb >/dev/null; then
  screenshot="$CORVIO_BUILD/demo/crew-window-x11.png"
  mkdir -p "$(dirname "$screenshot")"
  CORVIO_BRIDGES_DIR="$CORVIO_BUILD/apps/desktop/native/bridges" \
    node "$(dirname "${BASH_SOURCE[0]}")/../../apps/desktop/native/bridges/tests/crew_window_x11_demo.js" "$screenshot"
else
  echo "no X server to start (Xvfb is not installed): the X11 screenshot is left out"
fi
