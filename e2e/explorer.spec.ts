import { expect, test, type Page } from '@playwright/test';
import {
  installPlaybackProbes,
  oneSecondSamples,
  signIn,
  startTrackRow,
} from './listening-helpers';

// The explorer against the reference service started by e2e/start-service.sh: the demo catalogue, the
// demo listener, an account seeded with 0.012 BVX, below the price of a skip, and one seeded with
// 0.003 BVX that a few seconds of listening block.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
const LOW_BALANCE = { email: 'low.balance@brennavox.local', password: LISTENER.password };
const BLOCKED_VOTER = { email: 'blocked.voter@brennavox.local', password: LISTENER.password };

test.describe.configure({ mode: 'serial' });

const track = (page: Page, n: 1 | 2) => page.getByRole('region', { name: `Track ${n}` });

/** Plays each sample to its end, as a listener must before voting. */
async function hearBoth(page: Page, wait?: (ms: number) => Promise<void>): Promise<void> {
  for (const n of [1, 2] as const) {
    const play = track(page, n).getByRole('button', { name: `Play sample ${n}` });
    await expect(play).toBeVisible({ timeout: 20_000 });
    await play.click();
    if (wait) await wait(0);
    await expect(track(page, n).getByRole('button', { name: `Pause sample ${n}` })).toBeVisible();
    if (wait) await wait(13_000);
    await expect(track(page, n).getByRole('button', { name: /sample/ })).toHaveCount(0, {
      timeout: 15_000,
    });
  }
  await expect(track(page, 1).getByRole('button', { name: 'VOTE FOR TRACK 1' })).toBeVisible();
}

async function shellBalance(page: Page): Promise<number> {
  const text = await page.locator('[data-balance]').first().textContent();
  return Number((text ?? '').trim());
}

async function startVoting(page: Page): Promise<void> {
  await page.goto('/explorer');
  await expect(page.getByText('How would you like to vote?')).toBeVisible();
  await page.getByRole('button', { name: 'Start voting' }).click();
  await expect(page.getByRole('button', { name: 'ALL TAGS' })).toBeVisible();
}

test('a signed-in explorer hears both samples, votes, earns the reward and gets the next match', async ({
  page,
}) => {
  test.setTimeout(60_000);
  const titles: string[] = [];
  page.on('response', async (response) => {
    if (/\/explorer\/(initmatch|match)/.test(response.url()) && response.ok()) {
      const body = (await response.json()) as { track_a_title: string; track_b_title: string };
      titles.push(body.track_a_title, body.track_b_title);
    }
  });
  await oneSecondSamples(page);
  await signIn(page, LISTENER);
  await startVoting(page);
  await expect(page.locator('[data-balance]').first()).toBeVisible();
  const before = await shellBalance(page);
  await expect(page.getByRole('heading', { name: 'MATCH 1' })).toBeVisible();
  await expect(page.getByRole('button', { name: /QUICK SKIP/ })).toContainText('-1.20 BVX');

  await hearBoth(page);
  await expect(page.getByRole('button', { name: 'DRAW' })).toBeVisible();
  for (const n of [1, 2] as const) {
    await expect(track(page, n)).toContainText(/Play full track\s*\d+:\d\d/);
  }
  await track(page, 1).getByRole('button', { name: 'VOTE FOR TRACK 1' }).click();

  await expect(page.getByTestId('session-rewards')).toHaveText('1.00 BVX');
  await expect(page.getByTestId('session-votes')).toHaveText('1');
  await expect(page.getByRole('heading', { name: 'MATCH 2' })).toBeVisible();
  await expect.poll(() => shellBalance(page)).toBeCloseTo(before + 1, 3);

  // The history names both titles of the voted match, the chosen one marked.
  const history = page.getByRole('region', { name: 'Match History' });
  await expect(history.getByText('MATCH 1')).toBeVisible();
  await expect(history.getByText('VOTED')).toBeVisible();
  await expect(history.getByRole('button', { name: titles[0] })).toBeVisible();
  await expect(history.getByRole('button', { name: titles[1] })).toBeVisible();
  await history.getByRole('button', { name: titles[0] }).click();
  await expect(page.getByRole('dialog', { name: 'Leave voting?' })).toContainText(titles[0]!);
  await page.getByRole('button', { name: 'Stay' }).click();

  // Back to the tags: the question first.
  await page.getByRole('button', { name: 'ALL TAGS' }).click();
  await page
    .getByRole('dialog', { name: 'Return to tag selection?' })
    .getByRole('button', { name: 'OK', exact: true })
    .click();
  await expect(page.getByText('How would you like to vote?')).toBeVisible();
});

test('three votes in a row are all accepted', async ({ page }) => {
  test.setTimeout(90_000);
  const accepted: number[] = [];
  page.on('response', (response) => {
    if (response.url().endsWith('/explorer/vote')) accepted.push(response.status());
  });
  await oneSecondSamples(page);
  await signIn(page, LISTENER);
  await startVoting(page);
  for (let n = 1; n <= 3; n += 1) {
    await expect(page.getByRole('heading', { name: `MATCH ${n}` })).toBeVisible();
    await hearBoth(page);
    await track(page, 2).getByRole('button', { name: 'VOTE FOR TRACK 2' }).click();
    await expect(page.getByTestId('session-votes')).toHaveText(String(n));
  }
  await expect(page.getByTestId('session-rewards')).toHaveText('3.00 BVX');
  await expect(page.getByRole('heading', { name: 'MATCH 4' })).toBeVisible();
  expect(accepted).toEqual([200, 200, 200]);
});

test('a vote sent before the service allows it says why, keeps the match and counts when sent again', async ({
  page,
}) => {
  test.setTimeout(60_000);
  const votes: number[] = [];
  page.on('response', (response) => {
    if (response.url().endsWith('/explorer/vote')) votes.push(response.status());
  });
  // The page's clock runs the samples at once, so the first vote reaches the service well within its
  // wait after the match (--vote-wait-ms 2000 in this suite), which the service's own clock measures.
  await page.clock.install();
  const wait = (ms: number) => page.clock.runFor(ms);
  await oneSecondSamples(page);
  await signIn(page, LISTENER);
  await startVoting(page);
  const issued = Date.now();
  await hearBoth(page, wait);
  const vote = track(page, 1).getByRole('button', { name: 'VOTE FOR TRACK 1' });
  await vote.click();
  await wait(600);
  const refusal = page
    .getByRole('alert')
    .filter({ hasText: 'Both samples must be heard before voting' });
  await expect(refusal).toBeVisible();
  expect(votes).toEqual([409]);
  await expect(page.getByRole('heading', { name: 'MATCH 1' })).toBeVisible();
  await expect(page.getByTestId('session-rewards')).toHaveText('0.00 BVX');
  await expect(page.getByTestId('session-votes')).toHaveText('0');

  // The match and its controls stay: once the wait is over the same vote counts, by keyboard alone.
  await page.waitForTimeout(Math.max(0, issued + 2_500 - Date.now()));
  await vote.focus();
  await page.keyboard.press('Enter');
  await wait(600);
  await expect(page.getByTestId('session-votes')).toHaveText('1');
  await expect(page.getByTestId('session-rewards')).toHaveText('1.00 BVX');
  await expect(page.getByRole('heading', { name: 'MATCH 2' })).toBeVisible();
  await expect(refusal).toHaveCount(0);
  expect(votes).toEqual([409, 200]);
});

test('a tag search reaches the service and a chosen tag starts its session', async ({ page }) => {
  await signIn(page, LISTENER);
  await page.goto('/explorer');
  await expect(page.getByRole('listitem').first()).toBeVisible();
  const searched = page.waitForResponse((response) =>
    response.url().includes('/tags/explorer?search=ro'),
  );
  await page.getByRole('searchbox', { name: 'Search tags' }).fill('ro');
  const found = (await (await searched).json()) as { tags: { name: string }[] };
  const names = found.tags.map((tag) => tag.name);
  expect(names.length).toBeGreaterThan(0);
  expect(names.every((name) => /ro/i.test(name))).toBe(true);
  await expect(page.getByRole('listitem')).toHaveText(names);
  await page.getByRole('listitem').first().getByRole('button').click();
  await expect(page.getByRole('button', { name: names[0]!.toUpperCase() })).toBeVisible();
});

test('a skip with a low balance shows the insufficient-balance dialog', async ({ page }) => {
  await oneSecondSamples(page);
  await signIn(page, LOW_BALANCE);
  await startVoting(page);
  await expect(track(page, 1).getByRole('button', { name: 'Play sample 1' })).toBeVisible({
    timeout: 20_000,
  });
  await page.getByRole('button', { name: /QUICK SKIP/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Insufficient Balance' });
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Close modal' }).click();
  await expect(page.getByRole('heading', { name: 'MATCH 1' })).toBeVisible();
});

test('a listener blocked for lack of BVX votes for credits and earns them back', async ({
  page,
}) => {
  test.setTimeout(90_000);
  const votes: number[] = [];
  const samples: string[] = [];
  page.on('response', async (response) => {
    if (response.url().endsWith('/explorer/vote')) votes.push(response.status());
    if (response.url().includes('/explorer/initmatch') && response.ok()) {
      const body = (await response.json()) as { track_a_url: string; track_b_url: string };
      samples.push(body.track_a_url, body.track_b_url);
    }
  });
  await installPlaybackProbes(page);
  await oneSecondSamples(page);
  await signIn(page, BLOCKED_VOTER);
  // Listening spends the last of the balance (or finds it spent already): the dialog offers the vote.
  await page.goto('/enjoyer/albums/al02');
  await startTrackRow(page, 0);
  const dialog = page.getByRole('dialog', { name: 'Insufficient Balance' });
  await expect(dialog).toBeVisible({ timeout: 30_000 });
  const before = await shellBalance(page);
  await dialog.getByRole('button', { name: 'Vote for Credits' }).click();
  await expect(page).toHaveURL(/\/explorer$/);

  await page.getByRole('button', { name: 'Start voting' }).click();
  await hearBoth(page);
  // Listening stays refused: the samples played from the addresses the match came with.
  const played = await page.evaluate(() =>
    (window as unknown as { __audios: HTMLAudioElement[] }).__audios.map((audio) => audio.src),
  );
  expect(samples).toHaveLength(2);
  for (const sample of samples) expect(played).toContain(sample);
  await track(page, 1).getByRole('button', { name: 'VOTE FOR TRACK 1' }).click();
  await expect(page.getByTestId('session-rewards')).toHaveText('1.00 BVX');
  expect(votes).toEqual([200]);
  await expect.poll(() => shellBalance(page)).toBeCloseTo(before + 1, 3);
});

test('the demo runs four matches and then invites the visitor', async ({ page }) => {
  test.setTimeout(90_000);
  // The demo's samples are 6 and 12 seconds long: the page's clock runs them at once.
  await page.clock.install();
  await page.goto('/explorer');
  await expect(page.getByText('DEMO MODE')).toBeVisible();
  const wait = (ms: number) => page.clock.runFor(ms);
  for (let n = 1; n <= 4; n += 1) {
    await expect(page.getByRole('heading', { name: `MATCH ${n}` })).toBeVisible();
    await expect(page.getByRole('link', { name: 'LOGIN TO VOTE' })).toBeVisible();
    await hearBoth(page, wait);
    await track(page, 1).getByRole('button', { name: 'VOTE FOR TRACK 1' }).click();
    await wait(600);
    await expect(page.getByText(`${n}.00 BVX`)).toBeVisible();
  }
  const invitation = page.getByRole('dialog', { name: 'THIS IS A DEMO' });
  await expect(invitation).toBeVisible();
  await expect(invitation.getByRole('link', { name: 'CREATE ACCOUNT' })).toHaveAttribute(
    'href',
    '/register',
  );
  await invitation.getByRole('button', { name: 'VOTE AGAIN' }).click();
  await expect(invitation).toBeHidden();
  await expect(page.getByRole('heading', { name: 'MATCH 1' })).toBeVisible();
  await expect(page.getByText('0.00 BVX')).toBeVisible();
});
