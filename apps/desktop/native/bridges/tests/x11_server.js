'use strict';
// A private X server for a test file or the demo: Xvfb on a display number of its own, never the
// machine's (:0). It is stopped once the process that asked for it has gone: the desktop's
// connections live as long as the process, and their clean-up at exit still talks to the server.
const { spawn } = require('node:child_process');

function startServerAt(number) {
  const script = 'Xvfb ":$1" -screen 0 1440x900x24 -nolisten tcp -displayfd 3 & server=$!; exec 3>&-; ' +
    'while kill -0 "$2" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 0.2; done; kill "$server" 2>/dev/null; wait "$server"';
  return new Promise((resolve) => {
    // The server is not ours to instrument: the sanitizer runtime preloaded into node stays out.
    const env = { ...process.env, LD_PRELOAD: '' };
    const child = spawn('sh', ['-c', script, 'sh', String(number), String(process.pid)], { env, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let written = '';
    child.stdio[3].on('data', (chunk) => { written += chunk; });
    child.stdio[3].on('close', () => {
      if (!written.includes('\n')) {
        resolve(null);
        return;
      }
      child.unref();
      resolve(`:${written.trim()}`);
    });
  });
}

// The display name of a fresh server; throws when none could be started.
async function startServer() {
  const base = 200 + (process.pid % 600);
  for (let i = 0; i < 20; i++) {
    const display = await startServerAt(base + i);
    if (display) return display;
  }
  throw new Error('no X server could be started (is Xvfb installed?)');
}

module.exports = { startServer };
