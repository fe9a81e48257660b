'use strict';
// Demo on the X11 desktop: a host window of this process on a private X server, crew buttons, a
// focus ring and a switch shown through the addons as child windows of it, a click on a button and
// on the switch posted with XTest, and the server's image of the window saved as a PNG.
const path = require('node:path');
const { startServer } = require('./x11_server.js');

const folder = process.env.CORVIO_BRIDGES_DIR;
const output = process.argv[2];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function control(id, overrides) {
  return {
    id, type: 'button', title: '', accessibilityLabel: id, symbol: '', enabled: true, visible: true, focused: false,
    dark: false, prominent: false, cornerRadius: 15, ...overrides,
  };
}

async function main() {
  try {
    process.env.DISPLAY = await startServer();
  } catch (error) {
    // Without a display the rest of the demo still stands: this part says so and steps aside.
    console.log(`${error.message}: the X11 screenshot is left out`);
    return;
  }
  process.env.CORVIO_DESKTOP = 'x11';
  // The desktop is chosen when the libraries load: after the server and the setting are there.
  const host = require(path.join(folder, 'x11_host_harness.node'));
  const handle = host.open();
  const crew = require(path.join(folder, 'crew-buttons.node'));
  const toggle = require(path.join(folder, 'alert-toggle.node'));
  const clicked = [];
  const controls = [
    control('pause', { title: 'Pause', symbol: 'pause.fill', bounds: { x: 24, y: 20, width: 110, height: 30 } }),
    control('stop', { title: 'Stop', symbol: 'stop.fill', dark: true, bounds: { x: 146, y: 20, width: 96, height: 30 } }),
    control('field', { type: 'focus-ring', focused: true, bounds: { x: 24, y: 80, width: 420, height: 44 }, cornerRadius: 10 }),
  ];
  console.log('crew-buttons.sync:', crew.sync(handle, 'agent', JSON.stringify(controls), (id) => clicked.push(id)));
  const flips = [];
  const options = (checked) => ({
    controlId: 'sounds', bounds: { x: 24, y: 150, width: 51, height: 31 }, checked, disabled: false, visible: true,
    dark: false, reduceMotion: true,
  });
  console.log('alert-toggle.update:', toggle.update(handle, options(false), (v) => flips.push(v)));
  await pause(50);
  for (const [x, y] of [[190, 35], [50, 165]]) {
    host.pointerTo(x, y);
    host.button(true);
    host.button(false);
  }
  host.pointerTo(600, 500);
  await pause(50);
  console.log('clicked:', JSON.stringify(clicked));
  console.log('flipped:', JSON.stringify(flips));
  // The host confirms the flip, which ends its pending state.
  toggle.update(handle, options(true), () => {});
  await pause(50);
  console.log('screenshot written:', Boolean(host.screenshot(output)), output);
  crew.removeAll();
  toggle.remove('sounds');
  host.close();
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
