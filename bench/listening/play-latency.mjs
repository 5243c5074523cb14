// Time from a play request in the listening screens to the audio element's "playing" event, against the
// reference service on loopback, in Chromium. Three ways of delivery side by side, each compared with a
// bare audio element given the same signed address in the same page (the floor):
//   direct       the swarm switched off: the player plays the signed address
//   direct+swarm the swarm on (the shipped setting): the signed address plays, torrents load beside it
//   swarm only   no signed address for the player: the torrent, its tracker and its web seed
// Usage: node bench/listening/play-latency.mjs [--runs N]   (needs build/service and build/client)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '@playwright/test';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 7;
const BASE = 'http://127.0.0.1:47800';
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

async function up() {
  try {
    return (await fetch(`${BASE}/v1/health`)).ok;
  } catch {
    return false;
  }
}

if (await up()) {
  console.error('port 47800 is taken (the client build points there): stop that service first');
  process.exit(2);
}
const data = mkdtempSync(join(tmpdir(), 'bvx-bench-listening-'));
const service = spawn(
  'build/service/brennavox-service',
  ['--port', '47800', '--data', data, '--seed', 'demo', '--client', 'build/client', '--quiet'],
  { stdio: 'inherit' },
);
for (let i = 0; i < 600 && !(await up()); i++) await new Promise((r) => setTimeout(r, 100));

const probes = () => {
  window.__audios = [];
  window.__clickAt = null;
  window.__playingAt = null;
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, options) {
    const element = create.call(this, tag, options);
    if (String(tag).toLowerCase() === 'audio') {
      window.__audios.push(element);
      element.addEventListener('playing', () => (window.__playingAt ??= performance.now()));
    }
    return element;
  };
  document.addEventListener(
    'click',
    (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      if (button?.getAttribute('aria-label') === 'Play') window.__clickAt ??= performance.now();
    },
    true,
  );
};

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--autoplay-policy=no-user-gesture-required',
  ],
});

async function session(mode) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(probes);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (mode === 'direct') {
    await page.route('**/_app/env.js', async (route) => {
      const response = await route.fetch();
      const text = (await response.text()).replace(
        'PUBLIC_WEBTORRENT_ON:"true"',
        'PUBLIC_WEBTORRENT_ON:"false"',
      );
      await route.fulfill({ response, body: text });
    });
  }
  if (mode === 'swarm only') {
    await page.route('**/v1/webseed/generate_url/**', (route) =>
      route.fulfill({ status: 503, contentType: 'application/json', body: '{"detail":"off"}' }),
    );
  }
  await page.goto('/login'.replace(/^/, BASE));
  await page.getByLabel('Email').fill(LISTENER.email);
  await page.getByLabel('Password', { exact: true }).fill(LISTENER.password);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await page.getByRole('button', { name: 'Profile menu' }).waitFor();
  return { context, page };
}

async function once(page, album) {
  await page.goto(`${BASE}/enjoyer/albums/${album}`);
  const row = page
    .getByRole('row')
    .filter({ has: page.getByRole('cell') })
    .first();
  await row.waitFor();
  await page.waitForTimeout(300); // let the screen settle: the request, not the page load, is timed
  await row.hover();
  await row.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForFunction(() => window.__playingAt !== null, null, { timeout: 30_000 });
  const { player, address } = await page.evaluate(() => {
    // When the signed address arrived, from the page's own resource timings.
    const asked = performance
      .getEntriesByType('resource')
      .filter((e) => e.name.includes('/webseed/generate_url/') && e.startTime >= window.__clickAt);
    return {
      player: window.__playingAt - window.__clickAt,
      address:
        asked.length && asked[0].responseStatus !== 503
          ? asked[0].responseEnd - window.__clickAt
          : NaN,
    };
  });
  // The floor: the same address in a bare element of the same page (cache off, so it is fetched again).
  const src = await page.evaluate(() => window.__audios.at(-1)?.src ?? '');
  let floor = NaN;
  if (src.startsWith('http')) {
    floor = await page.evaluate(async (address) => {
      for (const audio of window.__audios) audio.pause();
      const bare = new Audio();
      const start = performance.now();
      const playing = new Promise((resolve) =>
        bare.addEventListener('playing', resolve, { once: true }),
      );
      bare.src = address;
      await bare.play();
      await playing;
      const took = performance.now() - start;
      bare.pause();
      return took;
    }, src);
  }
  return { player, floor, address };
}

const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const fmt = (ms) => (Number.isFinite(ms) ? `${ms.toFixed(1)} ms` : '—');

const results = {};
try {
  let album = 1;
  for (const mode of ['direct', 'direct+swarm', 'swarm only']) {
    const { context, page } = await session(mode);
    const player = [];
    const floor = [];
    const address = [];
    // One unmeasured run warms the page's code paths up.
    for (let i = 0; i <= runs; i++) {
      const id = `al${String(((album++ - 1) % 20) + 1).padStart(2, '0')}`;
      const r = await once(page, id);
      if (i === 0) continue;
      player.push(r.player);
      floor.push(r.floor);
      address.push(r.address);
    }
    results[mode] = {
      player: median(player),
      floor: median(floor),
      address: median(address),
      samples: player.length,
    };
    await context.close();
  }
} finally {
  await browser.close();
  service.kill('SIGTERM');
  await new Promise((r) => service.once('exit', r));
  rmSync(data, { recursive: true, force: true });
}

console.log(`play request -> "playing", median of ${runs} runs each, loopback, Chromium headless`);
console.log('mode           player        address in hand   bare element (floor)   player / floor');
for (const [mode, r] of Object.entries(results)) {
  const ratio = Number.isFinite(r.floor) ? (r.player / r.floor).toFixed(2) : '—';
  console.log(
    `${mode.padEnd(14)} ${fmt(r.player).padEnd(13)} ${fmt(r.address).padEnd(17)} ${fmt(r.floor).padEnd(22)} ${ratio}`,
  );
}
const direct = results.direct?.player;
for (const mode of ['direct+swarm', 'swarm only']) {
  if (results[mode] && direct)
    console.log(`${mode} / direct: ${(results[mode].player / direct).toFixed(2)}`);
}
