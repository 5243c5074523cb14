import { expect, test, type Locator, type Page } from '@playwright/test';
import { signIn } from './listening-helpers';

// Small overlays with long texts, against the reference service: the icon beside a message that
// wraps keeps its size, and the floating text stays inside the window at its right edge.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
const LONG =
  'Your weekly listening reward has been paid into your wallet, together with the bonus for the ' +
  'matches you voted on this week and the referral credit of the friends who joined after you.';

const iconSize = (scope: Locator) =>
  scope
    .locator('svg')
    .first()
    .evaluate((icon) => {
      const box = icon.getBoundingClientRect();
      return Math.min(box.width, box.height);
    });

async function longNotification(page: Page) {
  await page.route('**/v1/notifications/', (route) =>
    route.request().method() === 'GET'
      ? route.fulfill({
          json: [{ message: LONG, created_at: '2026-03-05T09:07:00', is_read: false }],
        })
      : route.fallback(),
  );
}

test.use({ viewport: { width: 800, height: 600 } });

test.describe('icons beside wrapped text keep their size', () => {
  test.beforeEach(async ({ page }) => {
    await longNotification(page);
    await signIn(page, LISTENER);
  });

  test('in the bell', async ({ page }) => {
    await page.getByRole('button', { name: 'View notifications' }).first().click();
    const item = page.getByRole('region', { name: 'Notifications' }).getByRole('listitem');
    await expect(item).toContainText('referral credit');
    expect((await item.boundingBox())!.height).toBeGreaterThan(40); // the text wraps
    expect(await iconSize(item)).toBeGreaterThanOrEqual(14);
  });

  test('on the notifications page', async ({ page }) => {
    await page.goto('/profile/notifications');
    const row = page.locator('[data-screen="notifications"] li');
    await expect(row).toContainText('referral credit');
    expect((await row.boundingBox())!.height).toBeGreaterThan(50);
    expect(await iconSize(row)).toBeGreaterThanOrEqual(18);
  });

  test('in a toast', async ({ page }) => {
    await page.route('**/v1/support/send-message', (route) =>
      route.fulfill({ status: 400, json: { detail: LONG } }),
    );
    await page.goto('/support');
    await page.getByLabel('Your e-mail').fill('someone@example.com');
    await page.getByLabel('Subject').fill('A question');
    await page.getByLabel('Describe your issue').fill('It does not start.');
    await page.getByRole('button', { name: 'SUBMIT' }).click();
    const toast = page.getByRole('alert').filter({ hasText: 'referral credit' });
    await expect(toast).toBeVisible();
    expect((await toast.boundingBox())!.height).toBeGreaterThan(50);
    expect(await iconSize(toast)).toBeGreaterThanOrEqual(16);
  });
});

test.describe('at the default size', () => {
  test.use({ viewport: { width: 1280, height: 800 } });

  test('the floating text near the right edge stays inside the window', async ({
    page,
    context,
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await signIn(page, LISTENER);
    await page.goto('/enjoyer/albums/al01');
    const row = page.locator('[role="row"]:not(.head)').first();
    await row.hover();
    await row.getByRole('button', { name: 'Share' }).click();
    const copy = row.getByRole('button', { name: 'Copy link' });
    const box = (await copy.boundingBox())!;
    expect(box.x + box.width).toBeGreaterThan(1280 - 120); // close to the edge
    await page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);
    const floating = page.getByText('Copied to clipboard!');
    await expect(floating).toBeVisible();
    const shown = (await floating.boundingBox())!;
    expect(shown.x + shown.width).toBeLessThanOrEqual(1280);
    expect(shown.y).toBeGreaterThanOrEqual(0);
  });
});
