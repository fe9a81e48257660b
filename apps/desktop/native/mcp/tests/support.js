'use strict';
// Shared by the corvio-mcp tests: a temporary platform root per test, the platform admin program,
// the catalogue, and corvio-mcp started under the official client or on a raw pipe.
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

for (const name of ['CORVIO_MCP', 'CORVIO_PLATFORM', 'MSGTEXT_TESTDATA']) {
  if (!process.env[name]) throw new Error(`${name} must be set (ctest sets it)`);
}
const server = process.env.CORVIO_MCP;
const catalogue = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'tools.json'), 'utf8'));

// A fresh platform root, removed when the test ends.
function platformRoot(t) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvio-mcp-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const run = (input, args) => execFileSync(process.env.CORVIO_PLATFORM, args, {
    env: { ...process.env, CORVIO_PLATFORM_ROOT: root }, encoding: 'utf8', input,
  });
  const platform = (...args) => run('', args);
  platform.withInput = (input, ...args) => run(input, args);
  return { root, platform, env: { ...process.env, CORVIO_PLATFORM_ROOT: root, TZ: 'Europe/Berlin' } };
}

// A world where every helper gets past its permission and capability gates.
function grantEverything(platform) {
  for (const service of ['calendar_events', 'reminders', 'contacts', 'location', 'music']) {
    platform('permission', service, 'status', '3');
  }
  platform('info', 'NSLocationWhenInUseUsageDescription', 'Finds places near you.');
  platform('info', 'NSMusicHelperUsageDescription', 'Searches the music catalog.');
  platform('entitlement', 'com.apple.developer.weatherkit', 'true');
  platform('geo-place', JSON.stringify({
    kind: 'poi', name: 'Café Einstein', street: 'Unter den Linden', street_number: '42', city: 'Berlin',
    postal_code: '10117', country: 'Germany', country_code: 'DE', timezone: 'Europe/Berlin',
    latitude: 52.5171, longitude: 13.3887, category: 'MKPOICategoryCafe',
  }));
  platform('geo-location', JSON.stringify({
    services: 'on', delivery: 'deliver',
    fixes: [{ latitude: 52.5208, longitude: 13.4094, accuracy: 25, age_seconds: 3, simulated: false }],
  }));
}

// corvio-mcp under the official client, initialised; closed when the test ends.
async function connect(t, env) {
  const transport = new StdioClientTransport({ command: server, args: [], env, stderr: 'pipe' });
  const client = new Client({ name: 'corvio-mcp-tests', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  await client.connect(transport);
  t.after(() => client.close());
  return { client, errors };
}

// The structured reply of a tool result, checked to be the same JSON as its text.
function reply(result) {
  const text = JSON.parse(result.content[0].text);
  if (JSON.stringify(text) !== JSON.stringify(result.structuredContent)) {
    throw new Error(`text and structuredContent differ: ${result.content[0].text}`);
  }
  return result.structuredContent;
}

// corvio-mcp on a raw pipe: write the lines (a number waits that many milliseconds first), close
// its input, and read every line it writes until it exits.
function rawSession(env, lines) {
  return new Promise((resolve, reject) => {
    const child = spawn(server, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      const text = Buffer.concat(out).toString('utf8');
      resolve({ code, signal, text, messages: text.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line)) });
    });
    (async () => {
      for (const line of lines) {
        if (typeof line === 'number') await new Promise((wait) => setTimeout(wait, line));
        else child.stdin.write(line);
      }
      child.stdin.end();
    })();
  });
}

function hexOf(file) {
  return fs.readFileSync(path.join(process.env.MSGTEXT_TESTDATA, file)).toString('hex');
}

module.exports = { catalogue, connect, grantEverything, hexOf, platformRoot, rawSession, reply, server };
