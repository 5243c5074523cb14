import { expect, test, type Page } from '@playwright/test';
import { signIn } from '../listening-helpers';

// Slow, cut and failing answers from the service (through e2e/faults/fault-proxy.mjs): screens show
// their loading state while they wait and an error state when the answer fails, nothing hangs, and
// once the service answers properly again the screen comes back.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

async function fault(page: Page, mode: string, match: string): Promise<void> {
  const response = await page.request.post('http://127.0.0.1:17800/__fault', {
    data: { mode, match },
  });
  expect(response.status()).toBe(204);
}

test.afterEach(async ({ page }) => {
  await fault(page, 'pass', '^$');
});

test('5 s latency on every call: the album screen shows its spinner, then the album', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await fault(page, 'slow', '^/v1/');
  const started = Date.now();
  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByLabel('Loading').first()).toBeVisible({ timeout: 4_000 });
  await page.screenshot({ path: 'build/screenshots/faults-slow-loading.png' });
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible({ timeout: 30_000 });
  expect(Date.now() - started).toBeGreaterThan(4_500);
  await expect(page.getByLabel('Loading')).toHaveCount(0);
});

test('an answer cut mid-body: the search says the service is unreachable, then recovers by itself', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible();
  await fault(page, 'reset', '^/v1/tracks/\\?search=');
  await page.getByPlaceholder('search...').fill('Hidden');
  const banner = page.getByRole('alert').filter({ hasText: "Can't reach Brennavox" });
  await expect(banner).toBeVisible({ timeout: 15_000 });
  await page.screenshot({ path: 'build/screenshots/faults-reset.png' });
  await expect(page.getByText('Page Not Found')).toHaveCount(0);
  await fault(page, 'pass', '^$');
  await expect(banner).toHaveCount(0, { timeout: 20_000 });
  await expect(page.getByRole('row').filter({ hasText: 'Hidden Stars' }).first()).toBeVisible();
});

test('500s: the album screen stops loading and says so; the next visit works', async ({ page }) => {
  await signIn(page, LISTENER);
  await fault(page, 'error', '^/v1/tracks/albums/');
  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByLabel('Loading')).toHaveCount(0, { timeout: 15_000 });
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toHaveCount(0);
  // The screen's own code may still be on its way (it is fetched when first shown): wait for words.
  await expect
    .poll(async () => (await page.getByRole('main').last().innerText()).trim().length, {
      timeout: 15_000,
    })
    .toBeGreaterThan(0);
  await page.screenshot({ path: 'build/screenshots/faults-500.png' });
  await fault(page, 'pass', '^$');
  await page.reload();
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible();
});
