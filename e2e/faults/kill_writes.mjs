// SIGKILL of the service in the middle of writes: registrations, new playlists and listening
// heartbeats are in flight when the process dies. Afterwards the database passes its integrity
// check, every write the service acknowledged is there, and the balance is no higher than the last
// one pushed (a pushed charge is a committed one).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { startService, stop, sql, login, check, freePort } from './lib.mjs';

const dir = mkdtempSync(`${tmpdir()}/bvx-kill-`);
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const data = `${dir}/data`;
let service;
try {
  // Registrations as fast as they go, so no limit on them from one address.
  service = await startService({ port, data, extra: ['--registration-limit', '0'] });
  const token = await login(base, 'listener@brennavox.local', 'Listener-demo-2026!');
  const auth = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };

  const registered = [];
  const playlists = [];
  let lastPushed = null;
  let running = true;

  const updates = new WebSocket(`ws://127.0.0.1:${port}/updates?token=${token}`);
  updates.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.event === 'balance') lastPushed = BigInt(msg.data.balance);
  };
  const listening = new WebSocket(`ws://127.0.0.1:${port}/listening?token=${token}`);
  await new Promise((resolve, reject) => {
    listening.onopen = resolve;
    listening.onerror = reject;
  });
  const started = Date.now();
  const heartbeats = setInterval(() => {
    if (listening.readyState !== WebSocket.OPEN) return;
    listening.send(
      JSON.stringify({
        track_id: 't001',
        listening_time: (Date.now() - started) / 1000,
        timestamp: Date.now(),
      }),
    );
  }, 100);

  const registrations = async (worker) => {
    for (let i = 0; running; i++) {
      const name = `fault_${worker}_${i}`;
      try {
        const r = await fetch(`${base}/v1/auth/register`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Origin: base },
          body: JSON.stringify({
            username: name,
            email: `${name}@example.com`,
            password: 'Fault-test-2026!',
            first_name: 'F',
            last_name: 'T',
            gender: 'PRIVATE',
            day_of_birth: '1990-01-01',
          }),
        });
        if (r.ok) registered.push(`${name}@example.com`);
        else if (running) throw new Error(`register: ${r.status} ${await r.text()}`);
      } catch (e) {
        if (running) throw e;
      }
    }
  };
  const newPlaylists = async () => {
    while (running) {
      try {
        const r = await fetch(`${base}/v1/playlists/`, {
          method: 'POST',
          headers: auth,
          body: '{}',
        });
        if (r.status === 201) playlists.push((await r.json()).id);
        else if (running) throw new Error(`playlist: ${r.status} ${await r.text()}`);
      } catch (e) {
        if (running) throw e;
      }
    }
  };
  const work = Promise.all([registrations(1), newPlaylists(), newPlaylists()]);

  // Let writes pile up, then kill the process while they are in flight.
  await sleep(6000);
  running = false;
  service.kill('SIGKILL');
  await work;
  clearInterval(heartbeats);
  updates.close();
  listening.close();
  await new Promise((resolve) =>
    service.exitCode !== null || service.signalCode ? resolve() : service.once('exit', resolve),
  );
  check(
    registered.length > 0 && playlists.length > 0,
    `too few writes before the kill (${registered.length}, ${playlists.length})`,
  );
  check(lastPushed !== null, 'no balance was pushed');

  const db = `${data}/service.db`;
  const integrity = sql(db, 'PRAGMA integrity_check');
  check(
    integrity.length === 1 && integrity[0][0] === 'ok',
    `integrity check: ${JSON.stringify(integrity)}`,
  );

  // Restarted on the same folder: every acknowledged write is there and the service works.
  service = await startService({ port, data });
  const emails = new Set(sql(db, 'SELECT email FROM users').map((row) => row[0]));
  const lost = registered.filter((e) => !emails.has(e));
  check(lost.length === 0, `registrations acknowledged but lost: ${lost.join(', ')}`);
  const mine = await (await fetch(`${base}/v1/playlists/`, { headers: auth })).json();
  const listed = new Set((Array.isArray(mine) ? mine : (mine.playlists ?? [])).map((p) => p.id));
  const lostPlaylists = playlists.filter((id) => !listed.has(id));
  check(lostPlaylists.length === 0, `playlists acknowledged but lost: ${lostPlaylists.join(', ')}`);
  const balance = await (await fetch(`${base}/v1/user/balance`, { headers: auth })).json();
  check(
    BigInt(balance.balance) <= lastPushed,
    `balance ${balance.balance} above the last pushed ${lastPushed}`,
  );
  await login(base, registered[registered.length - 1], 'Fault-test-2026!');
  console.log(
    `kill during writes: ${registered.length} registrations, ${playlists.length} playlists acknowledged and kept; ` +
      `integrity ok; balance ${balance.balance} <= pushed ${lastPushed}`,
  );
} finally {
  if (service) await stop(service);
  rmSync(dir, { recursive: true, force: true });
}
