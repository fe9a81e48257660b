// The desk-cursor addon through the real library on the simulated desktop.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const folder = process.env.CORVIO_ADDON_DIR;
const sim = require(path.join(folder, 'corvio_sim_harness.node'));
const desk = require(path.join(folder, 'desk-cursor.node'));

const turn = () => new Promise((resolve) => setImmediate(resolve));
const click = { type: 'click', x: 300, y: 250, button: 0, count: 1 };

function fresh() {
  desk.dispose();
  sim.reset();
  return sim.setupHost();
}

function requestText(handle, id, action = click, extra = {}) {
  const expected = JSON.parse(desk.inspect(handle));
  return JSON.stringify({ id, tag: '1000', viewport: { x: 100, y: 100, width: 800, height: 600 }, expected, action, ...extra });
}

// Advances the simulated clock and lets Node's loop turn until check() holds.
async function until(check, rounds = 400) {
  for (let i = 0; i < rounds && !check(); i++) {
    sim.advance(5);
    await turn();
  }
  assert.ok(check(), 'condition not reached');
}

sim.startPump();

test('a click runs from inspect to end with a synchronous permit and a queued report', async () => {
  const handle = fresh();
  assert.equal(desk.available(), true);
  const permits = [];
  const reports = [];
  const accepted = desk.begin(handle, 'op-1', requestText(handle, 'op-1'),
    (text) => {
      permits.push(JSON.parse(text));
      setImmediate(() => assert.equal(desk.authorize('op-1', permits.length - 1, true), true));
    },
    () => true,
    (text) => reports.push(JSON.parse(text)));
  assert.equal(accepted, true);
  assert.equal(JSON.parse(desk.diagnose()).branch, 'accepted');
  await until(() => reports.length === 1);
  assert.deepEqual(permits.map((p) => p.index), [0, 1, 2]);
  assert.equal(reports[0].ok, true);
  assert.equal(reports[0].deliveredEvents, 3);
  assert.deepEqual(reports[0].cursor, { x: 300, y: 250 });
  assert.deepEqual(JSON.parse(desk.state('op-1')),
    { deliveredEvents: 3, humanEpoch: 0, interrupted: false, ownsCurrentEvent: false, postedEvents: 3 });
  assert.equal(sim.postedCount(), 3);
  desk.end('op-1');
  assert.equal(desk.state('op-1'), null);
  assert.equal(sim.localMonitors(), 0);
});

test('arguments are checked before the library is called', () => {
  const handle = fresh();
  const ok = () => true;
  const text = requestText(handle, 'op-1');
  const short = Buffer.alloc(7);
  assert.equal(desk.begin(short, 'op-1', text, ok, ok, ok), false);
  assert.deepEqual(JSON.parse(desk.diagnose()),
    { bridgeBranch: 'bridge_arguments', branch: 'bridge_arguments', effects: 'not_started', requestId: 'op-1' });
  assert.equal(desk.begin(handle, 'op 1', text, ok, ok), false, 'five arguments');
  assert.equal(JSON.parse(desk.diagnose()).requestId, '', 'an id with a space is not echoed');
  assert.equal(desk.begin(handle, 'a'.repeat(129), text, ok, ok, ok), false);
  assert.equal(desk.begin(handle, 'op\u00001', text, ok, ok, ok), false, 'an id with a zero byte');
  assert.equal(desk.begin(Buffer.alloc(8), 'op-1', text, ok, ok, ok), false);
  assert.equal(JSON.parse(desk.diagnose()).branch, 'bridge_handle');
  assert.equal(desk.begin(handle, 'op-1', 'x'.repeat(0x30001), ok, ok, ok), false);
  assert.equal(desk.begin(handle, 'op-1', text, ok, 'no', ok), false);
  assert.equal(desk.authorize('op-1', 2.5, true), false);
  assert.equal(desk.authorize('op-1', -1, true), false);
  assert.equal(desk.authorize('op-1', 0, 1), false);
  assert.equal(desk.state(), null);
  assert.equal(desk.inspect(Buffer.alloc(8)), null);
  assert.equal(desk.inspect(handle, 1), null);
});

test('a request whose own id differs from the id argument is refused at the bridge', () => {
  const handle = fresh();
  const ok = () => true;
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-2'), ok, ok, ok), false);
  assert.equal(JSON.parse(desk.diagnose()).branch, 'bridge_arguments');
  assert.equal(desk.state('op-2'), null, 'the library never saw it');
  // A begin the library refuses removes the bridge's record at once.
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1', { type: 'fly' }), ok, ok, ok), false);
  assert.equal(JSON.parse(desk.diagnose()).branch, 'event_plan_invalid');
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1'), ok, ok, ok), true, 'not busy');
  desk.end('op-1');
});

test('a second begin is busy at the bridge, and an unknown end leaves the library alone', () => {
  const handle = fresh();
  const ok = () => true;
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1'), ok, ok, ok), true);
  assert.equal(desk.begin(handle, 'op-2', requestText(handle, 'op-2'), ok, ok, ok), false);
  assert.equal(JSON.parse(desk.diagnose()).branch, 'bridge_busy');
  desk.end('op-2');
  assert.notEqual(desk.state('op-1'), null);
  desk.end('op-1');
  assert.equal(desk.state('op-1'), null);
});

test('permit-event consent must be the Boolean true; exceptions count as refusal', async () => {
  for (const answer of [() => 'true', () => { throw new Error('no'); }]) {
    const handle = fresh();
    const reports = [];
    assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1'),
      () => setImmediate(() => desk.authorize('op-1', 0, true)), answer, (text) => reports.push(JSON.parse(text))), true);
    await until(() => reports.length === 1);
    assert.equal(reports[0].code, 'office_native_permit_rejected');
    assert.equal(reports[0].targetDiagnostic.branch, 'before_post');
    assert.equal(sim.postedCount(), 0);
    desk.end('op-1');
  }
});

test('a throwing permit function refuses the permit', async () => {
  const handle = fresh();
  const reports = [];
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1'), () => { throw new Error('x'); }, () => true,
    (text) => reports.push(JSON.parse(text))), true);
  await until(() => reports.length === 1);
  assert.equal(reports[0].code, 'office_native_permit_rejected');
  desk.end('op-1');
});

test('human input reaches the monitor function and halts the operation', async () => {
  const handle = fresh();
  const notices = [];
  const reports = [];
  assert.equal(desk.monitor((text) => notices.push(JSON.parse(text))), true);
  assert.equal(desk.monitor(() => {}), false, 'one monitor at a time');
  assert.equal(desk.begin(handle, 'op-1', requestText(handle, 'op-1'), () => {}, () => true,
    (text) => reports.push(JSON.parse(text))), true);
  sim.injectMouse(5, 500, 500, 0);
  sim.injectMouse(5, 510, 500, 0);
  await until(() => reports.length === 1 && notices.length === 1);
  assert.equal(reports[0].code, 'office_user_input');
  assert.deepEqual(notices, [{ humanEpoch: 2 }]);
  desk.end('op-1');
  assert.equal(sim.enabledTaps(), 1, 'the human callback keeps the tap');
  desk.dispose();
  assert.equal(sim.enabledTaps(), 0);
});

// The environment ends while an operation waits for its permit and a monitor is installed: the
// clean-up hook and the thread-safe functions' finalizers may run in any order.
test('the script environment may end with an operation running', () => {
  const { spawnSync } = require('node:child_process');
  const script = `
    const path = require('node:path');
    const sim = require(path.join(${JSON.stringify(folder)}, 'corvio_sim_harness.node'));
    const desk = require(path.join(${JSON.stringify(folder)}, 'desk-cursor.node'));
    sim.reset();
    const handle = sim.setupHost();
    const expected = JSON.parse(desk.inspect(handle));
    const text = JSON.stringify({ id: 'op-1', tag: '7', viewport: { x: 100, y: 100, width: 800, height: 600 }, expected,
      action: { type: 'move', x: 300, y: 250 } });
    desk.monitor(() => {});
    const begun = desk.begin(handle, 'op-1', text, () => {}, () => true, () => {});
    sim.run();
    sim.injectMouse(5, 500, 500, 0);
    process.stdout.write(begun ? 'begun' : 'refused');
    setImmediate(() => process.exit(0));
  `;
  const child = spawnSync(process.execPath, ['-e', script], { env: process.env, encoding: 'utf8', timeout: 30000 });
  assert.equal(child.stdout, 'begun');
  assert.equal(child.status, 0, child.stderr);
});

test('monitor off the main thread answers false, as the library ignored it', async () => {
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(`
    const desk = require(require('node:path').join(${JSON.stringify(folder)}, 'desk-cursor.node'));
    require('node:worker_threads').parentPort.postMessage([desk.available(), desk.monitor(() => {})]);
  `, { eval: true });
  const [answer] = await Promise.all([
    new Promise((resolve) => worker.once('message', resolve)),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.deepEqual(answer, [false, false], 'a worker is not the main thread');
});
