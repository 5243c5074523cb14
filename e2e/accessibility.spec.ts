import { mkdirSync, writeFileSync } from 'node:fs';
import AxeBuilder from '@axe-core/playwright';
import { expect, test, type Page } from '@playwright/test';
import { newListener, signIn, startTrackRow } from './listening-helpers';

// axe-core on every main screen, signed out and in, against the reference service. A critical or
// serious finding fails the screen; the counts of every screen go to build/reports/axe-*.json.
const CREATOR = { email: 'creator@brennavox.local', password: 'Creator-demo-2026!' };
const PASSWORD = 'Sound-check-2026!';

type Impact = 'critical' | 'serious' | 'moderate' | 'minor';
interface Row {
  screen: string;
  counts: Record<Impact, number>;
  findings: string[];
}
const table: Row[] = [];

async function audit(page: Page, screen: string): Promise<void> {
  // Let fetched lists and fonts settle, so the check sees the screen a person reads.
  await page.waitForLoadState('networkidle').catch(() => undefined);
  const { violations } = await new AxeBuilder({ page }).analyze();
  const counts: Record<Impact, number> = { critical: 0, serious: 0, moderate: 0, minor: 0 };
  const findings: string[] = [];
  for (const v of violations) {
    const impact = (v.impact ?? 'minor') as Impact;
    counts[impact] += v.nodes.length;
    const where = v.nodes.slice(0, 3).map((n) => {
      // The contrast rule says which colours it measured; the others say which element.
      const measured = n.any.find((check) => check.id === 'color-contrast')?.message ?? '';
      return `${n.target.join(' ')} ${measured || n.html.slice(0, 100)}`;
    });
    findings.push(`${impact} ${v.id}: ${where.join(' | ')}`);
  }
  table.push({ screen, counts, findings });
}

function expectClean(): void {
  const failing = table
    .filter((row) => row.counts.critical + row.counts.serious > 0)
    .map(
      (row) =>
        `${row.screen}:\n  ${row.findings.filter((f) => /^(critical|serious)/.test(f)).join('\n  ')}`,
    );
  expect(failing, failing.join('\n')).toEqual([]);
}

// Each test keeps its own rows: a failed test's worker is replaced, and the table with it.
// Playwright reads the fixtures a hook needs from its first argument, which must be a pattern.
// eslint-disable-next-line no-empty-pattern
test.afterEach(({}, testInfo) => {
  mkdirSync('build/reports', { recursive: true });
  const slug = testInfo.title.split(':')[0]!.replace(/\W+/g, '-');
  writeFileSync(`build/reports/axe-${slug}.json`, JSON.stringify(table, null, 2));
  const lines = table.map(
    ({ screen, counts: c }) =>
      `${screen.padEnd(28)} ${c.critical} critical, ${c.serious} serious, ${c.moderate} moderate, ${c.minor} minor`,
  );
  console.log(`axe:\n${lines.join('\n')}`);
  table.length = 0;
});

test('signed out: the public screens and the explorer demo', async ({ page }) => {
  test.setTimeout(120_000);
  const screens: [string, string, string | RegExp][] = [
    ['landing', '/', /./],
    ['about', '/about', /./],
    ['download', '/download', /./],
    ['legal', '/legal', /./],
    ['login', '/login', 'LOG IN'],
    ['register', '/register', /./],
    ['news', '/news', 'Read more →'],
    ['article', '/news/first-post', 'How it works'],
    ['support', '/support', /./],
  ];
  for (const [screen, address, shown] of screens) {
    await page.goto(address);
    await expect(page.getByText(shown).first()).toBeVisible();
    await audit(page, `${screen} (signed out)`);
  }
  await page.goto('/explorer');
  await expect(page.getByText('DEMO MODE')).toBeVisible();
  await audit(page, 'explorer demo');
  expectClean();
});

test('signed in as a listener: listening, playlist editing, Up next, the explorer and the profile', async ({
  page,
  request,
}) => {
  test.setTimeout(180_000);
  await signIn(page, { email: await newListener(request, 'axe', PASSWORD), password: PASSWORD });

  await page.goto('/enjoyer');
  await expect(page.getByRole('link', { name: 'VOTE' })).toBeVisible();
  await audit(page, 'listening home');

  await page.goto('/enjoyer/albums/al01');
  await expect(page.getByRole('button', { name: 'PLAY ALL' })).toBeVisible();
  await audit(page, 'album');

  await page.locator('a[href^="/enjoyer/artists/"]').first().click();
  await expect(page).toHaveURL(/\/enjoyer\/artists\//);
  await audit(page, 'artist');

  await page.goto('/enjoyer/liked');
  await audit(page, 'liked');
  await page.goto('/enjoyer/liked-explorer');
  await audit(page, 'voted');

  await page.goto('/enjoyer/albums/al01');
  const rows = page.locator('[role="row"]:not(.head)');
  await rows.nth(0).getByRole('button', { name: 'Add to playlist' }).click();
  await page
    .getByRole('dialog', { name: 'Add to playlist' })
    .getByRole('button', { name: 'Create new playlist' })
    .click();
  await page.locator('aside.sidebar .playlist .name').last().click();
  await expect(page).toHaveURL(/\/enjoyer\/playlists\//);
  await page.getByRole('button', { name: 'EDIT', exact: true }).click();
  await expect(page.getByRole('button', { name: 'SAVE EDIT' })).toBeVisible();
  await audit(page, 'playlist in edit mode');

  await page.locator('header').getByPlaceholder('search...').fill('a');
  await expect(page.getByRole('region', { name: 'Tracks' }).getByRole('row').nth(1)).toBeVisible();
  await audit(page, 'search');

  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);
  const player = page.getByRole('region', { name: 'Player' });
  await page.getByRole('button', { name: 'Toggle player' }).click();
  await player.getByRole('button', { name: 'Up next' }).click();
  await expect(page.getByRole('dialog', { name: 'Up next' }).locator('li').first()).toBeVisible();
  await audit(page, 'expanded player with Up next');
  await player.getByRole('button', { name: 'Pause' }).click();
  await page.keyboard.press('Escape');

  await page.goto('/explorer');
  await expect(page.getByRole('button', { name: 'Start voting' })).toBeVisible();
  await audit(page, 'explorer start');
  await page.getByRole('button', { name: 'Start voting' }).click();
  await expect(page.getByRole('button', { name: 'ALL TAGS' })).toBeVisible();
  await audit(page, 'explorer session');

  for (const [screen, address] of [
    ['profile', '/profile'],
    ['security', '/profile/security'],
    ['credit', '/profile/credit'],
    ['statements', '/profile/statements'],
    ['notifications', '/profile/notifications'],
    ['news (signed in)', '/news'],
    ['support (signed in)', '/support'],
  ]) {
    await page.goto(address!);
    await audit(page, screen!);
  }
  expectClean();
});

test('signed in as a creator: dashboard, tracks, albums, artists and upload', async ({ page }) => {
  test.setTimeout(120_000);
  await signIn(page, CREATOR);
  await page.goto('/creator');
  for (const tab of ['DASHBOARD', 'TRACKS', 'ALBUMS', 'ARTISTS']) {
    await page.getByRole('tab', { name: tab }).click();
    await audit(page, `creator ${tab.toLowerCase()}`);
  }
  // An artist chosen: its credited tracks with their controls, and the question before one goes.
  await page.locator('.artists .card').first().click();
  await expect(page.getByRole('button', { name: /^Take off .+ from / }).first()).toBeVisible();
  await audit(page, 'creator artist tracks');
  await page
    .getByRole('button', { name: /^Take off .+ from / })
    .first()
    .click();
  await expect(page.getByRole('dialog', { name: 'Take the artist off this track?' })).toBeVisible();
  await audit(page, 'creator artist take-off question');
  await page.getByRole('button', { name: 'Keep' }).click();
  await page.goto('/creator/upload');
  await expect(page.getByRole('heading', { name: 'UPLOAD TRACK(S)' })).toBeVisible();
  await audit(page, 'upload');
  expectClean();
});

test('a reader who asks for less motion gets no running animation: the playing bars stop', async ({
  page,
  request,
}) => {
  await signIn(page, { email: await newListener(request, 'axe', PASSWORD), password: PASSWORD });
  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);
  // The bars stand in the row's number while the pointer is away from it.
  await page.getByRole('heading', { level: 1 }).hover();
  await expect(page.getByRole('img', { name: 'Playing' })).toBeVisible();
  const heights = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[role="img"][aria-label="Playing"] i')]
        .map((bar) => (bar as HTMLElement).style.transform)
        .join(' '),
    );
  const movesWithin = async (ms: number) => {
    const before = await heights();
    await page.waitForTimeout(ms);
    return (await heights()) !== before;
  };
  // The row's playing bars move for everyone else...
  await expect.poll(() => movesWithin(1_000)).toBe(true);
  // ...and stand still once less motion is asked for, with no other animation running.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await expect.poll(() => movesWithin(1_000)).toBe(false);
  expect(
    await page.evaluate(
      () => document.getAnimations().filter((a) => a.playState === 'running').length,
    ),
  ).toBe(0);
});
