'use strict';
// Runs in a worker: binds a crew scope or a switch to the parent's host window, clicks it, and ends
// with the click still queued, so the environment's clean-up must take the control away and drop
// the click.
const { parentPort, workerData } = require('node:worker_threads');
const { load, control } = require('./support.js');

const harness = load('controls_harness.node');
harness.claimMainThread();
const host = Buffer.from(workerData.host);
const report = () => parentPort.postMessage('delivered');
if (workerData.addon === 'crew-buttons') {
  load('crew-buttons.node').sync(host, 'agent', JSON.stringify([control('stop')]), report);
} else {
  const options = { controlId: 'a', bounds: { x: 10, y: 10, width: 80, height: 24 }, checked: false, disabled: false,
    visible: true, dark: false, reduceMotion: false };
  load('alert-toggle.node').update(host, options, report);
}
parentPort.postMessage('bound');
harness.click(host, 50, 20);
process.exit(0);
