// The crew-buttons and alert-toggle addons through the real libraries on the X11 desktop: a
// private X server for this file, a host window of this process, real clicks and keys posted with
// XTest, and the server's own image of the host window, saved as PNG in the build folder.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startServer } = require('./x11_server.js');

const folder = process.env.CORVIO_ADDON_DIR;
const shots = process.env.CORVIO_SCREENSHOT_DIR;

let host;
let crew;
let toggle;
let handle;

test.before(async () => {
  assert.ok(shots, 'CORVIO_SCREENSHOT_DIR names the folder for the screenshots');
  process.env.DISPLAY = await startServer();
  process.env.CORVIO_DESKTOP = 'x11';
  host = require(path.join(folder, 'x11_host_harness.node'));
  handle = host.open();
  assert.ok(Buffer.isBuffer(handle), 'the host window opened');
  // The desktop is chosen when the libraries load: after the server and the setting are there.
  crew = require(path.join(folder, 'crew-buttons.node'));
  toggle = require(path.join(folder, 'alert-toggle.node'));
});

test.after(() => {
  if (crew) crew.removeAll();
  if (host) host.close();
});

test.beforeEach(async () => {
  crew.removeAll();
  toggle.remove('alerts');
  host.pointerTo(700, 550);
  host.focus(true);
  await shown();
  host.take();
});

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A few turns of the loop: the events the server sent were read, what the libraries changed is on
// screen, and callbacks reached script (each a turn later than the event behind it).
async function shown() {
  for (let i = 0; i < 4; i++) {
    await pause(15);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

// The host window as the server shows it at this moment; also saved as <name>.png.
function capture(name) {
  const image = host.screenshot(path.join(shots, `${name}.png`));
  assert.ok(image, `screenshot ${name}`);
  const words = new Uint32Array(image.pixels.buffer, image.pixels.byteOffset, image.width * image.height);
  return {
    width: image.width,
    height: image.height,
    at(x, y) {
      const word = words[y * image.width + x];
      return [(word >> 16) & 255, (word >> 8) & 255, word & 255];
    },
  };
}

// The same once the loop has turned.
async function screenshot(name) {
  await shown();
  return capture(name);
}

// Colours of the controls' look over the host's white page.
const looks = {
  white: ([r, g, b]) => r > 245 && g > 245 && b > 245,
  darkButton: ([r, g, b]) => r < 110 && g < 110 && b < 120,
  lightButton: ([r, g, b]) => r > 200 && r < 240 && b > 205 && b < 245,
  ring: ([r, g, b]) => b > 200 && r < 130 && g < 190,
  greenTrack: ([r, g, b]) => g > 150 && r < 120 && b < 150,
  greyTrack: ([r, g, b]) => r > 180 && r < 220 && Math.abs(r - g) < 8,
  darkTrack: ([r, g, b]) => r < 110 && Math.abs(r - g) < 8 && b >= r,
};

function expectLooks(image, points) {
  for (const [label, x, y, look] of points) {
    const pixel = image.at(x, y);
    assert.ok(looks[look](pixel), `${label} at (${x}, ${y}) should be ${look}, is ${pixel}`);
  }
}

function control(id, overrides = {}) {
  return {
    id, type: 'button', bounds: { x: 40, y: 30, width: 120, height: 32 }, title: '', accessibilityLabel: id,
    symbol: '', enabled: true, visible: true, focused: false, dark: true, prominent: false, cornerRadius: 16,
    ...overrides,
  };
}

function switchOptions(overrides = {}) {
  return {
    controlId: 'alerts', bounds: { x: 40, y: 200, width: 51, height: 31 }, checked: false, disabled: false,
    visible: true, dark: false, reduceMotion: true, ...overrides,
  };
}

const sync = (controls, onClick = () => {}) => crew.sync(handle, 'agent', JSON.stringify(controls), onClick);

test('buttons, a focus ring and a switch are drawn where the libraries put them', async () => {
  assert.equal(sync([
    control('pause'),
    control('stop', { dark: false, bounds: { x: 200, y: 30, width: 96, height: 32 } }),
    control('field', { type: 'focus-ring', focused: true, bounds: { x: 40, y: 100, width: 300, height: 40 }, cornerRadius: 10 }),
  ]), true);
  assert.equal(toggle.update(handle, switchOptions({ checked: true }), () => {}), true);
  const image = await screenshot('controls-shown');
  expectLooks(image, [
    ['dark button', 60, 46, 'darkButton'],
    ['left of the dark button', 36, 46, 'white'],
    ['above the dark button', 100, 27, 'white'],
    ['outside the capsule, inside its frame', 41, 31, 'white'],
    ['light button', 215, 46, 'lightButton'],
    ['ring top edge', 190, 100, 'ring'],
    ['ring left edge', 40, 120, 'ring'],
    ['inside the ring, the host', 190, 120, 'white'],
    ['switch track on the off side', 48, 215, 'greenTrack'],
    ['switch knob on the on side', 78, 215, 'white'],
    ['below the switch', 60, 236, 'white'],
  ]);
  // A window for each button and for each ring (every button has one, unmapped while it is not
  // focused), and one for the switch.
  assert.deepEqual(host.children(), { count: 6, mapped: 4 });
});

test('removal takes the windows away at once, and no callback arrives after it', async () => {
  const removals = [
    ['a sync that leaves the button out', () => sync([])],
    ['removal of its scope', () => crew.remove('agent')],
    ['removal of every scope', () => crew.removeAll()],
  ];
  for (const [label, remove] of removals) {
    const clicks = [];
    assert.equal(sync([control('pause')], (id) => clicks.push(id)), true);
    expectLooks(await screenshot('removal-before'), [[`${label}: shown`, 60, 46, 'darkButton']]);
    host.pointerTo(60, 46);
    host.button(true);
    await shown();
    remove();
    // Gone before the loop turns again.
    expectLooks(capture('removal-after'), [[`${label}: gone`, 60, 46, 'white']]);
    assert.deepEqual(host.children(), { count: 0, mapped: 0 }, `${label}: windows destroyed`);
    host.button(false);
    await shown();
    assert.deepEqual(clicks, [], `${label}: a release after the removal`);
  }
  assert.equal(toggle.update(handle, switchOptions(), () => {}), true);
  expectLooks(await screenshot('switch-before'), [['switch', 82, 215, 'greyTrack']]);
  toggle.remove('alerts');
  expectLooks(capture('switch-after'), [['switch gone', 82, 215, 'white']]);
  assert.deepEqual(host.children(), { count: 0, mapped: 0 });
});

test('a click reports its button once; a drag off it, a disabled button, a host key and a ring report nothing', async () => {
  const clicks = [];
  const onClick = (id) => clicks.push(id);
  assert.equal(sync([control('pause'), control('stop', { bounds: { x: 200, y: 30, width: 96, height: 32 } })], onClick), true);
  await shown();
  host.pointerTo(240, 46);
  host.button(true);
  host.button(false);
  await shown();
  assert.deepEqual(clicks, ['stop']);

  host.pointerTo(60, 46);
  host.button(true);
  host.pointerTo(60, 90);
  host.button(false);
  await shown();
  assert.deepEqual(clicks, ['stop'], 'a press released off the button');

  // Pressed from one button, released on the other: neither was clicked.
  host.pointerTo(60, 46);
  host.button(true);
  host.pointerTo(240, 46);
  host.button(false);
  await shown();
  assert.deepEqual(clicks, ['stop'], 'a press released on another button');

  // A key typed into the host while the pointer rests on a button goes to the host.
  host.pointerTo(60, 46);
  host.tapKey('space');
  await shown();
  assert.deepEqual(clicks, ['stop'], 'space typed into the host');
  assert.ok(host.take().some((r) => r.type === 'key' && r.text === ' '), 'the host got the space');

  assert.equal(sync([control('pause', { enabled: false })], onClick), true);
  host.pointerTo(60, 46);
  host.button(true);
  host.button(false);
  await shown();
  assert.deepEqual(clicks, ['stop'], 'a disabled button');

  // A click on a focus ring's rim falls through to the host's page.
  assert.equal(sync([control('field', { type: 'focus-ring', focused: true, bounds: { x: 40, y: 100, width: 300, height: 40 } })], onClick), true);
  expectLooks(await screenshot('ring-clicked'), [['ring', 190, 100, 'ring']]);
  host.take();
  host.pointerTo(190, 100);
  host.button(true);
  host.button(false);
  await shown();
  const presses = host.take().filter((r) => r.type === 'press').map((r) => [r.x, r.y]);
  assert.deepEqual(presses, [[190, 100]], 'the host got the click through the ring');
  assert.deepEqual(clicks, ['stop']);
});

test('space and return activate the control that holds the focus, once each', async () => {
  const clicks = [];
  const flips = [];
  assert.equal(sync([control('pause')], (id) => clicks.push(id)), true);
  assert.equal(toggle.update(handle, switchOptions(), (value) => flips.push(value)), true);
  await shown();
  assert.equal(host.focusChildAt(60, 46), true);
  await shown();
  host.tapKey('space');
  host.tapKey('Return');
  host.tapKey('a');
  await shown();
  assert.deepEqual(clicks, ['pause', 'pause']);
  assert.equal(host.focusChildAt(60, 215), true);
  await shown();
  host.tapKey('space');
  await shown();
  assert.deepEqual(flips, [true]);
});

test('the pointer shades a button when over it and more while pressing it', async () => {
  assert.equal(sync([control('stop', { dark: false })]), true);
  const brightness = async (name) => {
    const [r, g, b] = (await screenshot(name)).at(60, 46);
    return r + g + b;
  };
  const plain = await brightness('button-plain');
  host.pointerTo(60, 46);
  const hovered = await brightness('button-hovered');
  host.button(true);
  const pressed = await brightness('button-pressed');
  host.pointerTo(60, 90);
  const left = await brightness('button-pressed-outside');
  host.button(false);
  assert.ok(plain > hovered && hovered > pressed, `plain ${plain}, hovered ${hovered}, pressed ${pressed}`);
  assert.equal(left, plain, 'a press that left the button shows it plain');
});

test('a click flips the switch once and its drawing follows', async () => {
  const flips = [];
  assert.equal(toggle.update(handle, switchOptions(), (value) => flips.push(value)), true);
  expectLooks(await screenshot('switch-off'), [['off track', 80, 215, 'greyTrack'], ['off knob', 55, 215, 'white']]);
  host.pointerTo(65, 215);
  host.button(true);
  host.button(false);
  await shown();
  assert.deepEqual(flips, [true]);
  // Pending until the host confirms: on, and greyed out (half opaque over the white page).
  const pending = (await screenshot('switch-pending')).at(55, 215);
  assert.ok(pending[1] > pending[0] + 40 && pending[0] > 120, `pending track ${pending}`);
  host.pointerTo(65, 215);
  host.button(true);
  host.button(false);
  await shown();
  assert.deepEqual(flips, [true], 'a pending switch takes no second flip');
  assert.equal(toggle.update(handle, switchOptions({ checked: true }), () => {}), true);
  expectLooks(await screenshot('switch-on'), [['on track', 48, 215, 'greenTrack'], ['on knob', 78, 215, 'white']]);
  assert.equal(toggle.update(handle, switchOptions({ checked: false, dark: true }), () => {}), true);
  expectLooks(await screenshot('switch-dark'), [['dark track', 80, 215, 'darkTrack']]);

  // At opacity 0 nothing of it shows, and a click there reaches the host instead.
  assert.equal(toggle.update(handle, switchOptions({ opacity: 0 }), () => {}), true);
  expectLooks(await screenshot('switch-transparent'), [['no track', 82, 215, 'white'], ['no knob', 55, 215, 'white']]);
  host.take();
  host.pointerTo(65, 215);
  host.button(true);
  host.button(false);
  await shown();
  assert.deepEqual(flips, [true]);
  assert.ok(host.take().some((r) => r.type === 'press'), 'the host got the click');
});

test('a switch moves its knob over a few frames, or at once under reduced motion', async () => {
  const cases = [
    { reduceMotion: true, knobAtFirst: [78, 215], trackAtFirst: [48, 215] },
    { reduceMotion: false, knobAtFirst: [55, 215], trackAtFirst: [82, 215] },
  ];
  for (const { reduceMotion, knobAtFirst, trackAtFirst } of cases) {
    toggle.remove('alerts');
    // A new switch shows its value at once, whatever its motion.
    assert.equal(toggle.update(handle, switchOptions({ reduceMotion }), () => {}), true);
    await shown();
    assert.equal(toggle.update(handle, switchOptions({ reduceMotion, checked: true }), () => {}), true);
    // The update is shown when the call returns, before any frame of a move could run.
    const label = `reduceMotion ${reduceMotion}`;
    expectLooks(capture(`switch-first-frame-${reduceMotion ? 'reduced' : 'animated'}`), [
      [`${label}: knob`, ...knobAtFirst, 'white'], [`${label}: track`, ...trackAtFirst, 'greenTrack'],
    ]);
    await pause(300);
    expectLooks(await screenshot(`switch-moved-${reduceMotion ? 'reduced' : 'animated'}`), [
      [`${label}: knob at the end`, 78, 215, 'white'], [`${label}: track`, 48, 215, 'greenTrack'],
    ]);
  }
});

test('controls keep their content positions when the host window resizes', async () => {
  assert.equal(sync([
    control('pause'),
    control('field', { type: 'focus-ring', focused: true, bounds: { x: 40, y: 100, width: 300, height: 40 }, cornerRadius: 10 }),
  ]), true);
  assert.equal(toggle.update(handle, switchOptions({ checked: true }), () => {}), true);
  const points = [
    ['button', 60, 46, 'darkButton'], ['ring', 190, 100, 'ring'], ['switch', 48, 215, 'greenTrack'],
    ['where the button would be if kept from the bottom', 60, 146, 'white'],
  ];
  try {
    host.resize(800, 700);
    expectLooks(await screenshot('resized-taller'), points);
    host.resize(500, 300);
    expectLooks(await screenshot('resized-smaller'), points.slice(0, 3));
  } finally {
    host.resize(800, 600);
  }
  expectLooks(await screenshot('resized-back'), points);
});

test('a focused ring shows only while the host window holds the focus', async () => {
  assert.equal(sync([
    control('field', { type: 'focus-ring', focused: true, bounds: { x: 40, y: 100, width: 300, height: 40 }, cornerRadius: 10 }),
  ]), true);
  expectLooks(await screenshot('ring-key'), [['ring', 190, 100, 'ring']]);
  host.focus(false);
  expectLooks(await screenshot('ring-not-key'), [['no ring', 190, 100, 'white']]);
  host.focus(true);
  expectLooks(await screenshot('ring-key-again'), [['ring', 190, 100, 'ring']]);
});
