import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';

// Sign-in, session and shell flows against the reference service (fresh data folder, demo seed).
const API = 'http://127.0.0.1:17800/v1';
const PASSWORD = 'Sound-check-2026!';
let serial = 0;

function unique(prefix: string): { email: string; username: string } {
  const tag = `${Date.now().toString(36)}${(serial++).toString(36)}`;
  return { email: `${prefix}.${tag}@example.com`, username: `${prefix}_${tag}` };
}

async function serviceUp(request: APIRequestContext): Promise<boolean> {
  try {
    const response = await request.get(`${API}/health`);
    return response.ok() && (await response.json()).status === 'ok';
  } catch {
    return false;
  }
}

async function apiRegister(
  request: APIRequestContext,
  who: { email: string; username: string },
  referral = '',
) {
  const response = await request.post(`${API}/auth/register`, {
    data: {
      email: who.email,
      password: PASSWORD,
      username: who.username,
      first_name: 'TEST',
      last_name: 'PERSON',
      gender: 'PRIVATE',
      day_of_birth: '2000-01-02',
      referral_code: referral,
    },
  });
  expect(response.status(), await response.text()).toBeLessThan(300);
}

async function apiLogin(request: APIRequestContext, email: string) {
  const response = await request.post(`${API}/auth/login`, { data: { email, password: PASSWORD } });
  expect(response.ok()).toBe(true);
  const body = await response.json();
  return {
    token: body.signin_data.access_token[0] as string,
    user: body.user as { referral_code: string },
  };
}

/** The newest mail to `to` whose subject contains `subject`, from the service's outbox folders. */
async function mailTo(to: string, subject: string): Promise<string> {
  let found = '';
  await expect
    .poll(
      () => {
        for (const dir of readdirSync('/tmp').filter((name) => name.startsWith('brennavox-e2e.'))) {
          const outbox = join('/tmp', dir, 'outbox');
          let files: string[] = [];
          try {
            files = readdirSync(outbox).sort();
          } catch {
            continue;
          }
          for (const file of files.reverse()) {
            const path = join(outbox, file);
            if (!statSync(path).isFile()) continue;
            const text = readFileSync(path, 'utf8');
            if (text.includes(`To: ${to}\r\n`) && text.includes(subject)) {
              found = text;
              return true;
            }
          }
        }
        return false;
      },
      { timeout: 10_000 },
    )
    .toBe(true);
  return found;
}

function linkIn(mail: string): string {
  const match = mail.match(/https?:\/\/\S+/);
  expect(match).not.toBeNull();
  return match![0];
}

async function signIn(page: Page, email: string, password = PASSWORD) {
  await page.goto('/login');
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page).toHaveURL('http://127.0.0.1:17800/');
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
}

async function signOut(page: Page) {
  await page.getByRole('button', { name: 'Profile menu' }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await expect(page.getByRole('link', { name: 'LOGIN' })).toBeVisible();
}

test.beforeEach(async ({ request }) => {
  expect(await serviceUp(request), 'the reference service answers /v1/health').toBe(true);
});

test('register, confirmation mail, sign in, reload keeps the session, sign out', async ({
  page,
}) => {
  const who = unique('reg');
  await page.goto('/register');
  await page.getByLabel('Email').fill(`  ${who.email.toUpperCase()} `);
  await page.getByLabel('Username').fill(who.username);
  await page.getByLabel('Enter a Password').fill(PASSWORD);
  await page.getByLabel('Re-enter the Password').fill(PASSWORD);
  await page.getByPlaceholder('Enter your Name').fill('ada');
  await page.getByPlaceholder('Enter your Last Name').fill('lovelace');
  await page.getByLabel('Year').selectOption('2000');
  const signUp = page.getByRole('button', { name: 'SIGN UP' });
  await expect(signUp).toBeDisabled();
  await page.getByLabel('Accept all').check();
  await signUp.click();
  await expect(
    page.getByText('Your account has been created. You will soon receive a verification email.'),
  ).toBeVisible();

  const confirmation = await mailTo(who.email, 'Confirm your Brennavox e-mail address');
  await page.goto(linkIn(confirmation));
  await expect(page).toHaveURL(/\/verify$/);
  await expect(page.getByText('Email verified successfully.')).toBeVisible();

  await page.goto('/');
  await signOut(page);
  await signIn(page, who.email);
  await page.reload();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
  await signOut(page);
  await page.reload();
  await expect(page.getByRole('link', { name: 'LOGIN' })).toBeVisible();
});

test('a signed-out visit to a private address lands on /login', async ({ page }) => {
  await page.goto('/profile/credit');
  await expect(page).toHaveURL(/\/login$/);
  await expect(page.getByRole('heading', { name: 'Log in to Brennavox' })).toBeVisible();
  await page.goto('/verify');
  await expect(page).toHaveURL(/\/login$/);
});

test('wrong credentials show the failure line, and a signed-in user is sent away from /login', async ({
  page,
  request,
}) => {
  const who = unique('cred');
  await apiRegister(request, who);
  await page.goto('/login');
  await page.getByLabel('Email').fill(who.email);
  await expect(page.getByRole('button', { name: 'LOG IN' })).toBeDisabled();
  await page.getByLabel('Password', { exact: true }).fill('Wrong-password-1');
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(
    page.getByText('Login failed. Please check your email and password and try again.'),
  ).toBeVisible();
  await signIn(page, who.email);
  await page.goto('/login');
  await expect(page).toHaveURL('http://127.0.0.1:17800/');
});

test('a balance change on the service reaches the bar through the update socket', async ({
  page,
  request,
}) => {
  const who = unique('bal');
  await apiRegister(request, who);
  await signIn(page, who.email);
  await page.goto('/creator');
  const balance = page.locator('header [data-balance]').first();
  await expect(balance).toHaveText('10.000');
  await expect
    .poll(() => page.evaluate(() => localStorage.getItem('bvx_balance_cache')))
    .toBe('10000000000000000000');

  // Listening in another session of the same user is charged by the service, which pushes the new balance.
  const { token } = await apiLogin(request, who.email);
  await page.evaluate(async (accessToken) => {
    const socket = new WebSocket(`ws://127.0.0.1:17800/listening?token=${accessToken}`);
    await new Promise((resolve) => (socket.onopen = resolve));
    const beat = (seconds: number) =>
      socket.send(
        JSON.stringify({ track_id: 't001', listening_time: seconds, timestamp: Date.now() }),
      );
    beat(0);
    for (let second = 1; second <= 3; second++) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      beat(second);
    }
    socket.close();
  }, token);
  await expect(balance).not.toHaveText('10.000');
  await expect(balance).toHaveText(/^\s*9\.99\d$/);
  await expect
    .poll(() => page.evaluate(() => localStorage.getItem('bvx_balance_cache')))
    .not.toBe('10000000000000000000');
});

test('a notification created on the service appears under the bell; marking all read clears it', async ({
  page,
  request,
}) => {
  const who = unique('bell');
  await apiRegister(request, who);
  const { user } = await apiLogin(request, who.email);
  await signIn(page, who.email);
  const bell = page.getByRole('button', { name: 'View notifications' });
  await expect(bell).toHaveAttribute('data-unread', 'true');
  await bell.click();
  await page.getByRole('button', { name: 'Mark all as "read"' }).click();
  await expect(page.getByText("You don't have notifications.. yet!")).toBeVisible();
  await expect(bell).toHaveAttribute('data-unread', 'false');
  await bell.click();

  const friend = unique('friend');
  await apiRegister(request, friend, user.referral_code);
  await expect(bell).toHaveAttribute('data-unread', 'true');
  await bell.click();
  await expect(page.getByRole('listitem')).toContainText([
    `${friend.username} joined Brennavox with your referral code.`,
  ]);
  await page.getByRole('button', { name: 'Mark all as "read"' }).click();
  await expect(page.getByText("You don't have notifications.. yet!")).toBeVisible();
});

test('a service outage keeps the user signed in, and the update socket keeps retrying less often until it is back', async ({
  page,
  request,
}) => {
  const who = unique('down');
  await apiRegister(request, who);
  const logs: string[] = [];
  page.on('console', (message) => logs.push(message.text()));
  await page.clock.install();
  let down = false;
  const routed: Array<{ close: () => Promise<void> }> = [];
  await page.routeWebSocket(/\/updates/, (ws) => {
    if (down) {
      void ws.close();
      return;
    }
    ws.connectToServer();
    routed.push(ws);
  });
  await signIn(page, who.email);
  await page.goto('/enjoyer');
  logs.length = 0;
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
  await expect
    .poll(() => logs.filter((line) => line.includes('WebSocket connection established')).length)
    .toBe(1);

  down = true;
  await page.route('**/v1/**', (route) => route.abort());
  for (const ws of routed) await ws.close();
  for (let retry = 1; retry <= 5; retry++) {
    await expect
      .poll(
        () => logs.filter((line) => line.startsWith('Retrying connection in 2 seconds...')).length,
      )
      .toBe(retry);
    await page.clock.runFor(2000);
  }
  await expect.poll(() => logs.some((line) => line.includes('Max retries reached.'))).toBe(true);
  // After the quick retries it goes on, waiting longer each time.
  await expect
    .poll(() => logs.filter((line) => line.startsWith('Retrying connection in 4 seconds')).length)
    .toBe(1);
  await page.clock.runFor(4000);
  await expect
    .poll(() => logs.filter((line) => line.startsWith('Retrying connection in 8 seconds')).length)
    .toBe(1);
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
  await expect(page).toHaveURL(/\/enjoyer$/);

  // Back up: the socket finds the service by itself, without a reload.
  down = false;
  await page.unroute('**/v1/**');
  await page.clock.runFor(8000);
  await expect
    .poll(() => logs.filter((line) => line.includes('WebSocket connection established')).length)
    .toBe(2);
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
});

test('a session ended from another device closes both sockets and signs the window out, with no retries', async ({
  page,
  request,
}) => {
  const who = unique('ended');
  await apiRegister(request, who);
  const opened: string[] = [];
  page.on('websocket', (ws) => opened.push(new URL(ws.url()).pathname));
  await signIn(page, who.email);
  await page.goto('/enjoyer');
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
  await expect.poll(() => opened.filter((path) => path === '/listening').length).toBe(1);

  // The security screen of another device ends the window's session.
  const other = await apiLogin(request, who.email);
  const bearer = { Authorization: `Bearer ${other.token}` };
  const checked = await request.post(`${API}/auth/check-session`, { headers: bearer });
  const sessions = (await checked.json()).user.sessions as Array<{ id: number; current: boolean }>;
  const before = opened.length;
  for (const session of sessions.filter((entry) => !entry.current)) {
    const revoked = await request.post(`${API}/auth/revoke-token`, {
      headers: bearer,
      data: { session_id: session.id },
    });
    expect(revoked.ok()).toBe(true);
  }
  await expect(page.getByRole('link', { name: 'LOGIN' })).toBeVisible();
  await expect(page).toHaveURL(/\/enjoyer$/);
  // Past the first retry's 2 s: neither socket tries again with a session that is gone.
  await page.waitForTimeout(5000);
  expect(opened.slice(before)).toEqual([]);
});

test('password reset through the mailed link', async ({ page, request }) => {
  const who = unique('reset');
  await apiRegister(request, who);
  await page.goto('/login');
  await page.getByLabel('Email').fill(who.email);
  await page.getByRole('link', { name: 'Forgot Password' }).click();
  await expect(page.getByPlaceholder('Insert email here')).toHaveValue(who.email);
  await page.getByRole('button', { name: 'Send email' }).click();
  await expect(page.getByText('Successfully sent password reset email!')).toBeVisible();

  const mail = await mailTo(who.email, 'Reset your Brennavox password');
  await page.goto(linkIn(mail));
  await expect(page).toHaveURL(/\/reset-password\?token=/);
  const fresh = 'Fresh-start-2027?';
  await page.getByLabel('Enter a new password').fill(fresh);
  await page.getByLabel('Confirm your new password').fill('short');
  await page.getByRole('button', { name: 'Confirm New Password' }).click();
  await expect(page.getByText(/Check that passwords match/)).toBeVisible();
  await page.getByLabel('Confirm your new password').fill(fresh);
  await page.getByRole('button', { name: 'Confirm New Password' }).click();
  await expect(page.getByText('Successfully reset password!')).toBeVisible();
  await signIn(page, who.email, fresh);
});

for (const stored of ['it', 'IT-it']) {
  test(`"lang" = "${stored}" shows the Italian placeholder on /login`, async ({ page }) => {
    await page.addInitScript((value) => {
      // Only the first load starts from the stored text; later loads keep what the client wrote.
      if (!sessionStorage.getItem('lang-seeded')) {
        sessionStorage.setItem('lang-seeded', '1');
        localStorage.setItem('lang', value);
      }
    }, stored);
    await page.goto('/login');
    await expect(page.getByLabel('Email')).toHaveAttribute('placeholder', 'Inserisci la tua email');
    expect(await page.evaluate(() => localStorage.getItem('lang'))).toBe('it');
    await page.goto('/enjoyer');
    await expect(page.getByRole('link', { name: 'accesso/registrati' })).toBeVisible();
  });
}

test('Google sign-in stand-in: a new account gets the referral prompt, then lands on /enjoyer', async ({
  page,
}) => {
  const who = unique('goo');
  await page.goto('/login');
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByLabel('E-mail').fill(who.email);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page).toHaveURL(/\/auth\/google\/callback\?/);
  await expect(page.getByText('GOT A REFERRAL CODE?')).toHaveCount(1);
  await page.getByPlaceholder('Referral code...').fill('NO-SUCH-CODE');
  await page.getByRole('button', { name: 'APPLY' }).click();
  await expect(page.getByText('Invalid referral code. Please check and try again.')).toBeVisible();
  await page.getByRole('button', { name: 'SKIP' }).click();
  await expect(page).toHaveURL(/\/enjoyer$/);
  expect(await page.evaluate(() => localStorage.getItem('bvx_google_auth'))).toBeNull();
});
