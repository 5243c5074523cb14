import { expect, test, type Browser, type Page } from '@playwright/test';
import {
  installPlaybackProbes,
  refuseFirstAddressPerTrack,
  signIn,
  startTrackRow,
} from './listening-helpers';

// Two listeners in one browser share a track through the service's tracker: the first takes the swarm
// path with its own signed address as web seed; the second has no signed address (and torrent files
// carry none), so every byte it plays comes from the first over WebRTC.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

// Host candidates as plain loopback addresses: the multicast name lookup that hides them does not
// work inside a container.
test.use({
  launchOptions: {
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--autoplay-policy=no-user-gesture-required',
      '--disable-features=WebRtcHideLocalIpsWithMdns',
    ],
  },
});

interface PeerWindow {
  __torrentClients: {
    torrents: {
      downloaded: number;
      progress: number;
      wires: { type?: string; downloaded?: number }[];
    }[];
  }[];
}

async function swarmState(page: Page) {
  return page.evaluate(() => {
    const torrents = (window as unknown as PeerWindow).__torrentClients.flatMap((c) => c.torrents);
    const wires = torrents.flatMap((t) => t.wires);
    return {
      progress: Math.max(0, ...torrents.map((t) => t.progress)),
      fromPeers: wires
        .filter((w) => w.type === 'webrtc')
        .reduce((sum, w) => sum + (w.downloaded ?? 0), 0),
      peerWires: wires.filter((w) => w.type === 'webrtc').length,
    };
  });
}

async function listener(browser: Browser, seedAllowed: boolean): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await installPlaybackProbes(page);
  // No signed address to play from for either player: both take the swarm path.
  if (seedAllowed) {
    await refuseFirstAddressPerTrack(page);
  } else {
    await page.route('**/v1/webseed/generate_url/**', (route) =>
      route.fulfill({ status: 503, contentType: 'application/json', body: '{"detail":"off"}' }),
    );
    await page.route('**/media/audio/**', (route) => route.abort());
  }
  await signIn(page, LISTENER);
  return page;
}

test('a second listener plays a track from the first one, found through the tracker', async ({
  browser,
}) => {
  test.setTimeout(90_000);
  const first = await listener(browser, true);
  await first.goto('/enjoyer/albums/al05');
  await startTrackRow(first, 0);
  await expect.poll(async () => (await swarmState(first)).progress, { timeout: 30_000 }).toBe(1);

  const second = await listener(browser, false);
  await second.goto('/enjoyer/albums/al05');
  await startTrackRow(second, 0);
  await expect
    .poll(async () => (await swarmState(second)).peerWires, { timeout: 45_000 })
    .toBeGreaterThan(0);
  await expect
    .poll(async () => (await swarmState(second)).fromPeers, { timeout: 30_000 })
    .toBeGreaterThan(0);
  await expect
    .poll(
      () =>
        second.evaluate(() => {
          const audio = (window as unknown as { __audios: HTMLAudioElement[] }).__audios.at(-1);
          return audio && !audio.paused ? audio.currentTime : -1;
        }),
      { timeout: 30_000 },
    )
    .toBeGreaterThan(0.3);
});
