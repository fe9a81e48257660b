'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { load, settle, views, inEndedWorker } = require('./support.js');

const toggle = load('alert-toggle.node');
const harness = load('controls_harness.node');

const ids = new Set();
let host;
test.beforeEach(() => {
  for (const id of ids) toggle.remove(id);
  ids.clear();
  host = harness.setupHost();
});

const switches = () => views(harness.tree(host), 'NSHostingView');
function options(controlId, overrides = {}) {
  ids.add(controlId);
  return {
    controlId,
    bounds: { x: 10, y: 20, width: 40, height: 24 },
    checked: false,
    disabled: false,
    visible: true,
    dark: false,
    reduceMotion: false,
    ...overrides,
  };
}
const flipAt = (x, y) => JSON.parse(harness.click(host, x, y) || 'null');

test('exports update, remove and version 2', () => {
  assert.equal(typeof toggle.update, 'function');
  assert.equal(typeof toggle.remove, 'function');
  assert.equal(toggle.version, 2);
});

test('options are checked before the library is called', () => {
  const noop = () => {};
  const bounds = (b) => ({ bounds: { x: 10, y: 20, width: 40, height: 24, ...b } });
  const cases = [
    ['width 2048', bounds({ width: 2048 }), true],
    ['width 2048.5', bounds({ width: 2048.5 }), false],
    ['width 0', bounds({ width: 0 }), false],
    ['height negative', bounds({ height: -1 }), false],
    ['x infinite', bounds({ x: Infinity }), false],
    ['y as text', bounds({ y: '20' }), false],
    ['bounds missing', { bounds: undefined }, false],
    ['checked as number', { checked: 1 }, false],
    ['disabled missing', { disabled: undefined }, false],
    ['reduceMotion as text', { reduceMotion: 'no' }, false],
    ['opacity 1.5', { opacity: 1.5 }, false],
    ['opacity -0.5', { opacity: -0.5 }, false],
    ['opacity NaN', { opacity: NaN }, false],
    ['opacity 0', { opacity: 0 }, true],
    ['opacity -0', { opacity: -0 }, true],
    ['controlId of 129 bytes', { controlId: 'c'.repeat(129) }, false],
    ['controlId of 65 two-byte letters', { controlId: 'é'.repeat(65) }, false],
    ['controlId with a zero character', { controlId: 'a\u0000b' }, false],
    ['controlId empty', { controlId: '' }, false],
    ['controlId of 128 bytes', { controlId: 'c'.repeat(128) }, true],
  ];
  for (const [name, change, expected] of cases) {
    const o = { ...options('probe'), ...change };
    ids.add(o.controlId);
    assert.equal(toggle.update(host, o, noop), expected, name);
  }
  assert.equal(toggle.update(Buffer.alloc(4), options('a'), noop), false);
  assert.equal(toggle.update(Buffer.alloc(8), options('a'), noop), false);
  assert.equal(toggle.update(host, options('a')), false);
  assert.equal(toggle.update(host, options('a'), noop, noop), false);
  assert.equal(toggle.update(host, options('a'), 'callback'), false);
  assert.equal(toggle.update(host, null, noop), false);
  const throwing = options('a');
  Object.defineProperty(throwing, 'checked', { get() { throw new Error('getter'); } });
  assert.equal(toggle.update(host, throwing, noop), false);
  assert.equal(switches().length, 2);
});

test('opacity defaults to fully opaque', () => {
  assert.equal(toggle.update(host, options('a'), () => {}), true);
  assert.equal(switches()[0].properties.alphaValue, 1);
  assert.equal(toggle.update(host, options('a', { opacity: 0.25 }), () => {}), true);
  assert.equal(switches()[0].properties.alphaValue, 0.25);
});

test('a flip reaches the first callback once, as a boolean', async () => {
  const first = [];
  const second = [];
  assert.equal(toggle.update(host, options('a'), (v) => first.push(v)), true);
  assert.equal(toggle.update(host, options('a'), (v) => second.push(v)), true);
  assert.equal(flipAt(20, 30).className, 'NSHostingView');
  await settle();
  assert.deepEqual(first, [true]);
  assert.equal(switches()[0].properties.disabled, true);
  // Until the host confirms, the switch ignores the user and stale updates.
  flipAt(20, 30);
  assert.equal(toggle.update(host, options('a'), () => {}), true);
  assert.equal(switches()[0].properties.checked, true);
  assert.equal(toggle.update(host, options('a', { checked: true }), () => {}), true);
  flipAt(20, 30);
  await settle();
  assert.deepEqual(first, [true, false]);
  assert.deepEqual(second, []);
});

test('a refused update removes the switch and its binding', async () => {
  const first = [];
  const second = [];
  assert.equal(toggle.update(host, options('a'), (v) => first.push(v)), true);
  const forged = Buffer.alloc(8);
  forged.writeBigUInt64LE(0x1234567n);
  assert.equal(toggle.update(forged, options('a'), () => {}), false);
  assert.equal(switches().length, 0);
  assert.equal(toggle.update(host, options('a'), (v) => second.push(v)), true);
  flipAt(20, 30);
  await settle();
  assert.deepEqual(first, []);
  assert.deepEqual(second, [true]);
});

test('no flip reaches script after remove', async () => {
  const flips = [];
  assert.equal(toggle.update(host, options('a'), (v) => flips.push(v)), true);
  flipAt(20, 30);
  toggle.remove('a');
  assert.equal(switches().length, 0);
  toggle.remove('a');
  toggle.remove('x'.repeat(129));
  toggle.remove();
  await settle();
  assert.deepEqual(flips, []);
});

test('a full queue of four drops later flips', async () => {
  const flips = [];
  assert.equal(toggle.update(host, options('a'), (v) => flips.push(v)), true);
  for (let i = 0; i < 6; i++) {
    flipAt(20, 30);
    const confirmed = i % 2 === 0;
    assert.equal(toggle.update(host, options('a', { checked: confirmed }), () => {}), true);
  }
  await settle();
  assert.deepEqual(flips, [true, false, true, false]);
});

test('512 bindings at most', () => {
  for (let i = 0; i < 512; i++) assert.equal(toggle.update(host, options(`s${i}`), () => {}), true);
  assert.equal(toggle.update(host, options('s512'), () => {}), false);
  assert.equal(toggle.update(host, options('s9'), () => {}), true);
  toggle.remove('s9');
  assert.equal(toggle.update(host, options('s512'), () => {}), true);
});

test('the environment clean-up removes every switch and delivers nothing later', async () => {
  assert.deepEqual(await inEndedWorker('alert-toggle', host), ['bound']);
  assert.equal(switches().length, 0);
  assert.equal(toggle.update(host, options('a'), () => {}), true);
});

test('an ended worker leaves this environment its switches, and their flips reach no one else', async () => {
  for (const claim of [true, false]) {
    for (const id of ids) toggle.remove(id);
    ids.clear();
    host = harness.setupHost();
    const kept = [];
    const later = [];
    const at = (x) => ({ bounds: { x, y: 20, width: 40, height: 24 } });
    assert.equal(toggle.update(host, options('main', at(200)), (value) => kept.push(value)), true);
    assert.deepEqual(await inEndedWorker('alert-toggle', host, { claim }), [claim ? 'bound' : 'refused']);
    assert.equal(switches().length, 1, `claim ${claim}: the worker's clean-up took this environment's switch`);
    // A binding made now may sit where a freed one was; the older switch's flip must not reach it.
    assert.equal(toggle.update(host, options('later', at(400)), (value) => later.push(value)), true);
    flipAt(210, 30);
    await settle();
    assert.deepEqual(kept, [true], `claim ${claim}`);
    assert.deepEqual(later, [], `claim ${claim}`);
  }
});
