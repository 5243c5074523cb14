import { expect, test, type Page } from '@playwright/test';
import { signIn, startTrackRow } from './listening-helpers';

// The listening section's look and its behaviour without the service, in Chromium against the
// reference service (e2e/start-service.sh). The same screens in the desktop window: e2e/desktop/look_window.py.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

/** Starts the album's first track and leaves it paused half way, so both parts of the seek bar show. */
async function trackPausedHalfWay(page: Page): Promise<void> {
  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);
  const player = page.getByRole('region', { name: 'Player' });
  await player.getByRole('button', { name: 'Pause' }).click();
  await player.getByRole('slider', { name: 'Seek' }).fill('50');
  await page.locator(':focus').blur();
}

const CONTROLS: Array<string | RegExp> = [
  'Shuffle',
  'Previous',
  /^(Play|Pause)$/,
  'Next',
  /^Repeat /,
  /^(Like|Unlike)$/,
  'Add to playlist',
  'Open source',
  'Share',
  /^(Mute|Unmute)$/,
];

test('at the minimum window size every player control is on screen and not covered', async ({
  page,
}) => {
  await page.setViewportSize({ width: 800, height: 600 });
  await signIn(page, LISTENER);
  await trackPausedHalfWay(page);
  const player = page.getByRole('region', { name: 'Player' });
  const controls = [
    ...CONTROLS.map((name) => player.getByRole('button', { name, exact: true })),
    player.getByRole('slider', { name: 'Seek' }),
    player.getByRole('slider', { name: 'Volume' }),
    page.getByRole('button', { name: 'Toggle player' }),
  ];
  for (const control of controls) {
    await expect(control).toBeVisible();
    const uncovered = await control.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) return 'off screen';
      const hit = document.elementFromPoint(x, y);
      return hit && (hit === element || element.contains(hit))
        ? 'ok'
        : `covered by ${hit?.outerHTML.slice(0, 80)}`;
    });
    expect(uncovered, String(control)).toBe('ok');
  }
  await page.screenshot({ path: 'build/screenshots/chromium-player-800x600.png' });
});

test('the sliders show their played part in the accent and the rest in a visible neutral', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await trackPausedHalfWay(page);
  // The track's gradient stops at the played fraction (compared with the window's screenshot by eye).
  await expect(page.getByRole('slider', { name: 'Seek' })).toHaveCSS('--fill', '50%');
  await expect(page.getByRole('slider', { name: 'Volume' })).toHaveCSS('--fill', '50%');
  await page.screenshot({ path: 'build/screenshots/chromium-player-1280x800.png' });
});

test('without the service a search shows "Can\'t reach Brennavox" and the section stays; it recovers by itself', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible();

  await page.route('**/v1/**', (route) => route.abort('connectionrefused'));
  const searched = page.waitForEvent('requestfailed', (request) =>
    request.url().includes('/tracks/?search=Hidden'),
  );
  await page.getByPlaceholder('search...').fill('Hidden');
  await searched;
  const banner = page.getByRole('alert').filter({ hasText: "Can't reach Brennavox" });
  await expect(banner).toBeVisible();
  await expect(banner.getByRole('button', { name: 'Retry' })).toBeVisible();
  await expect(page.getByText('Page Not Found')).toHaveCount(0);
  // The bar and the listening section (its navigation) are still there.
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
  await expect(page.getByTitle("Return to Enjoyer's homepage").first()).toBeVisible();
  await page.screenshot({ path: 'build/screenshots/chromium-offline.png' });

  await page.unroute('**/v1/**');
  await expect(banner).toHaveCount(0, { timeout: 15_000 });
  // The search that failed is made again: its results arrive without typing anything.
  await expect(page.getByRole('row').filter({ hasText: 'Hidden Stars' }).first()).toBeVisible();
});

test('screens whose code cannot be fetched: the section has its own ahead of time, others say the service is unreachable', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible();
  // Let the section fetch its screens (it starts 3 s after the first one, once the page is idle),
  // then cut the server off (the page's code is served by it).
  await page.waitForTimeout(3500);
  await page.waitForLoadState('networkidle');
  await page.route('**/_app/immutable/**', (route) => route.abort('connectionrefused'));
  await page.getByPlaceholder('search...').fill('dawn');
  await expect(page.getByRole('region', { name: 'Tags' })).toBeVisible();
  await expect(page.getByText('Page Not Found')).toHaveCount(0);

  await page.getByRole('link', { name: 'VOTE' }).click();
  await expect(page.getByRole('heading', { name: "Can't reach Brennavox" })).toBeVisible();
  await expect(page.getByText('Page Not Found')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Retry' })).toBeVisible();
  await page.screenshot({ path: 'build/screenshots/chromium-error-unreachable.png' });
});
