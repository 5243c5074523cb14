// A full disk under the service's data folder (a small tmpfs filled to the last byte): writes fail
// with 507 and a clear message, reads and sockets go on, the service stays up, nothing stored before
// is damaged, and once space is back writes succeed again.
import { execFileSync } from 'node:child_process';
import {
  mkdtempSync,
  mkdirSync,
  rmSync,
  openSync,
  writeSync,
  closeSync,
  unlinkSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { startService, stop, sql, login, check, freePort } from './lib.mjs';

const dir = mkdtempSync(`${tmpdir()}/bvx-full-`);
const disk = `${dir}/disk`;
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
let service;
let mounted = false;

function fill(path) {
  const fd = openSync(path, 'w');
  const block = Buffer.alloc(64 * 1024);
  try {
    for (;;) writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  }
  // The last partial block too, so not one byte is left.
  for (let size = 32 * 1024; size >= 1; size = Math.floor(size / 2)) {
    try {
      for (;;) writeSync(fd, block, 0, size);
    } catch (e) {
      if (e.code !== 'ENOSPC') throw e;
    }
  }
  closeSync(fd);
}

async function expectFull(what, response) {
  const text = await response.text();
  check(response.status === 507, `${what} on a full disk: ${response.status} ${text}`);
  check(/storage is full/.test(JSON.parse(text).detail), `${what}: unclear message ${text}`);
}

try {
  // Seed on the ordinary disk, then move the folder onto a tmpfs with 2 MiB to spare.
  const seeded = `${dir}/seeded`;
  service = await startService({ port, data: seeded });
  await stop(service);
  const bytes = Number(execFileSync('du', ['-sb', seeded]).toString().split(/\s/)[0]);
  mkdirSync(disk);
  try {
    execFileSync('mount', [
      '-t',
      'tmpfs',
      '-o',
      `size=${Math.ceil(bytes / 4096) * 4 + 2048}k,mode=0700`,
      'tmpfs',
      disk,
    ]);
    mounted = true;
  } catch (e) {
    throw new Error(
      `this test needs to mount a tmpfs (run as root with mount rights): ${e.message}`,
    );
  }
  execFileSync('cp', ['-a', `${seeded}/.`, disk]);
  service = await startService({ port, data: disk });

  const token = await login(base, 'listener@brennavox.local', 'Listener-demo-2026!');
  const creator = await login(base, 'creator@brennavox.local', 'Creator-demo-2026!');
  const auth = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const kept = [];
  for (let i = 0; i < 3; i++) {
    const r = await fetch(`${base}/v1/playlists/`, { method: 'POST', headers: auth, body: '{}' });
    check(r.status === 201, `playlist before the disk fills: ${r.status}`);
    kept.push((await r.json()).id);
  }
  const album = (await (await fetch(`${base}/v1/albums/?page=1&limit=1`)).json()).albums[0].id;
  const balanceBefore = (await (await fetch(`${base}/v1/user/balance`, { headers: auth })).json())
    .balance;

  fill(`${disk}/filler`);

  await expectFull(
    'new playlist',
    await fetch(`${base}/v1/playlists/`, { method: 'POST', headers: auth, body: '{}' }),
  );
  await expectFull(
    'registration',
    await fetch(`${base}/v1/auth/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: base },
      body: JSON.stringify({
        username: 'full_disk',
        email: 'full@example.com',
        password: 'Fault-test-2026!',
        first_name: 'F',
        last_name: 'D',
        gender: 'PRIVATE',
        day_of_birth: '1990-01-01',
      }),
    }),
  );
  const picture = new FormData();
  const png = Buffer.concat([
    Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'),
    Buffer.alloc(256 * 1024, 7),
  ]);
  picture.append('file', new Blob([png], { type: 'image/png' }), 'cover.png');
  await expectFull(
    'picture upload',
    await fetch(`${base}/v1/albums/change-pic/${album}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${creator}` },
      body: picture,
    }),
  );
  // Heartbeats that cannot be charged drop nothing else: the socket stays open.
  const listening = new WebSocket(`ws://127.0.0.1:${port}/listening?token=${token}`);
  await new Promise(
    (resolve, reject) => ((listening.onopen = resolve), (listening.onerror = reject)),
  );
  for (let i = 1; i <= 5; i++) {
    listening.send(JSON.stringify({ track_id: 't001', listening_time: i, timestamp: Date.now() }));
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  check(listening.readyState === WebSocket.OPEN, 'the listening socket closed on a full disk');
  listening.close();

  // Still up, still reading.
  check((await fetch(`${base}/v1/health`)).ok, 'health on a full disk');
  const tracks = await fetch(`${base}/v1/tracks/?page=1&limit=5`);
  check(tracks.ok && (await tracks.json()).tracks.length > 0, 'catalogue reads on a full disk');
  const mine = await (await fetch(`${base}/v1/playlists/`, { headers: auth })).json();
  const listed = new Set((Array.isArray(mine) ? mine : (mine.playlists ?? [])).map((p) => p.id));
  check(
    kept.every((id) => listed.has(id)),
    'playlists stored before the disk filled are missing',
  );

  // Space back: writes work again without a restart.
  unlinkSync(`${disk}/filler`);
  const again = await fetch(`${base}/v1/playlists/`, { method: 'POST', headers: auth, body: '{}' });
  check(
    again.status === 201,
    `new playlist once space is back: ${again.status} ${await again.text()}`,
  );

  await stop(service);
  service = undefined;
  const integrity = sql(`${disk}/service.db`, 'PRAGMA integrity_check');
  check(integrity[0][0] === 'ok', `integrity check: ${JSON.stringify(integrity)}`);
  const rows = sql(`${disk}/service.db`, 'SELECT COUNT(*) FROM users WHERE email = ?', [
    'full@example.com',
  ]);
  check(rows[0][0] === 0, 'the registration refused for lack of space was stored after all');
  console.log(
    `full disk: writes refused with 507, service up, reads and sockets fine, ${kept.length} earlier playlists ` +
      `intact, balance before ${balanceBefore}, writes resume once space is back, integrity ok`,
  );
} finally {
  if (service) await stop(service);
  if (mounted) execFileSync('umount', [disk]);
  rmSync(dir, { recursive: true, force: true });
}
