// A tiny host for the demo: one click through the desk-cursor addon on the simulated desktop,
// printing what the host sees (geometry, permit requests, the report).
'use strict';
const path = require('node:path');

const folder = process.argv[2];
const sim = require(path.join(folder, 'corvio_sim_harness.node'));
const desk = require(path.join(folder, 'desk-cursor.node'));

const handle = sim.setupHost();
const geometry = desk.inspect(handle);
console.log('inspect   ', geometry);
const request = JSON.stringify({
  id: 'demo-click', tag: '4096', viewport: { x: 100, y: 100, width: 800, height: 600 },
  expected: JSON.parse(geometry), action: { type: 'click', x: 300, y: 250, button: 0, count: 1 },
});
console.log('begin     ', request);
const accepted = desk.begin(handle, 'demo-click', request,
  (text) => {
    console.log('permit    ', text);
    setImmediate(() => desk.authorize('demo-click', JSON.parse(text).index, true));
  },
  () => true,
  (text) => {
    console.log('report    ', text);
    console.log('state     ', desk.state('demo-click'));
    desk.end('demo-click');
    desk.dispose();
    clearInterval(clock);
  });
console.log('accepted  ', accepted, desk.diagnose().slice(0, 80) + '...');
// The simulated desktop's clock only moves when the host moves it.
const clock = setInterval(() => sim.advance(25), 1);
sim.startPump();
