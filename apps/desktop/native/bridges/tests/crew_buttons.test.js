'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { load, settle, views, control, folder, inEndedWorker } = require('./support.js');

const crew = load('crew-buttons.node');
const harness = load('controls_harness.node');

let host;
test.beforeEach(() => {
  crew.removeAll();
  host = harness.setupHost();
});

const buttons = () => views(harness.tree(host), 'AgentButton');
const json = (...controls) => JSON.stringify(controls);
const clickAt = (x, y) => JSON.parse(harness.click(host, x, y) || 'null');

test('exports the four methods and reports availability', () => {
  for (const name of ['available', 'sync', 'remove', 'removeAll']) assert.equal(typeof crew[name], 'function');
  assert.equal(crew.available(), true);
});

test('bad arguments answer false without reaching the library', () => {
  const noop = () => {};
  assert.equal(crew.sync(host, 's', json(control('a')), noop), true);
  const handle7 = Buffer.alloc(7);
  const cases = [
    ['three arguments', () => crew.sync(host, 's', '[]')],
    ['five arguments', () => crew.sync(host, 's', '[]', noop, noop)],
    ['7-byte handle', () => crew.sync(handle7, 's', '[]', noop)],
    ['16-byte handle', () => crew.sync(Buffer.concat([host, host]), 's', '[]', noop)],
    ['handle as string', () => crew.sync('handle', 's', '[]', noop)],
    ['null handle', () => crew.sync(Buffer.alloc(8), 's', '[]', noop)],
    ['empty scope', () => crew.sync(host, '', '[]', noop)],
    ['129-byte scope', () => crew.sync(host, 's'.repeat(129), '[]', noop)],
    ['scope of 65 two-byte letters', () => crew.sync(host, 'é'.repeat(65), '[]', noop)],
    ['scope with a zero character', () => crew.sync(host, 's\u0000x', '[]', noop)],
    ['scope as number', () => crew.sync(host, 5, '[]', noop)],
    ['controls as object', () => crew.sync(host, 's', [], noop)],
    ['controls with a zero character', () => crew.sync(host, 's', '[]\u0000', noop)],
    ['controls of 262,145 bytes', () => crew.sync(host, 's', '[]' + ' '.repeat(262143), noop)],
    ['callback not a function', () => crew.sync(host, 's', '[]', {})],
  ];
  for (const [name, call] of cases) assert.equal(call(), false, name);
  // Had any reached the library, its refusal would have taken the scope's controls away.
  assert.equal(buttons().length, 1);
  assert.equal(crew.sync(host, 's', '[]' + ' '.repeat(262142), noop), true);
  assert.equal(buttons().length, 0);
  assert.equal(crew.sync(host, 's'.repeat(128), '[]', noop), true);
});

test('a click reaches the first callback of its scope exactly once', async () => {
  const first = [];
  const second = [];
  assert.equal(crew.sync(host, 'agent', json(control('stop')), (id) => first.push(id)), true);
  assert.equal(crew.sync(host, 'agent', json(control('stop')), (id) => second.push(id)), true);
  assert.equal(clickAt(50, 20).className, 'AgentButton');
  assert.deepEqual(first, []);
  await settle();
  assert.deepEqual(first, ['stop']);
  await settle();
  assert.deepEqual(first, ['stop']);
  assert.deepEqual(second, []);
});

test('a refused sync ends the binding and the next sync binds anew', async () => {
  const first = [];
  const second = [];
  assert.equal(crew.sync(host, 'agent', json(control('stop')), (id) => first.push(id)), true);
  assert.equal(crew.sync(host, 'agent', json(control('x'), control('x')), () => {}), false);
  assert.equal(buttons().length, 0);
  assert.equal(crew.sync(host, 'agent', json(control('stop')), (id) => second.push(id)), true);
  clickAt(50, 20);
  await settle();
  assert.deepEqual(first, []);
  assert.deepEqual(second, ['stop']);
});

test('an id holding U+0000 is refused rather than reported cut short', () => {
  assert.equal(crew.sync(host, 'agent', json(control('a\u0000b')), () => {}), false);
  assert.equal(buttons().length, 0);
});

test('sixteen bindings at most', () => {
  for (let i = 0; i < 16; i++) assert.equal(crew.sync(host, `s${i}`, '[]', () => {}), true);
  assert.equal(crew.sync(host, 's16', '[]', () => {}), false);
  assert.equal(crew.sync(host, 's3', '[]', () => {}), true);
  crew.remove('s3');
  assert.equal(crew.sync(host, 's16', '[]', () => {}), true);
});

test('remove without a binding leaves controls made outside the addon', () => {
  assert.equal(harness.librarySync(host, 'outside', json(control('a'))), 1);
  crew.remove('outside');
  crew.remove('x'.repeat(129));
  crew.remove();
  assert.equal(buttons().length, 1);
  crew.removeAll();
  assert.equal(buttons().length, 0);
});

test('no click reaches script after remove or removeAll', async () => {
  const clicks = [];
  for (const removal of [() => crew.remove('agent'), () => crew.removeAll()]) {
    assert.equal(crew.sync(host, 'agent', json(control('stop')), (id) => clicks.push(id)), true);
    clickAt(50, 20);
    removal();
    assert.equal(buttons().length, 0);
    await settle();
  }
  assert.deepEqual(clicks, []);
});

test('a throwing callback does not stop later clicks', async () => {
  const clicks = [];
  crew.sync(host, 'agent', json(control('stop')), (id) => {
    clicks.push(id);
    throw new Error('script failure');
  });
  clickAt(50, 20);
  await settle();
  clickAt(50, 20);
  await settle();
  assert.deepEqual(clicks, ['stop', 'stop']);
});

test('a forged handle is refused', () => {
  const forged = Buffer.alloc(8);
  forged.writeBigUInt64LE(0x1234567n);
  assert.equal(crew.sync(forged, 'agent', json(control('a')), () => {}), false);
});

test('a full queue drops clicks without a leak', () => {
  const child = spawnSync(process.execPath, [path.join(__dirname, 'click_flood.js')], {
    env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=1', CORVIO_BRIDGES_DIR: folder },
    encoding: 'utf8',
  });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout.trim(), 'delivered 16 of 20');
});

test('the environment clean-up removes every scope and delivers nothing later', async () => {
  assert.deepEqual(await inEndedWorker('crew-buttons', host), ['bound']);
  assert.equal(buttons().length, 0);
  // The addon's list is empty again: a fresh binding still works here.
  assert.equal(crew.sync(host, 'agent', json(control('a')), () => {}), true);
});

test('an ended worker leaves this environment its scopes, and their clicks reach no one else', async () => {
  for (const claim of [true, false]) {
    crew.removeAll();
    host = harness.setupHost();
    const kept = [];
    const later = [];
    const at = (x) => ({ bounds: { x, y: 10, width: 80, height: 24 } });
    assert.equal(crew.sync(host, 'main', json(control('keep', at(200))), (id) => kept.push(id)), true);
    assert.deepEqual(await inEndedWorker('crew-buttons', host, { claim }), [claim ? 'bound' : 'refused']);
    assert.equal(buttons().length, 1, `claim ${claim}: the worker's clean-up took this environment's scope`);
    // A binding made now may sit where a freed one was; the older scope's click must not reach it.
    assert.equal(crew.sync(host, 'later', json(control('new', at(400))), (id) => later.push(id)), true);
    clickAt(240, 20);
    await settle();
    assert.deepEqual(kept, ['keep'], `claim ${claim}`);
    assert.deepEqual(later, [], `claim ${claim}`);
  }
});

test('a binding id longer than its record field is refused, never copied past it', () => {
  const cases = [[128, true], [143, true], [144, false], [4096, false]];
  for (const [length, expected] of cases) {
    assert.equal(harness.bindId('i'.repeat(length), () => {}), expected, `${length} bytes`);
  }
});
