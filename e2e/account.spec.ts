import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import * as OTPAuth from 'otpauth';

// The account area against the reference service: two-factor set-up with a code computed from the
// secret, a withdrawal confirmed with a later code, a statement ordered, shown and saved as a PDF.
const API = 'http://127.0.0.1:17800/v1';
const PASSWORD = 'Sound-check-2026!';
const DESTINATION = '0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed';

async function register(request: APIRequestContext) {
  const tag = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e4).toString(36)}`;
  const who = { email: `acct.${tag}@example.com`, username: `acct_${tag}` };
  const response = await request.post(`${API}/auth/register`, {
    data: {
      ...who,
      password: PASSWORD,
      first_name: 'Ada',
      last_name: 'Lovelace',
      gender: 'PRIVATE',
      day_of_birth: '1990-01-05',
      referral_code: '',
    },
  });
  expect(response.status(), await response.text()).toBeLessThan(300);
  return who;
}

async function signIn(page: Page, email: string) {
  await page.goto('/login');
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
}

/** The data folder of the service under test: the one whose outbox holds mail to `email`. */
function dataFolderOf(email: string): string {
  for (const name of readdirSync('/tmp').filter((n) => n.startsWith('brennavox-e2e.'))) {
    const outbox = join('/tmp', name, 'outbox');
    let mails: string[] = [];
    try {
      mails = readdirSync(outbox);
    } catch {
      continue;
    }
    if (mails.some((mail) => readFileSync(join(outbox, mail), 'utf8').includes(`To: ${email}`)))
      return join('/tmp', name);
  }
  throw new Error(`no service data folder has mail to ${email}`);
}

/** Console errors of the page, less the signed-out start-up's 401 and the refused service worker. */
function consoleErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    if (/ServiceWorker|sw\.js|unsupported MIME type|status of 401/i.test(message.text())) return;
    errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}

function totp(secret: string) {
  return new OTPAuth.TOTP({
    issuer: 'Brennavox',
    secret: OTPAuth.Secret.fromBase32(secret),
    algorithm: 'SHA1',
    digits: 6,
    period: 30,
  });
}

/** Each code is accepted once: wait for the next 30-second step before computing another. */
async function codeOfNextStep(secret: string, usedAt: number): Promise<string> {
  const step = Math.floor(usedAt / 30_000);
  while (Math.floor(Date.now() / 30_000) <= step) await new Promise((r) => setTimeout(r, 500));
  return totp(secret).generate();
}

/** Chooses a date in the nth day/month/year selector of the screen. */
async function chooseDate(page: Page, nth: number, date: Date) {
  const months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August'];
  const all = [...months, 'September', 'October', 'November', 'December'];
  await page.getByLabel('Year').nth(nth).selectOption(String(date.getFullYear()));
  await page.getByLabel('Month').nth(nth).selectOption({ label: all[date.getMonth()]! });
  await page.getByLabel('Day').nth(nth).selectOption(String(date.getDate()));
}

const dayText = (date: Date) =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

test('2FA with a computed code, a withdrawal confirmed by another, and a statement saved as PDF', async ({
  page,
  request,
}) => {
  test.setTimeout(150_000);
  const errors = consoleErrors(page);
  const who = await register(request);
  await signIn(page, who.email);

  // Two-factor set-up: the secret the service created is the one the QR code carries.
  await page.goto('/profile/security');
  await expect(page.getByText('2FA Status:')).toContainText('DISABLED');
  const created = page.waitForResponse((r) => r.url().endsWith('/twofactorauth/create'));
  await page.getByRole('button', { name: 'ENABLE 2FA' }).click();
  const { secret_key: secret } = await (await created).json();
  await expect(page.getByAltText('Authenticator QR code')).toHaveAttribute(
    'src',
    /^data:image\/png/,
  );
  await page.getByPlaceholder('Insert OTP code').fill(totp(secret).generate());
  await page.getByRole('button', { name: 'Enable 2FA' }).click();
  const activatedAt = Date.now();
  await expect(page.getByText('Successfully enabled 2FA!')).toBeVisible();
  await page.getByRole('button', { name: 'Back to Account' }).click();
  await expect(page.getByText('2FA Status:')).toContainText('ENABLED');
  await expect(page.getByRole('button', { name: 'I want to disable 2FA.' })).toBeVisible();

  // A deposit of 2.5 BVX on the service's stand-in chain, credited by "Check Deposits"; then a
  // withdrawal of 0.2 + 0.01 BVX.
  await page.getByRole('link', { name: 'CREDIT' }).click();
  await page.getByRole('button', { name: 'Your Wallet' }).click();
  await expect(page.locator('[data-wallet-balance]')).toHaveText('10.000');
  execFileSync('build/service/brennavox-service', [
    'deposit',
    who.email,
    '2.5',
    '--data',
    dataFolderOf(who.email),
  ]);
  await page.getByRole('button', { name: 'Check Deposits' }).click();
  await expect(page.locator('[data-wallet-balance]')).toHaveText('12.500');
  await page.getByLabel('INSERT WITHDRAW ADDRESS').fill(DESTINATION);
  await page.getByLabel('Amount').fill('0.2');
  await page.getByRole('button', { name: 'Add 0.01' }).click();
  await page.getByRole('button', { name: 'WITHDRAW', exact: true }).click();
  await expect(page.getByText('You are about to withdraw 0.21 BVX.')).toBeVisible();
  await page.getByLabel('Enter your OTP code').fill(await codeOfNextStep(secret, activatedAt));
  const sent = page.waitForRequest((r) => r.url().endsWith('/crypto/withdraw'));
  await page.getByRole('button', { name: 'I understand, proceed with withdraw' }).dblclick();
  expect((await sent).postDataJSON()).toMatchObject({
    to_address: DESTINATION,
    amount: '210000000000000000',
    asset: 'bvx',
  });
  await expect(page.getByText('You have a pending withdraw.')).toBeVisible();
  await page.reload();
  await page.getByRole('button', { name: 'Your Wallet' }).click();
  await expect(page.getByText('You have a pending withdraw.')).toBeVisible();

  // A statement of the last week, shown and saved as a PDF.
  await page.getByRole('link', { name: 'STATEMENTS' }).click();
  const today = new Date();
  const weekAgo = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 7);
  await chooseDate(page, 0, weekAgo);
  await chooseDate(page, 1, today);
  await page.getByRole('button', { name: 'Request Account Statement' }).click();
  const statement = page.locator('[data-statement]');
  await expect(statement).toContainText('Brennavox account statement', { timeout: 30_000 });
  await expect(statement).toContainText(who.username);
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download Statement as PDF' }).click();
  const file = await download;
  const name = `statement-${dayText(weekAgo)}_to_${dayText(today)}.pdf`;
  expect(file.suggestedFilename()).toBe(name);
  const saved = test.info().outputPath(name);
  await file.saveAs(saved);
  // The PDF's text is what a reader copies from it: words, spaces and addresses as shown.
  const text = execFileSync('pdftotext', [saved, '-'], { encoding: 'utf8' });
  expect(text).toContain('Brennavox account statement');
  expect(text).toContain(`Account: ${who.username} (${who.email})`);
  expect(text).toContain(`Period: ${dayText(weekAgo)} 00:00 UTC`);

  // The statement is listed among the earlier ones on the next visit.
  await page.reload();
  await expect(page.getByText(`From: ${dayText(weekAgo)}`)).toBeVisible();
  expect(errors).toEqual([]);
});

test('profile edits show at once in the shell; a cleared name is saved empty', async ({
  page,
  request,
}) => {
  const who = await register(request);
  await signIn(page, who.email);
  await page.goto('/profile');
  await expect(page.locator('[data-display-name]')).toHaveText(who.username);

  const renamed = `${who.username}x`.slice(0, 30);
  await page.getByRole('button', { name: 'Edit username' }).click();
  await page.getByLabel('New Username').fill(renamed);
  await page.getByRole('button', { name: 'Save username' }).click();
  await expect(page.locator('[data-display-name]')).toHaveText(renamed);
  await page.getByRole('button', { name: 'Profile menu' }).click();
  await expect(page.getByRole('menu')).toContainText(renamed);
  await page.getByRole('button', { name: 'Profile menu' }).click();

  await page.getByRole('button', { name: 'Edit Profile Details' }).click();
  const save = page.getByRole('button', { name: 'SAVE PROFILE' });
  await expect(save).toBeDisabled();
  await page.getByPlaceholder('Last Name').fill('');
  await page.getByRole('button', { name: 'FEMALE' }).click();
  await page.getByRole('button', { name: 'Country' }).click();
  await page.getByPlaceholder('Search countries...').fill('gb');
  await page.getByRole('listbox', { name: 'Countries' }).getByRole('button').first().click();
  await expect(save).toBeEnabled();
  await save.click();
  await expect(page.getByText('Profile updated successfully!')).toBeVisible();
  await expect(page.locator('[data-country]')).toHaveText('United Kingdom');

  // What the service now holds, read back through a fresh sign-in.
  const login = await request.post(`${API}/auth/login`, {
    data: { email: who.email, password: PASSWORD },
  });
  const user = (await login.json()).user;
  expect(user.last_name ?? '').toBe('');
  expect(user.gender).toBe('female');
  expect(user.username).toBe(renamed);
});
