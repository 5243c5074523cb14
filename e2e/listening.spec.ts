import { expect, test, type Page } from '@playwright/test';
import {
  installPlaybackProbes,
  swarmOff,
  latestAudio,
  refuseFirstAddressPerTrack,
  signIn,
  startTrackRow,
  torrentStats,
} from './listening-helpers';

// The listening engine against the reference service started by e2e/start-service.sh: demo catalogue,
// an account seeded with 0.012 BVX, and audio addresses that live 12 seconds.
const API = 'http://127.0.0.1:17800/v1';
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
const LOW_BALANCE = { email: 'low.balance@brennavox.local', password: LISTENER.password };

test.describe.configure({ mode: 'serial' });

test.beforeEach(async ({ page }) => {
  await installPlaybackProbes(page);
});

async function playingTime(page: Page): Promise<number> {
  return page.evaluate(() => {
    const audio = (window as unknown as { __audios: HTMLAudioElement[] }).__audios.at(-1);
    return audio && !audio.paused ? audio.currentTime : -1;
  });
}

test('a track plays, its time advances, and a seek is served with byte ranges', async ({
  page,
}) => {
  const ranged: number[] = [];
  page.on('response', (response) => {
    if (response.url().includes('/media/audio/') && response.request().headers().range) {
      ranged.push(response.status());
    }
  });
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);

  await expect.poll(() => playingTime(page), { timeout: 15_000 }).toBeGreaterThan(0.3);
  const first = await playingTime(page);
  await expect.poll(() => playingTime(page)).toBeGreaterThan(first + 0.5);

  const duration = (await latestAudio(page)).duration;
  await page.getByRole('slider', { name: 'Seek' }).fill('70');
  await expect.poll(() => playingTime(page)).toBeGreaterThan(duration * 0.7 - 1);
  const afterSeek = await playingTime(page);
  await expect.poll(() => playingTime(page)).toBeGreaterThan(afterSeek + 0.3);
  expect(ranged).toContain(206);
});

test('arrow keys on the seek bar move a playing track by 5 s; after a pause and a seek Play goes on', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);
  // Past the life of the address it started with (12 s here): a seek may need a new request.
  await expect.poll(() => playingTime(page), { timeout: 30_000 }).toBeGreaterThan(13);
  const seek = page.getByRole('slider', { name: 'Seek' });
  await seek.focus();
  const before = await playingTime(page);
  await page.keyboard.press('ArrowRight');
  await expect.poll(() => playingTime(page)).toBeGreaterThan(before + 4.5);

  await page
    .getByRole('region', { name: 'Player' })
    .getByRole('button', { name: 'Pause', exact: true })
    .click();
  await expect.poll(() => playingTime(page)).toBe(-1);
  await seek.fill('50');
  const duration = (await latestAudio(page)).duration;
  await page
    .getByRole('region', { name: 'Player' })
    .getByRole('button', { name: 'Play', exact: true })
    .click();
  await expect.poll(() => playingTime(page)).toBeGreaterThan(duration * 0.5 + 1);
});

test('heartbeats reach the service, the balance goes down, and running out blocks playback', async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  const stats = async () =>
    (await (await request.get(`${API}/stats`)).json()).heartbeats_accepted as number;
  const before = await stats();
  await signIn(page, LOW_BALANCE);
  await page.goto('/enjoyer/albums/al02');
  const bar = page.getByRole('navigation').first();
  await expect(bar.getByText('0.01', { exact: true })).toBeVisible();

  await startTrackRow(page, 0);
  await expect.poll(() => playingTime(page), { timeout: 15_000 }).toBeGreaterThan(0);
  await expect.poll(stats).toBeGreaterThan(before + 2);
  await expect(bar.getByText('0.00', { exact: true })).toBeVisible({ timeout: 15_000 });

  // At zero the service sets the blocked flag: playback stops and the dialog offers ways to get BVX.
  const dialog = page.getByRole('dialog', { name: 'Insufficient Balance' });
  await expect(dialog).toBeVisible({ timeout: 15_000 });
  await expect.poll(() => playingTime(page)).toBe(-1);
  await dialog.getByRole('button', { name: 'Close modal' }).click();
  await expect(dialog).toBeHidden();

  // Play again: refused with the dialog, the audio stays paused.
  await page
    .getByRole('region', { name: 'Player' })
    .getByRole('button', { name: 'Play', exact: true })
    .click();
  await expect(dialog).toBeVisible();
  expect(await playingTime(page)).toBe(-1);
});

test('an expired address is refreshed and playback resumes where it was', async ({ page }) => {
  test.setTimeout(75_000);
  // Torrents loading beside the audio would share the slow line below; this flow is about the address.
  await swarmOff(page);
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al03');
  // The screen and its code arrive before the line below is slowed down.
  await expect(
    page
      .getByRole('row')
      .filter({ has: page.getByRole('cell') })
      .first(),
  ).toBeVisible();
  const fresh: string[] = [];
  const refused: string[] = [];
  page.on('request', (req) => {
    if (req.url().includes('/webseed/generate_url/')) fresh.push(req.url());
  });
  page.on('response', (response) => {
    if (response.url().includes('/media/audio/') && response.status() === 403)
      refused.push(response.url());
  });
  // A slow line keeps most of the file unfetched, so a later seek needs a new request on the old address.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: 12_000,
    uploadThroughput: 1_000_000,
  });
  await startTrackRow(page, 0);
  await expect.poll(() => playingTime(page), { timeout: 20_000 }).toBeGreaterThan(0);
  const firstSource = (await latestAudio(page)).src;
  const duration = (await latestAudio(page)).duration;

  // Let the address expire, then jump past what has been fetched.
  await page.waitForTimeout(13_000);
  const asked = fresh.length;
  await page.getByRole('slider', { name: 'Seek' }).fill('80');
  await expect.poll(() => refused, { timeout: 15_000 }).toContain(firstSource);
  await expect.poll(() => fresh.length, { timeout: 15_000 }).toBeGreaterThan(asked);
  await expect
    .poll(async () => (await latestAudio(page)).src, { timeout: 15_000 })
    .not.toBe(firstSource);
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 0,
    downloadThroughput: -1,
    uploadThroughput: -1,
  });
  await expect
    .poll(() => playingTime(page), { timeout: 20_000 })
    .toBeGreaterThan(duration * 0.8 - 1);
  const resumed = await playingTime(page);
  await expect.poll(() => playingTime(page), { timeout: 10_000 }).toBeGreaterThan(resumed + 0.3);
});

test('with the swarm on, a track is fetched through its torrent and the web seed', async ({
  page,
}) => {
  const torrents: string[] = [];
  const seedRequests: string[] = [];
  const trackerSockets: string[] = [];
  page.on('request', (req) => {
    if (req.url().endsWith('.torrent')) torrents.push(req.url());
    if (req.url().includes('/media/audio/')) seedRequests.push(req.url());
  });
  page.on('websocket', (ws) => {
    if (ws.url().includes('/tracker')) trackerSockets.push(ws.url());
  });
  await signIn(page, LISTENER);
  // Without a direct address the player takes the swarm: the torrent, its tracker, and the signed
  // address it asks for next as its own web seed.
  await refuseFirstAddressPerTrack(page);
  await page.goto('/enjoyer/albums/al04');
  await startTrackRow(page, 0);

  await expect.poll(() => playingTime(page), { timeout: 20_000 }).toBeGreaterThan(0.3);
  expect(torrents.some((url) => url.includes('/cdn/torrents/'))).toBe(true);
  await expect.poll(() => trackerSockets.length).toBeGreaterThan(0);
  await expect
    .poll(async () => (await torrentStats(page)).downloaded, { timeout: 15_000 })
    .toBeGreaterThan(0);
  // The audio came through the player's own signed address: the public torrent file carries none.
  expect(seedRequests.length).toBeGreaterThan(0);
  const torrentFile = await page.request.get(
    torrents.find((url) => url.includes('/cdn/torrents/'))!,
  );
  expect(torrentFile.ok()).toBe(true);
  expect((await torrentFile.body()).includes('/media/audio/')).toBe(false);
});
