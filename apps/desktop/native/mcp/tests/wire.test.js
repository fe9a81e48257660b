'use strict';
// corvio-mcp on a raw pipe: what no well-behaved client sends, version negotiation, and
// cancellation seen on the wire.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { grantEverything, platformRoot, rawSession } = require('./support.js');

const line = (message) => `${JSON.stringify(message)}\n`;
const request = (id, method, params) => line(params === undefined ? { jsonrpc: '2.0', id, method } : { jsonrpc: '2.0', id, method, params });
const initialize = (version) => request(0, 'initialize', {
  protocolVersion: version, capabilities: {}, clientInfo: { name: 'wire', version: '1' } });

test('garbage gets JSON-RPC errors, notifications get nothing, and the server lives on', async (t) => {
  const { env } = platformRoot(t);
  const cases = [
    // [what is sent, id of the reply, error code or null for a result, no reply at all]
    ['not json\n', null, -32700],
    ['{"jsonrpc":"2.0","id":1,"method":"ping"\n', null, -32700],
    [Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d, 0x0a]), null, -32700],
    ['[]\n', null, -32600],
    ['42\n', null, -32600],
    [line({ jsonrpc: '2.0', id: 2 }), 2, -32600],
    [line({ jsonrpc: '1.0', id: 3, method: 'ping' }), 3, -32600],
    [line({ jsonrpc: '2.0', id: true, method: 'ping' }), null, -32600],
    [request(4, 'resources/list'), 4, -32601],
    [request(5, 'tools/call', { name: 'no_such_tool', arguments: {} }), 5, -32602],
    [request(6, 'tools/call', { name: 'calendar_convert', arguments: [] }), 6, -32602],
    [request(7, 'tools/call'), 7, -32602],
    [request(8, 'tools/list', { cursor: '9999' }), 8, -32602],
    [request(9, 'initialize', {}), 9, -32602],
    [line({ jsonrpc: '2.0', id: 10, method: 'ping', params: [1] }), 10, -32602],
    [`${'x'.repeat(5 * 1024 * 1024)}\n`, null, -32600],
    [line({ jsonrpc: '2.0', method: 'notifications/initialized' }), undefined],
    [line({ jsonrpc: '2.0', method: 'notifications/unheard_of', params: { a: 1 } }), undefined],
    [line({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 12345 } }), undefined],
    [line({ jsonrpc: '2.0', id: 11, result: {} }), undefined],
    ['\n', undefined],
    [request('last', 'ping'), 'last', null],
  ];
  const session = await rawSession(env, cases.map(([sent]) => sent));
  assert.equal(session.code, 0);
  assert.ok(session.text.endsWith('\n'));
  const expected = cases.filter(([, id]) => id !== undefined);
  assert.equal(session.messages.length, expected.length, session.text.slice(0, 2000));
  for (const [index, [sent, id, code]] of expected.entries()) {
    const message = session.messages[index];
    const what = String(sent).slice(0, 80);
    assert.equal(message.jsonrpc, '2.0', what);
    assert.deepEqual(message.id, id, what);
    if (code === null) {
      assert.deepEqual(message.result, {}, what);
    } else {
      assert.equal(message.error.code, code, what);
      assert.equal(typeof message.error.message, 'string', what);
    }
  }
});

test('the server answers the revision a client asks for, or its newest', async (t) => {
  const { env } = platformRoot(t);
  const convert = request(1, 'tools/call', { name: 'calendar_convert', arguments: { calendar_identifier: 'hebrew', date: '2024-05-01' } });
  for (const [asked, answered, structured] of [
    ['2025-11-25', '2025-11-25', true],
    ['2025-06-18', '2025-06-18', true],
    ['2025-03-26', '2025-03-26', false],
    ['2024-11-05', '2024-11-05', false],
    ['2023-01-01', '2025-11-25', true],
  ]) {
    const { messages } = await rawSession(env, [initialize(asked), line({ jsonrpc: '2.0', method: 'notifications/initialized' }), convert]);
    assert.equal(messages[0].result.protocolVersion, answered, asked);
    const result = messages[1].result;
    assert.equal(result.isError, false, asked);
    assert.equal('structuredContent' in result, structured, asked);
    assert.equal(JSON.parse(result.content[0].text).output.calendar_identifier, 'hebrew', asked);
  }
});

test('a cancelled running call sends nothing, later requests are answered meanwhile, and the helper is let finish', async (t) => {
  const { env, platform } = platformRoot(t);
  grantEverything(platform);
  platform('geo-location', JSON.stringify({ delivery: 'deliver', delay_ms: 800 }));
  const started = Date.now();
  const { code, messages } = await rawSession(env, [
    initialize('2025-11-25'),
    request('slow', 'tools/call', { name: 'location_current', arguments: { include_address: false } }),
    300,
    line({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'slow', reason: 'test' } }),
    request('quick', 'ping'),
  ]);
  assert.equal(code, 0);
  assert.deepEqual(messages.map((message) => message.id), [0, 'quick']);
  // The end of input does not cut the running helper short: the server exits after it.
  assert.ok(Date.now() - started >= 800, 'the server waited for the helper');
});
