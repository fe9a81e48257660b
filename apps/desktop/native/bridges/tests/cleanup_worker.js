'use strict';
// Runs in a worker and binds a crew scope or a switch to the parent's host window. As the claimed
// main thread it clicks and ends with the click still queued, so the environment's clean-up must
// take its control away and drop the click. Unclaimed, it is a worker of a real host: the library
// refuses it, and its clean-up must leave the parent's bindings alone.
const { parentPort, workerData } = require('node:worker_threads');
const { load, control } = require('./support.js');

const harness = load('controls_harness.node');
if (workerData.claim) harness.claimMainThread();
const host = Buffer.from(workerData.host);
const report = () => parentPort.postMessage('delivered');
let bound;
if (workerData.addon === 'crew-buttons') {
  bound = load('crew-buttons.node').sync(host, 'agent', JSON.stringify([control('stop')]), report);
} else {
  const options = { controlId: 'a', bounds: { x: 10, y: 10, width: 80, height: 24 }, checked: false, disabled: false,
    visible: true, dark: false, reduceMotion: false };
  bound = load('alert-toggle.node').update(host, options, report);
}
parentPort.postMessage(bound ? 'bound' : 'refused');
if (bound) harness.click(host, 50, 20);
process.exit(0);
