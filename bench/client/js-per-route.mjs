// The script each first screen makes the page fetch, against its budget: the built client served by
// the reference service on loopback, opened in headless Chromium with the cache off. Bytes are the
// bodies as the page receives them (the service sends them uncompressed). A report, never a test.
//   "/"        signed out, the landing page
//   "/enjoyer" signed in, the listening home before any play
// Usage: node bench/client/js-per-route.mjs [--settle MS] [--files]   (needs build/service and build/client)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '@playwright/test';

const BASE = 'http://127.0.0.1:17800';
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
const at = process.argv.indexOf('--settle');
// After the network goes quiet the page may still fetch what it loads when idle: wait this long more.
const settleMs = at > 0 ? Number(process.argv[at + 1]) : 3000;
const ROUTES = [
  { path: '/', signedIn: false, budget: 150 * 1024 },
  { path: '/enjoyer', signedIn: true, budget: 300 * 1024 },
];

async function up() {
  try {
    return (await fetch(`${BASE}/v1/health`)).ok;
  } catch {
    return false;
  }
}

if (await up()) {
  console.error('port 17800 is taken (the client build points there): stop that service first');
  process.exit(2);
}
const data = mkdtempSync(join(tmpdir(), 'bvx-bench-js-'));
const service = spawn(
  'build/service/brennavox-service',
  ['--port', '17800', '--data', data, '--seed', 'demo', '--client', 'build/client', '--quiet'],
  { stdio: 'inherit' },
);
// Seeding the demo catalogue takes a while on a busy machine.
for (let i = 0; i < 3000 && !(await up()); i++) await new Promise((r) => setTimeout(r, 100));
if (!(await up())) {
  service.kill('SIGTERM');
  console.error('the service did not come up within 5 minutes');
  process.exit(1);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu'],
});

const isScript = (response) =>
  /\.m?js(\?|$)/.test(new URL(response.url()).pathname) ||
  /javascript/.test(response.headers()['content-type'] ?? '');

async function signIn(page) {
  await page.goto(`${BASE}/login`);
  await page.getByLabel('Email').fill(LISTENER.email);
  await page.getByLabel('Password', { exact: true }).fill(LISTENER.password);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await page.getByRole('button', { name: 'Profile menu' }).waitFor();
}

async function measure({ path, signedIn }) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    if (signedIn) {
      // The session lives in the context; the route is then opened afresh, as after a restart.
      const login = await context.newPage();
      await signIn(login);
      await login.close();
    }
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    // What the screen fetches to show itself, and apart from it what it fetches later when idle.
    const files = new Map();
    const later = new Map();
    let shown = false;
    const pending = [];
    page.on('response', (response) => {
      if (!isScript(response)) return;
      const into = shown ? later : files;
      pending.push(
        response.body().then(
          (body) => into.set(new URL(response.url()).pathname, body.length),
          () => {},
        ),
      );
    });
    await page.goto(`${BASE}${path}`, { waitUntil: 'networkidle' });
    if (signedIn) await page.getByRole('button', { name: 'Profile menu' }).waitFor();
    await page.waitForLoadState('networkidle');
    shown = true;
    await page.waitForTimeout(settleMs);
    await page.waitForLoadState('networkidle');
    await Promise.all(pending);
    return { files, later };
  } finally {
    await context.close();
  }
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const results = [];
try {
  for (const route of ROUTES) results.push({ ...route, ...(await measure(route)) });
} finally {
  await browser.close();
  service.kill('SIGTERM');
  await new Promise((r) => service.once('exit', r));
  rmSync(data, { recursive: true, force: true });
}

const sum = (files) => [...files.values()].reduce((total, size) => total + size, 0);
console.log('JS fetched per first screen, cache off, Chromium headless (1 KB = 1,024 B)');
console.log(
  'route      signed in   files   bytes          budget      bytes / budget   later when idle',
);
for (const r of results) {
  const total = sum(r.files);
  const over = total > r.budget ? ' over' : '';
  console.log(
    `${r.path.padEnd(10)} ${(r.signedIn ? 'yes' : 'no').padEnd(11)} ${String(r.files.size).padEnd(7)} ${`${total.toLocaleString('en')} B`.padEnd(14)} ${kb(r.budget).padEnd(11)} ${`${(total / r.budget).toFixed(2)}${over}`.padEnd(16)} ${sum(r.later).toLocaleString('en')} B in ${r.later.size} files`,
  );
}
if (process.argv.includes('--files')) {
  for (const r of results) {
    for (const [title, files] of [
      [r.path, r.files],
      [`${r.path}, later when idle`, r.later],
    ]) {
      console.log(`\n${title}`);
      for (const [name, size] of [...files].sort((x, y) => y[1] - x[1]))
        console.log(`  ${String(size).padStart(9)}  ${name}`);
    }
  }
}
