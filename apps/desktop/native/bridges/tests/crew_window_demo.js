'use strict';
// Demo: the host's script shows a scope of crew buttons with a focus ring and two switches through
// the addons, a user clicks and flips, and the window is drawn to a PNG.
const { load, settle, control } = require('./support.js');

const crew = load('crew-buttons.node');
const toggle = load('alert-toggle.node');
const harness = load('controls_harness.node');
const output = process.argv[2];

async function main() {
  const host = harness.setupHost();
  const controls = [
    control('pause', { title: 'Pause', symbol: 'pause.fill', bounds: { x: 24, y: 20, width: 110, height: 30 }, cornerRadius: 15 }),
    control('stop', { title: 'Stop', symbol: 'stop.fill', prominent: true, bounds: { x: 146, y: 20, width: 96, height: 30 }, cornerRadius: 15 }),
    control('more', { title: '', symbol: 'ellipsis', bounds: { x: 254, y: 20, width: 30, height: 30 }, cornerRadius: 15 }),
    control('field', { type: 'focus-ring', title: '', focused: true, bounds: { x: 24, y: 80, width: 420, height: 44 }, cornerRadius: 10 }),
  ];
  const clicked = [];
  console.log('crew-buttons.sync:', crew.sync(host, 'agent', JSON.stringify(controls), (id) => clicked.push(id)));
  const flips = [];
  const switchOptions = (controlId, y, checked) => ({
    controlId, bounds: { x: 24, y, width: 51, height: 31 }, checked, disabled: false, visible: true, dark: false,
    reduceMotion: false,
  });
  console.log('alert-toggle.update notifications:', toggle.update(host, switchOptions('notifications', 150, true), (v) => flips.push(['notifications', v])));
  console.log('alert-toggle.update sounds:', toggle.update(host, switchOptions('sounds', 200, false), (v) => flips.push(['sounds', v])));

  harness.click(host, 190, 35);
  harness.click(host, 40, 215);
  await settle();
  console.log('clicked:', JSON.stringify(clicked));
  console.log('flipped:', JSON.stringify(flips));
  // The host confirms the flip, which ends its pending state.
  toggle.update(host, switchOptions('sounds', 200, true), () => {});
  console.log('rendered:', harness.render(host, output), output);
  crew.removeAll();
  toggle.remove('notifications');
  toggle.remove('sounds');
}

main();
