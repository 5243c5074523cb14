import { expect, test, type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

// The client as the Windows window serves it: at http://app.localhost, answered from the client build
// (the window answers from the store through WebResourceRequested), with the service on its own
// origin at 127.0.0.1.
const ORIGIN = 'http://app.localhost';
const CLIENT = path.resolve('build/client');
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.ico': 'image/vnd.microsoft.icon',
};

async function readStored(key: string): Promise<Buffer | undefined> {
  const file = path.join(CLIENT, key);
  if (!file.startsWith(CLIENT)) return undefined;
  return readFile(file).catch(() => undefined);
}

// The store's resolution: the path, then path.html, then path/index.html, else the boot page.
async function serveAsTheWindow(page: Page): Promise<void> {
  await page.route(`${ORIGIN}/**`, async (route) => {
    let key = decodeURIComponent(new URL(route.request().url()).pathname).replace(/\/$/, '');
    if (key === '') key = '/index.html';
    for (const candidate of [key, `${key}.html`, `${key}/index.html`, '/index.html']) {
      const body = await readStored(candidate);
      if (body) {
        const type = TYPES[path.extname(candidate)] ?? 'application/octet-stream';
        await route.fulfill({ status: 200, body, headers: { 'Content-Type': type } });
        return;
      }
    }
  });
}

test('a session signed in at the Windows origin survives a reload', async ({ page, context }) => {
  // The page has no network address of its own here: Chromium asks before it reaches the loopback
  // service, as the window's engine may (the window grants it; see host/README.md).
  await context.grantPermissions(['local-network-access'], { origin: ORIGIN });
  await serveAsTheWindow(page);
  await page.goto(`${ORIGIN}/login`);
  await page.getByLabel('Email').fill('listener@brennavox.local');
  await page.getByLabel('Password', { exact: true }).fill('Listener-demo-2026!');
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();

  const cookies = await page.context().cookies('http://127.0.0.1:17800');
  const refresh = cookies.find((c) => c.name === 'bvx_refresh');
  // Kept although third-party: Secure (allowed on a local name) and partitioned by the window's page.
  expect(refresh).toMatchObject({ httpOnly: true, secure: true, sameSite: 'None' });

  // A start of the window: the page loads again with nothing but the cookie jar.
  await page.evaluate(() => sessionStorage.clear());
  await page.reload();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
});

// The Windows window's page script (host/src/platform/windows/bridge.js) over a stand-in for WebView2's
// chrome.webview: requests go out as text, replies and events come back as message events.
const STAND_IN = `(() => {
  const listeners = [];
  window.__posted = [];
  const deliver = (data) => setTimeout(() => listeners.forEach((cb) => cb({ data })), 0);
  window.__push = deliver;
  window.chrome = { webview: {
    addEventListener: (type, cb) => { if (type === 'message') listeners.push(cb); },
    postMessage: (text) => {
      window.__posted.push(text);
      const m = JSON.parse(text);
      deliver(m.cmd === 'set_volume' ? { id: m.id, ok: true, value: null }
                                     : { id: m.id, ok: false, error: 'unknown command: ' + m.cmd });
    },
  } };
})();`;

// What the page sees: the bridge's API and the stand-in's hooks.
interface BridgePage {
  __BRENNAVOX__?: {
    invoke(cmd: string, args?: object): Promise<unknown>;
    listen(event: string, cb: (e: unknown) => void): () => void;
  };
  __posted: string[];
  __push(data: unknown): void;
}

test('the Windows bridge script: commands, replies and events in the app top frame only', async ({
  page,
}) => {
  const source = await readFile('host/src/platform/windows/bridge.js', 'utf8');
  await page.addInitScript(STAND_IN);
  await page.addInitScript(source.replace('@ORIGIN@', ORIGIN));
  const html = '<!doctype html><title>t</title><iframe src="/frame.html"></iframe>';
  await page.route(/^http:\/\/(app|other)\.localhost\//, (route) =>
    route.fulfill({ status: 200, body: html, headers: { 'Content-Type': 'text/html' } }),
  );
  await page.goto(`${ORIGIN}/`);
  await expect(page.frameLocator('iframe').locator('body')).toBeAttached();

  const result = await page.evaluate(async () => {
    const w = window as unknown as BridgePage;
    const api = w.__BRENNAVOX__!;
    const got: unknown[] = [];
    const cb = (e: unknown) => got.push(e);
    const stop = api.listen('volume-changed', cb);
    const push = w.__push;
    push({ event: 'volume-changed', payload: { volume: 0.5 } });
    push({ event: 'other-event', payload: 1 });
    await new Promise((r) => setTimeout(r, 20));
    stop();
    push({ event: 'volume-changed', payload: { volume: 0.7 } });
    await new Promise((r) => setTimeout(r, 20));
    let badName = '';
    try {
      api.listen('bad name!', cb);
    } catch (err) {
      badName = String(err);
    }
    return {
      ok: await api.invoke('set_volume', { volume: 0.5 }),
      refused: await api.invoke('no_such_command').then(
        () => 'resolved',
        (e: unknown) => e,
      ),
      posted: w.__posted.map((t) => JSON.parse(t)),
      got,
      badName,
      frozen: Object.isFrozen(api),
    };
  });
  expect(result.ok).toBeNull();
  expect(result.refused).toBe('unknown command: no_such_command');
  expect(result.posted).toEqual([
    { id: 1, cmd: 'set_volume', args: { volume: 0.5 } },
    { id: 2, cmd: 'no_such_command', args: {} },
  ]);
  expect(result.got).toEqual([{ event: 'volume-changed', payload: { volume: 0.5 } }]);
  expect(result.badName).toContain('invalid event name');
  expect(result.frozen).toBe(true);

  // Sub-frames and other origins get no bridge.
  const frame = page.frames().find((f) => f !== page.mainFrame());
  const bridgeType = () => typeof (window as unknown as BridgePage).__BRENNAVOX__;
  expect(await frame?.evaluate(bridgeType)).toBe('undefined');
  await page.goto('http://other.localhost/');
  expect(await page.evaluate(bridgeType)).toBe('undefined');
});
