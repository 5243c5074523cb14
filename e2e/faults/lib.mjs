// Shared by the fault tests: the reference service as a child process on a port of its own, and a
// look into its database with Python's sqlite3 (no SQLite binding is needed in Node).
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export const root = new URL('../../', import.meta.url).pathname;
export const serviceBin = process.env.BRENNAVOX_SERVICE ?? `${root}build/service/brennavox-service`;

/**
 * A port that is free now, picked by the system: a random one could be the local end of a connection
 * that another test holds, and the service would then fail to bind it.
 */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts the service; resolves once /v1/health answers. */
export async function startService({ port, data, extra = [] }) {
  const child = spawn(
    serviceBin,
    ['--port', String(port), '--data', data, '--seed', 'demo', '--seed-tracks', '3', ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  child.log = () => log;
  for (let i = 0; i < 600; i++) {
    if (child.exitCode !== null) throw new Error(`service exited ${child.exitCode}:\n${log}`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/v1/health`);
      if (r.ok) return child;
    } catch {
      /* not up yet */
    }
    await sleep(100);
  }
  child.kill('SIGKILL');
  throw new Error(`service did not come up:\n${log}`);
}

export async function stop(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const done = new Promise((resolve) => child.once('exit', resolve));
  child.kill(signal);
  await done;
}

/** Runs SQL against the service's database file; returns the rows as arrays. */
export function sql(dbPath, query, params = []) {
  const script =
    'import json, sqlite3, sys\n' +
    'c = sqlite3.connect(sys.argv[1])\n' +
    'print(json.dumps(c.execute(sys.argv[2], json.loads(sys.argv[3])).fetchall()))\n';
  return JSON.parse(
    execFileSync('python3', ['-c', script, dbPath, query, JSON.stringify(params)]).toString(),
  );
}

export async function login(base, email, password) {
  const r = await fetch(`${base}/v1/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: base },
    body: JSON.stringify({ email, password }),
  });
  if (!r.ok) throw new Error(`login ${email}: ${r.status} ${await r.text()}`);
  return (await r.json()).signin_data.access_token[0];
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
