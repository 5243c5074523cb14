import { expect, test, type Page } from '@playwright/test';
import routes from './routes.json' with { type: 'json' };

// The service-worker registration fails by design, and a signed-out start-up's session check is
// answered 401, which the browser logs as a failed resource.
const expectedConsoleError =
  /ServiceWorker|sw\.js|The script has an unsupported MIME type|status of 401 \(Unauthorized\)/i;

// Console errors other than the expected service-worker registration failure fail a test.
function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !expectedConsoleError.test(message.text())) {
      errors.push(`${message.text()} (${message.location().url})`);
    }
  });
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}

async function signIn(page: Page): Promise<void> {
  await page.goto('/login');
  await page.getByLabel('Email').fill('listener@brennavox.local');
  await page.getByLabel('Password', { exact: true }).fill('Listener-demo-2026!');
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
}

/** A concrete address for a route pattern: parameters get a sample value. */
function addressOf(pattern: string): string {
  return pattern.replace('[id]', '1').replace('[slug]', 'first-post');
}

test('every route opens by deep link and renders a screen, not the error page', async ({
  page,
}) => {
  const errors = collectErrors(page);
  for (const route of routes) {
    await page.goto(addressOf(route.path));
    await expect(page.locator('main').first()).toBeVisible();
    await expect(page.getByText('Page Not Found')).toHaveCount(0);
  }
  // Sample ids need not exist in the catalogue: the service's 404 for them is the screen's business.
  expect(errors.filter((e) => !/status of 404 .*\/v1\//.test(e))).toEqual([]);
});

for (const address of ['/no-such-screen', '/enjoyer/albums/1/extra', '/News']) {
  test(`unknown address ${address} shows "Page Not Found" inside the root layout`, async ({
    page,
  }) => {
    const errors = collectErrors(page);
    // Unknown addresses are private: a signed-out visitor is sent to sign in first.
    await signIn(page);
    await page.goto(address);
    await expect(page.getByRole('heading', { name: 'Page Not Found' })).toBeVisible();
    await expect(page.getByText(`Are you sure you're on the right "track" ?`)).toBeVisible();
    await expect(page.locator('main').first()).toBeVisible();
    expect(errors.filter((e) => !/404|Not found/i.test(e))).toEqual([]);
    if (address === '/no-such-screen') {
      await page.screenshot({ path: 'build/screenshots/error-page.png' });
    }
  });
}

test('"/news/admin" is its own screen, not an article', async ({ page }) => {
  await page.goto('/news/admin');
  await expect(page.locator('[data-page="Article"]')).toHaveCount(0);
  await expect(page.getByText('Page Not Found')).toHaveCount(0);
});

test('the boot page carries the public configuration and a commit-time version stamp', async ({
  page,
}) => {
  const env = await page.request.get('/_app/env.js');
  expect(await env.text()).toMatch(/^export const env=\{.*PUBLIC_SERVER_ENDPOINT:/);
  const version = await (await page.request.get('/_app/version.json')).json();
  expect(version.version).toMatch(/^\d{13}$/);

  await page.goto('/');
  expect(await page.locator('html').getAttribute('lang')).toBe('en');
  expect(await page.title()).toBeDefined();
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  expect(background).toBe('rgb(0, 0, 0)');
  await expect(page.locator('meta[property="og:site_name"]')).toHaveAttribute(
    'content',
    'Brennavox',
  );
});
