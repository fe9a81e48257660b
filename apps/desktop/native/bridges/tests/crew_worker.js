'use strict';
// Runs in a worker: binds a scope, clicks, and ends with the click still queued, so the
// environment's clean-up must take the scope away and drop the click.
const { parentPort, workerData } = require('node:worker_threads');
const { load, control } = require('./support.js');

const harness = load('controls_harness.node');
harness.claimMainThread();
const crew = load('crew-buttons.node');
const host = Buffer.from(workerData.host);
crew.sync(host, 'agent', JSON.stringify([control('stop')]), () => parentPort.postMessage('clicked'));
parentPort.postMessage('synced');
harness.click(host, 50, 20);
process.exit(0);
