import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';

// The public pages, signed out, against the reference service (fresh data folder, demo seed).
// The service's demo setting for the news administration password (see service/README.md).
const BLOG_PASSWORD = process.env.E2E_BLOG_PASSWORD ?? 'Blog-demo-2026!';
const run = Date.now().toString(36);

const expectedConsoleError = /ServiceWorker|sw\.js|unsupported MIME type|status of 40[14]/i;

function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !expectedConsoleError.test(message.text())) {
      errors.push(message.text());
    }
  });
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}

/** Mail files of the service's outbox whose text contains `needle`. */
function outboxMails(needle: string): string[] {
  const found: string[] = [];
  for (const dir of readdirSync('/tmp').filter((name) => name.startsWith('brennavox-e2e.'))) {
    let files: string[] = [];
    try {
      files = readdirSync(join('/tmp', dir, 'outbox'));
    } catch {
      continue;
    }
    for (const file of files) {
      const path = join('/tmp', dir, 'outbox', file);
      if (!statSync(path).isFile()) continue;
      const text = readFileSync(path, 'utf8');
      if (text.includes(needle)) found.push(text);
    }
  }
  return found;
}

const addresses: [string, string, string][] = [
  ['/', 'Brennavox — Discover & Stream Music', 'MUSIC BY HUMANS.'],
  ['/about', 'About — Brennavox', 'Real humans, real comparisons'],
  ['/download', 'Download — Brennavox', 'BRENNAVOX ON YOUR FAVORITE DEVICES'],
  ['/legal', 'Legal — Brennavox', 'Legal Documents'],
  ['/legal/terms', 'Terms and Policies — Brennavox', '13. Contact'],
  ['/legal/privacy-policy', 'Privacy Policy — Brennavox', '7. Your rights'],
  [
    '/legal/notice-and-action-form',
    'Copyright Notice-and-Action Form — Brennavox',
    '4. Statements',
  ],
  ['/news', 'News | Brennavox', 'Read more →'],
  ['/news/first-post', 'Welcome to Brennavox | Brennavox', 'How it works'],
  ['/news/admin', 'Blog Admin | Brennavox', 'Blog Admin'],
  ['/support', 'Support — Brennavox', "Let's get in touch"],
];

test('every public address shows its own content and window title, signed out', async ({
  page,
}) => {
  const errors = collectErrors(page);
  for (const [address, title, text] of addresses) {
    await page.goto(address);
    await expect(page.getByText(text, { exact: false }).first()).toBeVisible();
    await expect(page).toHaveTitle(title);
    expect(page.url()).toBe(`http://127.0.0.1:17800${address}`);
  }
  expect(errors).toEqual([]);
});

test('the landing page carries its cards, version badge and organization record', async ({
  page,
}) => {
  await page.goto('/');
  for (const [name, href] of [
    ['EXPLORE', '/explorer'],
    ['ENJOY', '/enjoyer'],
    ['CREATE', '/creator'],
  ]) {
    const card = page.locator('a.card', { has: page.getByRole('heading', { name }) });
    await expect(card).toHaveAttribute('href', href);
    // Each picture is really there, not a broken image.
    const loaded = await card
      .locator('img')
      .evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0);
    expect(loaded).toBe(true);
  }
  await expect(page.getByText('desktop-0.1.0')).toBeVisible();
  await expect(page.getByText('RETURN POWER')).toBeVisible();
  const record = await page.locator('script[type="application/ld+json"]').textContent();
  expect(JSON.parse(record ?? '{}')).toMatchObject({
    '@type': 'Organization',
    name: 'Brennavox',
    url: 'http://127.0.0.1:17800/',
  });
});

test('the about page reveals its chapters as they scroll into view', async ({ page }) => {
  await page.goto('/about');
  const last = page.locator('section.chapter').last();
  await expect(last).not.toHaveClass(/shown/);
  await last.scrollIntoViewIfNeeded();
  await expect(last).toHaveClass(/shown/);
  await expect(page.getByRole('link', { name: 'EXPLORE FIRST' })).toHaveAttribute(
    'href',
    '/enjoyer',
  );
});

test('the download page links the installer and opens and closes the mobile hints', async ({
  page,
}) => {
  await page.goto('/download');
  const windows = page.getByRole('link', { name: 'WINDOWS' });
  const href = (await windows.getAttribute('href')) ?? '';
  expect(href).toBe('http://127.0.0.1:17800/cdn/downloads/brennavox-setup.exe');
  // The test service has no installer configured: the address says so plainly.
  const installer = await page.request.get(href);
  expect(installer.status()).toBe(404);
  expect((await installer.json()).detail).toBe('No installer is configured on this service.');

  const hint = 'Open in Chrome on Android, tap ⋮ → Add to Home screen';
  await page.getByRole('button', { name: 'ANDROID' }).click();
  await expect(page.getByText(hint)).toBeVisible();
  await page.getByRole('button', { name: 'IOS' }).click();
  await expect(page.getByText('Open in Safari, tap Share → Add to Home Screen')).toBeVisible();
  await expect(page.getByText(hint)).toHaveCount(0);
  await page.getByRole('button', { name: 'IOS' }).click();
  await expect(page.getByRole('status')).toHaveCount(0);
});

test('the legal PDFs open from the legal index and hold the page texts', async ({ page }) => {
  await page.goto('/legal');
  const links = page.getByRole('link', { name: 'PDF' });
  await expect(links).toHaveCount(3);
  const dir = mkdtempSync(join(tmpdir(), 'brennavox-pdf-'));
  try {
    const expected: Record<string, string[]> = {
      Terms: ['Terms and Policies', '4. BVX', '13. Contact', 'support@brennavox.local'],
      Privacy: ['Privacy Policy', '2. What we collect', '7. Your rights'],
      Copyright: ['Copyright Notice-and-Action Form', '4. Statements', 'copyright@brennavox.local'],
    };
    for (let i = 0; i < 3; i++) {
      const href = (await links.nth(i).getAttribute('href')) ?? '';
      expect(href).toMatch(/^\/legal\/Brennavox_.*_P1\.0_10SEP2026\.pdf$/);
      const response = await page.request.get(href);
      expect(response.headers()['content-type']).toBe('application/pdf');
      const file = join(dir, `${i}.pdf`);
      writeFileSync(file, await response.body());
      const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
      const kind = Object.keys(expected).find((key) => href.includes(key)) ?? '';
      for (const heading of expected[kind] ?? ['missing']) expect(text).toContain(heading);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  // The page and its PDF come from one text: the page shows the same contact address.
  await page.goto('/legal/notice-and-action-form');
  await expect(
    page.getByRole('link', { name: 'copyright@brennavox.local' }).first(),
  ).toHaveAttribute('href', 'mailto:copyright@brennavox.local?subject=Copyright%20Notice');
});

test('a wrong administration password is refused and keeps the sign-in box', async ({ page }) => {
  await page.goto('/news/admin');
  await page.getByLabel('Admin password').fill('not-the-password');
  await page.getByRole('button', { name: 'Login' }).click();
  await expect(page.getByText('Wrong password.')).toBeVisible();
  await expect(page.getByLabel('Admin password')).toBeVisible();
});

test('a post written in the administration screen is listed and opens by its slug', async ({
  page,
}) => {
  const errors = collectErrors(page);
  await page.goto('/news/admin');
  await page.getByLabel('Admin password').fill(BLOG_PASSWORD);
  await page.getByLabel('Admin password').press('Enter');
  await expect(page.getByRole('heading', { name: 'New Post' })).toBeVisible();

  const title = `Launch Night — Café ${run}`;
  const slug = `launch-night-cafe-${run}`;
  await page.getByLabel('Title').fill(title);
  await expect(page.getByLabel('Slug')).toHaveValue(slug);
  await expect(page.getByText(`/news/${slug}`)).toBeVisible();
  await page
    .getByLabel('HTML content')
    .fill(
      `<p>Doors open at eight.</p><img src="x" onerror="window.__hacked = 1"><script>window.__hacked = 2</script>`,
    );
  await page.getByRole('button', { name: 'Publish' }).click();
  await expect(page.getByText('Created.')).toBeVisible();
  await expect(page.getByLabel('Title')).toHaveValue('');
  await expect(page.getByText(title)).toBeVisible();

  await page.goto('/news');
  await page.getByRole('link', { name: new RegExp(title) }).click();
  await expect(page).toHaveURL(`/news/${slug}`);
  await expect(page.getByRole('heading', { name: title })).toBeVisible();
  await expect(page.getByText('Doors open at eight.')).toBeVisible();
  await expect(page).toHaveTitle(`${title} | Brennavox`);
  expect(await page.evaluate(() => (window as { __hacked?: number }).__hacked)).toBeUndefined();

  // Edited into a draft, it leaves the public pages; deleted, it leaves the administration list.
  await page.goto('/news/admin');
  await page.getByLabel('Admin password').fill(BLOG_PASSWORD);
  await page.getByRole('button', { name: 'Login' }).click();
  const row = page.getByRole('listitem').filter({ hasText: title });
  await expect(row).toContainText('Published');
  await row.getByRole('button', { name: 'Edit' }).click();
  await expect(page.getByRole('heading', { name: 'Edit Post' })).toBeVisible();
  await expect(page.getByLabel('Slug')).toHaveValue(slug);
  await page.getByLabel('Title').fill(`${title} (draft)`);
  await expect(page.getByLabel('Slug')).toHaveValue(slug);
  await page.getByLabel('Published').uncheck();
  await page.getByRole('button', { name: 'Update' }).click();
  await expect(page.getByText('Updated.')).toBeVisible();
  const draft = page.getByRole('listitem').filter({ hasText: `${title} (draft)` });
  await expect(draft).toContainText('Draft');
  expect((await page.request.get(`/v1/blog/${slug}`)).status()).toBe(404);

  await draft.getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText(`Delete "${title} (draft)"?`)).toBeVisible();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await expect(draft).toHaveCount(0);
  expect(errors).toEqual([]);
});

test('a support message reaches the outbox once, however fast SUBMIT is pressed', async ({
  page,
}) => {
  await page.goto('/support');
  const subject = `Playback stops ${run}`;
  await page.getByLabel('Your e-mail').fill('fan@example.com');
  await page.getByLabel('Subject').fill(subject);
  await page.getByLabel('Describe your issue').fill('It stops after a second.');
  await expect(page.getByText('24 / 500')).toBeVisible();
  const submit = page.getByRole('button', { name: 'SUBMIT' });
  await submit.click();
  await submit.click();
  await expect(page.getByText('Your message has been sent successfully!')).toBeVisible();
  await expect(page.getByLabel('Subject')).toHaveValue('');
  await expect.poll(() => outboxMails(`Subject: Support: ${subject}`).length).toBe(1);
  const mail = outboxMails(`Subject: Support: ${subject}`)[0] ?? '';
  expect(mail).toContain('From: fan@example.com');
  expect(mail).toContain('It stops after a second.');
  await page.waitForTimeout(1000);
  expect(outboxMails(`Subject: Support: ${subject}`)).toHaveLength(1);
});

test('the support form checks its fields and shows the service’s reason for a refusal', async ({
  page,
}) => {
  await page.goto('/support');
  await page.getByLabel('Your e-mail').fill('fan@example.com');
  await page.getByLabel('Subject').fill('   ');
  await page.getByLabel('Describe your issue').fill('x'.repeat(600));
  await expect(page.getByLabel('Describe your issue')).toHaveValue('x'.repeat(500));
  await expect(page.getByText('500 / 500')).toBeVisible();
  await page.getByRole('button', { name: 'SUBMIT' }).click();
  await expect(page.getByText('Please fill in all required fields.')).toBeVisible();
  await page.getByRole('button', { name: 'OK' }).click();

  // Three seconds after the last run the button works again; the service judges the address.
  await page.waitForTimeout(3100);
  await page.getByLabel('Your e-mail').fill('not-an-address');
  await page.getByLabel('Subject').fill(`Refused ${run}`);
  await page.getByRole('button', { name: 'SUBMIT' }).click();
  await expect(
    page.getByText('Failed to send message: Enter a valid e-mail address'),
  ).toBeVisible();
  await expect(page.getByLabel('Subject')).toHaveValue(`Refused ${run}`);
  expect(outboxMails(`Refused ${run}`)).toHaveLength(0);
});
