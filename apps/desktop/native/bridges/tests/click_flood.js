'use strict';
// Twenty clicks in one turn of the loop against a queue of sixteen: the rest are dropped and freed.
const { load, settle, control } = require('./support.js');

const crew = load('crew-buttons.node');
const harness = load('controls_harness.node');
const host = harness.setupHost();
let delivered = 0;
crew.sync(host, 'agent', JSON.stringify([control('stop')]), () => delivered++);
for (let i = 0; i < 20; i++) harness.click(host, 50, 20);
settle().then(() => {
  process.stdout.write(`delivered ${delivered} of 20\n`);
  // Clicks queued but never delivered are freed when the binding goes.
  for (let i = 0; i < 5; i++) harness.click(host, 50, 20);
  crew.removeAll();
});
