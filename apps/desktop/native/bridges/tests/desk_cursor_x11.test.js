// The desk-cursor addon through the real library on the X11 desktop: a private X server started
// for this file, a host window of this process that records what it receives, and real input.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startServer } = require('./x11_server.js');

const folder = process.env.CORVIO_ADDON_DIR;
const viewport = { x: 100, y: 100, width: 800, height: 600 };
const ShiftMask = 1;
const ControlMask = 4;
const Button1Mask = 0x100;

let host;
let desk;
let handle;

const turn = () => new Promise((resolve) => setImmediate(resolve));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test.before(async () => {
  process.env.DISPLAY = await startServer();
  process.env.CORVIO_DESKTOP = 'x11';
  host = require(path.join(folder, 'x11_host_harness.node'));
  handle = host.open();
  assert.ok(Buffer.isBuffer(handle), 'the host window opened');
  // The desktop is chosen when the library loads: after the server and the setting are there.
  desk = require(path.join(folder, 'desk-cursor.node'));
});

test.after(() => {
  if (desk) desk.dispose();
  if (host) host.close();
});

// Runs one action, granting each permit on a later turn as a host does, after onPermit(index);
// resolves with the report.
function operate(action, onPermit = () => {}) {
  return new Promise((resolve, reject) => {
    const expected = JSON.parse(desk.inspect(handle));
    const text = JSON.stringify({ id: 'op', tag: '1000', viewport, expected, action });
    const begun = desk.begin(handle, 'op', text,
      (permit) => {
        const { index } = JSON.parse(permit);
        setImmediate(() => {
          onPermit(index);
          desk.authorize('op', index, true);
        });
      },
      () => true,
      (report) => {
        desk.end('op');
        assert.equal(desk.state('op'), null, `retired at once: ${report}`);
        resolve(JSON.parse(report));
      });
    if (!begun) reject(new Error(desk.diagnose()));
  });
}

// What the host window received, once the releases the platform makes have come through.
async function received() {
  await pause(50);
  await turn();
  return host.take();
}

test('the host window, its screen and focus come from the server', () => {
  const geometry = JSON.parse(desk.inspect(handle));
  assert.equal(geometry.windowNumber, handle.readUInt32LE(0));
  assert.deepEqual(geometry.contentBounds, viewport);
  assert.deepEqual(geometry.windowBounds, viewport);
  assert.deepEqual(geometry.display.bounds, { x: 0, y: 0, width: 1440, height: 900 });
  assert.equal(geometry.foreground, true);
  assert.equal(geometry.keyWindow, true);
  assert.equal(desk.inspect(Buffer.from([1, 0, 0, 0, 0, 0, 0, 0])), null, 'no window of ours behind a forged handle');
});

test('clicks land at the planned point with the planned button and count', async () => {
  const cases = [
    { button: 0, count: 1, x: 300, y: 250, xButton: 1 },
    { button: 0, count: 2, x: 899, y: 699, xButton: 1 },
    { button: 1, count: 1, x: 100, y: 101, xButton: 3 },
    { button: 2, count: 1, x: 512, y: 384, xButton: 2 },
  ];
  for (const c of cases) {
    host.take();
    const report = await operate({ type: 'click', x: c.x, y: c.y, button: c.button, count: c.count });
    assert.equal(report.ok, true, JSON.stringify(report));
    assert.equal(report.deliveredEvents, 1 + 2 * c.count);
    assert.deepEqual(report.cursor, { x: c.x, y: c.y });
    const buttons = (await received()).filter((r) => r.type === 'press' || r.type === 'release');
    const expected = [];
    for (let i = 0; i < c.count; i++) expected.push(['press', c.xButton], ['release', c.xButton]);
    assert.deepEqual(buttons.map((r) => [r.type, r.button]), expected, JSON.stringify(c));
    for (const r of buttons) assert.deepEqual([r.x, r.y], [c.x - 100, c.y - 100]);
  }
});

test('a drag moves with the left button held from the first point to the last', async () => {
  host.take();
  const path = [{ x: 200, y: 200 }, { x: 300, y: 260 }, { x: 420, y: 330 }];
  const report = await operate({ type: 'drag', path });
  assert.equal(report.ok, true, JSON.stringify(report));
  // Each button event is posted at its point, which may repeat the motion that got there.
  const events = (await received()).filter((r) => r.type !== 'motion' || (r.state & Button1Mask))
    .map((r) => [r.type, r.x, r.y])
    .filter((e, i, all) => i === 0 || JSON.stringify(e) !== JSON.stringify(all[i - 1]));
  assert.deepEqual(events, [['press', 100, 100], ['motion', 200, 160], ['motion', 320, 230], ['release', 320, 230]]);
  assert.deepEqual(host.held(), { buttons: 0, keys: 0 });
});

test('text arrives as its characters, and the keyboard layout is the same afterwards', async () => {
  const layout = host.keyboardMapping();
  // Shifted ASCII, accents the layout lacks, CJK, an emoji (a surrogate pair), and more than one
  // event's worth of text, so that keycodes are lent more than once.
  const text = 'Grüße, café! 中文输入 😀 — Ça va? ñ';
  host.take();
  const report = await operate({ type: 'type', text });
  assert.equal(report.ok, true, JSON.stringify(report));
  const typed = (await received()).filter((r) => r.type === 'key').map((r) => r.text).join('');
  assert.equal(typed, text);
  assert.deepEqual(host.keyboardMapping(), layout);
  assert.deepEqual(host.held(), { buttons: 0, keys: 0 });
});

test('a key press carries the modifiers held with it', async () => {
  host.take();
  const keys = [{ code: 59, flag: 0x40000 }, { code: 56, flag: 0x20000 }, { code: 0, flag: 0 }];
  const report = await operate({ type: 'keypress', keys });
  assert.equal(report.ok, true, JSON.stringify(report));
  const presses = (await received()).filter((r) => r.type === 'key');
  const letter = presses.filter((r) => r.text.toLowerCase() === 'a');
  assert.equal(letter.length, 1);
  assert.equal(letter[0].state & (ShiftMask | ControlMask), ShiftMask | ControlMask);
  assert.deepEqual(host.held(), { buttons: 0, keys: 0 });
});

test('a scroll turns pixels into wheel clicks in the right direction', async () => {
  // One click for every 40 pixels, at least one: positive y scrolls down (button 5), positive x
  // right (button 7).
  const cases = [
    { scrollX: 0, scrollY: 120, clicks: [5, 5, 5] },
    { scrollX: 0, scrollY: -10, clicks: [4] },
    { scrollX: 80, scrollY: 0, clicks: [7, 7] },
    { scrollX: -40, scrollY: 40, clicks: [5, 6] },
  ];
  for (const c of cases) {
    host.take();
    const report = await operate({ type: 'scroll', x: 400, y: 300, scrollX: c.scrollX, scrollY: c.scrollY });
    assert.equal(report.ok, true, JSON.stringify(report));
    const presses = (await received()).filter((r) => r.type === 'press');
    assert.deepEqual(presses.map((r) => r.button), c.clicks, JSON.stringify(c));
    for (const r of presses) assert.deepEqual([r.x, r.y], [300, 200]);
  }
});

test('a window moved, covered or unfocused between permits stops the operation', async () => {
  const cases = [
    { name: 'moved', change: () => host.move(140, 100), undo: () => host.move(100, 100), branch: 'layout_native' },
    { name: 'covered', change: () => host.cover(250, 200, 200, 200), undo: () => host.uncover(), branch: 'window_route' },
    { name: 'unfocused', change: () => host.focus(false), undo: () => host.focus(true), branch: 'layout_native' },
  ];
  for (const c of cases) {
    host.take();
    const report = await operate({ type: 'click', x: 300, y: 250, button: 0, count: 1 }, (index) => { if (index === 1) c.change(); });
    c.undo();
    assert.equal(report.ok, false, c.name);
    assert.equal(report.code, 'office_native_permit_rejected', c.name);
    assert.equal(report.targetDiagnostic.branch, c.branch, c.name);
    const presses = (await received()).filter((r) => r.type === 'press');
    assert.deepEqual(presses, [], `${c.name}: nothing was clicked`);
  }
});

// Each case runs in a process of its own: an operation stopped while it held input stays
// quarantined in its library for the life of the process.
test('input from a second device stops the operation and nothing stays held', () => {
  const cases = [
    { name: 'a human move during a drag', at: 2, human: 'host.humanMotion(700, 700)',
      action: { type: 'drag', path: [{ x: 200, y: 200 }, { x: 300, y: 300 }, { x: 400, y: 400 }] } },
    { name: 'a human key while a modifier is down', at: 1, human: 'host.humanKey(24)',
      action: { type: 'keypress', keys: [{ code: 59, flag: 0x40000 }, { code: 0, flag: 0 }] } },
  ];
  for (const c of cases) {
    const script = `
      const path = require('node:path');
      const host = require(path.join(${JSON.stringify(folder)}, 'x11_host_harness.node'));
      const handle = host.open();
      const desk = require(path.join(${JSON.stringify(folder)}, 'desk-cursor.node'));
      if (host.addHuman() !== 1) throw new Error('no second master device pair');
      const expected = JSON.parse(desk.inspect(handle));
      const text = JSON.stringify({ id: 'op', tag: '1000', viewport: ${JSON.stringify(viewport)}, expected,
        action: ${JSON.stringify(c.action)} });
      const begun = desk.begin(handle, 'op', text, (permit) => {
        const { index } = JSON.parse(permit);
        setImmediate(() => {
          if (index === ${c.at}) ${c.human};
          desk.authorize('op', index, true);
        });
      }, () => true, (report) => {
        setTimeout(() => {
          process.stdout.write(JSON.stringify({ report: JSON.parse(report), held: host.held() }));
          host.removeHuman();
          process.exit(0);
        }, 50);
      });
      if (!begun) throw new Error(desk.diagnose());
    `;
    const child = spawnSync(process.execPath, ['-e', script], { env: process.env, encoding: 'utf8', timeout: 20000 });
    assert.equal(child.status, 0, `${c.name}: ${child.stderr}`);
    const { report, held } = JSON.parse(child.stdout);
    assert.equal(report.code, 'office_user_input', c.name);
    assert.equal(report.sourceRetirement.heldInputQuarantined, true, `${c.name}: it held input when stopped`);
    assert.deepEqual(held, { buttons: 0, keys: 0 }, c.name);
  }
});
