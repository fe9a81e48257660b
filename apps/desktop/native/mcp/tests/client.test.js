'use strict';
// The official MCP client drives corvio-mcp over stdio against a fresh platform per test.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { LATEST_PROTOCOL_VERSION } = require('@modelcontextprotocol/sdk/types.js');
const { catalogue, connect, grantEverything, hexOf, platformRoot, reply } = require('./support.js');

async function allTools(client) {
  const tools = [];
  let cursor;
  let pages = 0;
  do {
    const page = await client.listTools(cursor === undefined ? {} : { cursor });
    tools.push(...page.tools);
    cursor = page.nextCursor;
    pages += 1;
  } while (cursor !== undefined);
  return { tools, pages };
}

const call = (client, name, args) => client.callTool({ name, arguments: args });

test('initialize answers the current revision and lists every catalogue tool across pages', async (t) => {
  const { env } = platformRoot(t);
  const { client } = await connect(t, env);
  assert.equal(client.getServerVersion().name, 'corvio-mcp');
  assert.deepEqual(client.getServerCapabilities().tools, { listChanged: false });
  assert.ok(client.getInstructions().includes('effectDisposition'));

  const { tools, pages } = await allTools(client);
  assert.ok(pages > 1, 'the catalogue is long enough to be paged');
  assert.deepEqual(tools.map((tool) => tool.name), catalogue.tools.map((tool) => tool.name));
  for (const [index, tool] of tools.entries()) {
    const entry = catalogue.tools[index];
    assert.deepEqual(tool.inputSchema, entry.inputSchema, tool.name);
    assert.deepEqual(tool.annotations, entry.annotations, tool.name);
    assert.equal(tool.description, entry.description, tool.name);
    assert.equal(tool.helper, undefined, 'catalogue-only members stay out of the listing');
  }
  await assert.rejects(client.listTools({ cursor: 'not-a-cursor' }), /Invalid cursor/);
  assert.deepEqual(await client.ping(), {});
  assert.equal(LATEST_PROTOCOL_VERSION, '2025-11-25', 'the client asks for the revision the server speaks first');
});

test('each helper answers through the server', async (t) => {
  const { env, platform } = platformRoot(t);
  const { client } = await connect(t, env);

  await t.test('a permission request', async () => {
    const granted = reply(await call(client, 'pim_request_permission', { permission: 'calendar' }));
    assert.equal(granted.output.granted, true);
    assert.equal(granted.output.calendar, 'full_access');
    assert.equal(granted.output.requested_permission, 'calendar');
  });

  await t.test('a calendar event created and read back', async () => {
    const created = reply(await call(client, 'calendar_event_create', {
      title: 'Dentist', start_date: '2024-05-06T09:00:00', end_date: '2024-05-06T09:30:00', alarms: [10],
    }));
    assert.equal(created.verification.method, 'fresh_native_store_readback');
    const listed = reply(await call(client, 'calendar_info', { type: 'events', start_date: '2024-05-06', end_date: '2024-05-07' }));
    assert.deepEqual(listed.output.events.map((event) => [event.id, event.title]), [[created.output.event.id, 'Dentist']]);
  });

  await t.test('a place search', async () => {
    grantEverything(platform);
    const found = reply(await call(client, 'location_search', { type: 'search', query: 'Einstein' }));
    assert.deepEqual(found.output.results.map((place) => place.name), ['Café Einstein']);
  });

  await t.test('a message body decoded', async () => {
    const testdata = process.env.MSGTEXT_TESTDATA;
    const decoded = reply(await call(client, 'msgtext_batch', {
      records: [{ guid: 'short', hex: hexOf('mit_short.bin') }, { guid: 'odd', hex: 'abc' }],
    }));
    assert.deepEqual(decoded.output.records, [
      { available: true, decoder: 'madrid_typedstream_structural_v1', guid: 'short',
        text: fs.readFileSync(path.join(testdata, 'mit_short.txt'), 'utf8') },
      { available: false, guid: 'odd', reason: 'invalid_or_oversized_body' },
    ]);
  });

  await t.test('a music search', async () => {
    platform.withInput(JSON.stringify([
      { kind: 'song', id: 's1', name: 'Blue in Green', artist: 'Miles Davis', album: 'Kind of Blue' },
      { kind: 'artist', id: 'r1', name: 'Miles Davis' },
    ]), 'music-catalog', 'import');
    const found = reply(await call(client, 'music_search', { query: 'blue', type: 'songs' }));
    assert.deepEqual(found.output.songs.map((song) => song.id), ['s1']);
    assert.deepEqual(found.output.artists, []);
  });
});

test('helper errors are tool results with isError and the error object', async (t) => {
  const { env, platform } = platformRoot(t);
  const { client } = await connect(t, env);
  const refused = await call(client, 'calendar_convert', { calendar_identifier: 'klingon', date: '2024-05-01' });
  assert.equal(refused.isError, true);
  assert.deepEqual(reply(refused), { error: {
    code: 'invalid_arguments', effectDisposition: 'not_started', message: 'Unsupported calendar identifier.' } });

  // A store that fails the save after the write was dispatched: the assistant is told to reconcile.
  platform('permission', 'calendar_events', 'status', '3');
  platform('calendar-fault', 'write', 'save_event', 'EKErrorDomain', '1010');
  const failed = await call(client, 'calendar_event_create', {
    title: 'Lunch', start_date: '2024-05-06T12:00:00', end_date: '2024-05-06T13:00:00' });
  assert.equal(failed.isError, true);
  const { error } = reply(failed);
  assert.equal(error.code, 'apple_apps_native_error');
  assert.equal(error.effectDisposition, 'unknown');
  assert.match(error.message, /Reconcile the destination before retrying\.$/);

  const unknown = call(client, 'calendar_teleport', {});
  await assert.rejects(unknown, (e) => e.code === -32602 && /Unknown tool: calendar_teleport/.test(e.message));
});

test('parallel calls each get their own reply', async (t) => {
  const { env } = platformRoot(t);
  const { client } = await connect(t, env);
  const days = Array.from({ length: 12 }, (_, i) => `2024-05-${String(i + 1).padStart(2, '0')}`);
  const results = await Promise.all(days.map((date) => call(client, 'calendar_convert', { calendar_identifier: 'hebrew', date })));
  const expected = days.map((date) => new Date(`${date}T00:00:00+02:00`).toISOString().replace('.000Z', 'Z'));
  assert.deepEqual(results.map((result) => reply(result).output.date), expected);
  assert.deepEqual(new Set(results.map((result) => reply(result).output.day)).size, days.length);
});

test('a cancelled call gets no reply while other calls go on', async (t) => {
  const { env, platform } = platformRoot(t);
  grantEverything(platform);
  // The location fix arrives after a delay, so the call is surely running when it is cancelled.
  platform('geo-location', JSON.stringify({ delivery: 'deliver', delay_ms: 1000 }));
  const { client, errors } = await connect(t, env);
  const abort = new AbortController();
  const cancelled = client.callTool({ name: 'location_current', arguments: { include_address: false } }, undefined,
    { signal: abort.signal, timeout: 30000 });
  setTimeout(() => abort.abort('changed my mind'), 150);
  await assert.rejects(cancelled);

  const after = reply(await call(client, 'calendar_convert', { calendar_identifier: 'gregorian', date: '2024-05-07' }));
  assert.equal(after.output.day, 7);
  // Closing waits for the server, which waits for the running helper: a reply for the cancelled
  // id would reach the client as a response to an unknown request.
  await client.close();
  assert.deepEqual(errors.map(String), []);
});
