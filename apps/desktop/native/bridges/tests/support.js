'use strict';
// Shared by the addon tests: the addons and the simulated desktop's harness, and small helpers.
const path = require('node:path');

const folder = process.env.CORVIO_BRIDGES_DIR;
if (!folder) throw new Error('CORVIO_BRIDGES_DIR names the folder of the built addons');

const load = (name) => require(path.join(folder, name));

// Thread-safe function calls reach script on a later turn of the event loop, in its poll phase:
// a few turns that each end in the check phase (after poll) let every queued call through.
async function settle() {
  for (let turn = 0; turn < 3; turn++) {
    await new Promise((resolve) => setTimeout(resolve, 5));
    await new Promise((resolve) => setImmediate(resolve));
  }
}

function views(treeText, className) {
  const found = [];
  const walk = (view) => {
    if (view.className === className) found.push(view);
    view.subviews.forEach(walk);
  };
  walk(JSON.parse(treeText));
  return found;
}

function control(id, overrides = {}) {
  return {
    id,
    type: 'button',
    bounds: { x: 10, y: 10, width: 80, height: 24 },
    title: 'Stop',
    accessibilityLabel: 'Stop the agent',
    symbol: '',
    enabled: true,
    visible: true,
    focused: false,
    dark: false,
    prominent: false,
    cornerRadius: 8,
    ...overrides,
  };
}

module.exports = { load, settle, views, control, folder };

// Runs cleanup_worker.js for an addon against the host window and waits for the worker to end;
// then this thread is the simulated main thread again. With claim false the worker stays off the
// main thread, as every worker of a real host is. Resolves to the worker's messages.
async function inEndedWorker(addon, host, { claim = true } = {}) {
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(path.join(__dirname, 'cleanup_worker.js'), {
    env: process.env,
    workerData: { addon, host: [...host], claim },
  });
  const messages = [];
  worker.on('message', (m) => messages.push(m));
  await new Promise((resolve, reject) => {
    worker.on('exit', resolve);
    worker.on('error', reject);
  });
  load('controls_harness.node').claimMainThread();
  await settle();
  return messages;
}

module.exports.inEndedWorker = inEndedWorker;
