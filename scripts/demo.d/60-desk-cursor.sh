# Desk cursor: one click into the host's renderer view on the simulated desktop
node "${top:-$CORVIO_BUILD/../..}/apps/desktop/native/desk-cursor/demo/click.js" "$CORVIO_BUILD/apps/desktop/native/bridges"
