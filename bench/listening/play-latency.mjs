// Time from a play request in the listening screens to the audio element's "playing" event, against the
// reference service on loopback, in headless Chromium and (with --window) in the real window through
// its test build. Every figure is set against a bare audio element given the same signed address in
// the same page right after (the floor), so the two engines can be read side by side:
//   first play, direct         the swarm switched off: a row's play button, the signed address
//   next, address prefetched   then the player's Next button: the next track's address is in hand
//   first play, swarm on       the shipped setting: the torrents load beside the signed address
//   next, swarm on             the same Next with the swarm on
//   swarm only (Chromium)      no signed address for the player: the torrent and its web seed
//                              (with --swarm-only)
// Usage: node bench/listening/play-latency.mjs [--runs N] [--window WEBDRIVER_PORT] [--swarm-only] [--dwell MS]
// (needs build/service and build/client, and build/host for the window: bench/listening/run.sh starts
// the WebDriver server and the X server for it)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from '@playwright/test';

const option = (name) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
};
const runs = Number(option('--runs')) || 7;
const windowPort = Number(option('--window')) || 0;
const BASE = 'http://127.0.0.1:17800';
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
// How long a person's pointer rests on a row before the click, give or take (--dwell 0: a click
// the moment the pointer arrives, before the player has done anything for the row).
const DWELL_MS = option('--dwell') === undefined ? 400 : Number(option('--dwell'));

async function up() {
  try {
    return (await fetch(`${BASE}/v1/health`)).ok;
  } catch {
    return false;
  }
}

// --- what runs in the page (the same text in both engines) -----------------------------------

// Every element that is given an address is watched: the player makes its own element, never puts
// it in the document, and may have made it before these probes arrive.
const installProbes = (swarmOn) => {
  const global = Object.keys(window).find((key) => key.startsWith('__sveltekit_'));
  if (global && window[global]?.env) window[global].env.PUBLIC_WEBTORRENT_ON = String(swarmOn);
  window.__clickAt = null;
  window.__playingAt = null;
  window.__played = null;
  if (window.__probed) return;
  window.__probed = true;
  window.__audios = [];
  const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src');
  Object.defineProperty(HTMLMediaElement.prototype, 'src', {
    ...src,
    set(value) {
      if (!window.__audios.includes(this)) {
        window.__audios.push(this);
        this.addEventListener('playing', () => {
          if (window.__clickAt === null || window.__playingAt !== null) return;
          window.__playingAt = performance.now();
          window.__played = this;
        });
      }
      src.set.call(this, value);
    },
  });
  document.addEventListener(
    'click',
    (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      const label = button?.getAttribute('aria-label');
      if (label === 'Play' || label === 'Next') window.__clickAt ??= performance.now();
    },
    true,
  );
};

const readTimes = () => {
  // When the signed address of this play arrived, from the page's own resource timings (none when
  // it was in hand before the click). The element that played: the player may already be loading
  // the next track in another.
  const src = (window.__played ?? window.__audios.at(-1))?.src ?? '';
  const track = /\/media\/audio\/([^/?]+)\.mp3/.exec(src)?.[1];
  const asked = performance
    .getEntriesByType('resource')
    .filter(
      (e) =>
        e.startTime >= window.__clickAt &&
        (track
          ? e.name.includes(`/webseed/generate_url/${track}`)
          : e.name.includes('/webseed/generate_url/')),
    );
  return {
    player: window.__playingAt - window.__clickAt,
    address:
      asked.length && asked[0].responseStatus !== 503
        ? asked[0].responseEnd - window.__clickAt
        : null,
    src,
  };
};

// The floor: the same address in a bare element of the same page. A query the service ignores makes
// it a fresh fetch, as the player's was, whatever the engine's cache holds.
const bareElement = async (address) => {
  for (const audio of window.__audios) audio.pause();
  const bare = new Audio();
  const start = performance.now();
  const playing = new Promise((done) => bare.addEventListener('playing', done, { once: true }));
  bare.src = `${address}&floor=${Math.random().toString(36).slice(2)}`;
  await bare.play();
  await playing;
  const took = performance.now() - start;
  bare.pause();
  bare.removeAttribute('src');
  bare.load();
  return took;
};

// The page has fetched nothing for a while (the swarm's preloads, the next addresses), up to 3 s: the
// floor is taken in a quiet page, whatever the player set going once it played.
const quiet = async () => {
  const count = () => performance.getEntriesByType('resource').length;
  const until = performance.now() + 3000;
  let seen = count();
  let still = performance.now();
  while (performance.now() < until && performance.now() - still < 300) {
    await new Promise((done) => setTimeout(done, 50));
    if (count() !== seen) [seen, still] = [count(), performance.now()];
  }
};

// The player asks for the next tracks' addresses once the first one plays: wait for those answers.
const prefetched = () =>
  performance
    .getEntriesByType('resource')
    .filter((e) => e.name.includes('/webseed/generate_url/') && e.startTime >= window.__clickAt)
    .length >= 2;

// --- the two engines ----------------------------------------------------------------------------

class ChromiumPage {
  static async open(browser, mode) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (mode === 'swarm only') {
      await page.route('**/v1/webseed/generate_url/**', (route) =>
        route.fulfill({ status: 503, contentType: 'application/json', body: '{"detail":"off"}' }),
      );
    }
    await page.goto(`${BASE}/login`);
    await page.getByLabel('Email').fill(LISTENER.email);
    await page.getByLabel('Password', { exact: true }).fill(LISTENER.password);
    await page.getByRole('button', { name: 'LOG IN' }).click();
    await page.getByRole('button', { name: 'Profile menu' }).waitFor();
    return new ChromiumPage(context, page);
  }

  constructor(context, page) {
    this.context = context;
    this.page = page;
  }

  async goto(path) {
    await this.page.goto(BASE + path);
    await this.page
      .getByRole('row')
      .filter({ has: this.page.getByRole('cell') })
      .first()
      .waitFor();
  }

  run(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  async until(probe, arg, seconds = 30) {
    try {
      await this.page.waitForFunction(probe, arg, { timeout: seconds * 1000 });
    } catch (failure) {
      const state = await this.page.evaluate(() => ({
        clickAt: window.__clickAt,
        playingAt: window.__playingAt,
        audios: window.__audios?.map((a) => [a.src, a.paused, a.readyState]),
      }));
      throw new Error(`${failure.message}: ${JSON.stringify(state)}`);
    }
  }

  async playFirstRow() {
    const row = this.page
      .getByRole('row')
      .filter({ has: this.page.getByRole('cell') })
      .first();
    await row.hover();
    await this.page.waitForTimeout(DWELL_MS);
    await row.getByRole('button', { name: 'Play', exact: true }).click();
  }

  async next() {
    await this.page
      .getByRole('region', { name: 'Player' })
      .getByRole('button', { name: 'Next', exact: true })
      .click();
  }

  close() {
    return this.context.close();
  }
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** The window's test build, driven through WebKitWebDriver's protocol. */
class WindowPage {
  static async open(port) {
    const page = new WindowPage(`http://127.0.0.1:${port}`);
    const binary = resolve('build/host/brennavox-test');
    const caps = {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } },
      },
    };
    page.id = (await page.call('POST', '/session', caps)).sessionId;
    await page.session('POST', '/url', { url: 'app://app/login' });
    await page.until(() => !!document.querySelector('input[aria-label="Email"]'));
    await page.run(({ email, password }) => {
      const set = (element, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(
          element,
          value,
        );
        element.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set(document.querySelector('input[aria-label="Email"]'), email);
      set(document.querySelector('input[type="password"]'), password);
      [...document.querySelectorAll('button')]
        .find((b) => b.textContent.trim() === 'LOG IN')
        .click();
    }, LISTENER);
    await page.until(() => !!document.querySelector('[aria-label="Profile menu"]'));
    return page;
  }

  constructor(base) {
    this.base = base;
  }

  async call(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(value)}`);
    return value;
  }

  session(method, path, body) {
    return this.call(method, `/session/${this.id}${path}`, body);
  }

  async run(fn, arg) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn})(arguments[0])).then((value) => done({ value }), (e) => done({ error: String(e) }));`;
    const out = await this.session('POST', '/execute/async', { script, args: [arg ?? null] });
    if (out?.error) throw new Error(out.error);
    return out?.value;
  }

  async until(probe, arg, seconds = 30) {
    const deadline = Date.now() + seconds * 1000;
    while (Date.now() < deadline) {
      try {
        if (await this.run(probe, arg)) return;
      } catch {
        // a navigation raced the script
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`timed out waiting for ${probe}`);
  }

  async goto(path) {
    await this.session('POST', '/url', { url: `app://app${path}` });
    await this.until(() => !!document.querySelector('[role=row] [role=cell]'));
  }

  async find(css) {
    const found = await this.session('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  // A real pointer: moved onto the row, resting there, then pressed on the button the row shows.
  async pointer(steps) {
    await this.session('POST', '/actions', {
      actions: [
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps },
      ],
    });
    await this.session('DELETE', '/actions');
  }

  async playFirstRow() {
    const row = await this.find('[role=row]:has([role=cell])');
    await this.pointer([
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: row }, x: 0, y: 0 },
    ]);
    await new Promise((r) => setTimeout(r, DWELL_MS));
    await this.press('[role=row]:has([role=cell]) button[aria-label="Play"]');
  }

  async press(css) {
    const button = await this.find(css);
    await this.pointer([
      { type: 'pointerMove', duration: 0, origin: { [ELEMENT]: button }, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
  }

  next() {
    return this.press('section[aria-label="Player"] button[aria-label="Next"]');
  }

  close() {
    return this.call('DELETE', `/session/${this.id}`);
  }
}

// --- the measure --------------------------------------------------------------------------------

async function measure(page, played, withNext) {
  try {
    await page.until(() => window.__playingAt !== null, null, withNext ? 30 : 15);
  } catch (failure) {
    if (withNext) throw failure;
    // The swarm-only path may not play at all: that is a figure too.
    console.error(`no "playing" without an address: ${failure.message}`);
    played.first.push({ player: NaN, address: null, floor: NaN });
    return;
  }
  const times = await page.run(readTimes);
  await page.run(quiet);
  const floor = times.src.startsWith('http') ? await page.run(bareElement, times.src) : NaN;
  played.first.push({ player: times.player, address: times.address, floor });
  if (!withNext) return;
  // The next track's address is in hand; the page settles before Next is pressed.
  await page.until(prefetched);
  await page.run(quiet);
  await page.run(() => {
    window.__clickAt = null;
    window.__playingAt = null;
    window.__played = null;
  });
  await page.next();
  await page.until(() => window.__playingAt !== null);
  const next = await page.run(readTimes);
  await page.run(quiet);
  const nextFloor = next.src.startsWith('http') ? await page.run(bareElement, next.src) : NaN;
  played.next.push({ player: next.player, address: next.address, floor: nextFloor });
}

async function series(page, mode, startAlbum) {
  const swarmOn = mode !== 'direct';
  const played = { first: [], next: [] };
  // One unmeasured run warms the page's code paths up.
  for (let i = 0; i <= runs; i++) {
    const album = `al${String(((startAlbum + i) % 20) + 1).padStart(2, '0')}`;
    await page.goto(`/enjoyer/albums/${album}`);
    await page.run(installProbes, swarmOn);
    // The screen settles: the request, not the page load, is timed.
    await new Promise((r) => setTimeout(r, 300));
    await page.playFirstRow();
    const sample = { first: [], next: [] };
    await measure(page, sample, mode !== 'swarm only');
    if (i === 0) continue;
    played.first.push(...sample.first);
    played.next.push(...sample.next);
  }
  return played;
}

const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const summary = (samples) => ({
  player: median(samples.map((s) => s.player)),
  address: median(samples.map((s) => s.address ?? NaN)),
  floor: median(samples.map((s) => s.floor)),
  // The ratio of each run, then their median: both sides come from the same moment of the machine.
  ratio: median(samples.map((s) => s.player / s.floor)),
});

if (await up()) {
  console.error('port 17800 is taken (the client build points there): stop that service first');
  process.exit(2);
}
const data = mkdtempSync(join(tmpdir(), 'bvx-bench-listening-'));
const service = spawn(
  'build/service/brennavox-service',
  ['--port', '17800', '--data', data, '--seed', 'demo', '--client', 'build/client', '--quiet'],
  { stdio: 'inherit' },
);
for (let i = 0; i < 600 && !(await up()); i++) await new Promise((r) => setTimeout(r, 100));

const rows = [
  ['first play, direct', 'direct', 'first'],
  ['next, address prefetched', 'direct', 'next'],
  ['first play, swarm on', 'direct+swarm', 'first'],
  ['next, swarm on', 'direct+swarm', 'next'],
  ['swarm only (no address)', 'swarm only', 'first'],
];
const results = { chromium: {}, window: {} };
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--autoplay-policy=no-user-gesture-required',
  ],
});
try {
  let album = 0;
  const modes = ['direct', 'direct+swarm'];
  if (process.argv.includes('--swarm-only')) modes.push('swarm only');
  for (const mode of modes) {
    const page = await ChromiumPage.open(browser, mode);
    results.chromium[mode] = await series(page, mode, album);
    album += runs + 1;
    await page.close();
  }
  if (windowPort) {
    // One window for both modes: the swarm flag is switched in the page before each play.
    const page = await WindowPage.open(windowPort);
    try {
      for (const mode of ['direct', 'direct+swarm']) {
        results.window[mode] = await series(page, mode, album);
        album += runs + 1;
      }
    } finally {
      await page.close();
    }
  }
} finally {
  await browser.close();
  service.kill('SIGTERM');
  await new Promise((r) => service.once('exit', r));
  rmSync(data, { recursive: true, force: true });
}

const fmt = (ms) => (Number.isFinite(ms) ? `${ms.toFixed(1)} ms` : '—');
const ratio = (x) => (Number.isFinite(x) ? `${x.toFixed(2)}×` : '—');
console.log(
  `play request -> "playing", median of ${runs} runs each, loopback; ratio = player / bare element with the same address in the same page`,
);
console.log(
  `${'row'.padEnd(26)} ${'Chromium'.padEnd(34)} ${windowPort ? 'window (test build)' : ''}`,
);
console.log(
  `${''.padEnd(26)} ${'ratio  player    floor     address'.padEnd(34)} ${windowPort ? 'ratio  player    floor     address' : ''}`,
);
for (const [label, mode, which] of rows) {
  if (!results.chromium[mode]) continue;
  const cell = (engine) => {
    const samples = results[engine][mode]?.[which];
    if (!samples?.length) return '';
    const s = summary(samples);
    return `${ratio(s.ratio).padEnd(6)} ${fmt(s.player).padEnd(9)} ${fmt(s.floor).padEnd(9)} ${Number.isFinite(s.address) ? fmt(s.address) : 'in hand'}`;
  };
  console.log(`${label.padEnd(26)} ${cell('chromium').padEnd(34)} ${cell('window')}`);
}
for (const engine of windowPort ? ['chromium', 'window'] : ['chromium']) {
  const direct = results[engine].direct?.first;
  const swarm = results[engine]['direct+swarm']?.first;
  if (direct?.length && swarm?.length)
    console.log(
      `${engine}: first play, swarm on / direct: ${(summary(swarm).player / summary(direct).player).toFixed(2)}`,
    );
}
