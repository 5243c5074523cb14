import { expect, test, type Locator, type Page } from '@playwright/test';
import { newListener } from './listening-helpers';

// The listening section's library flows against the reference service (fresh data folder, demo
// seed). Every test signs in a user of its own, so playlists and likes never leak between tests.
const PORT = process.env.E2E_PORT ?? '17800';
const ORIGIN = `http://127.0.0.1:${PORT}`;
const API = `${ORIGIN}/v1`;
const PASSWORD = 'Sound-check-2026!';
async function signIn(page: Page, email: string) {
  await page.goto('/login');
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'LOG IN' }).click();
  await expect(page.getByRole('button', { name: 'Profile menu' })).toBeVisible();
}

/** The data rows of a track table (the header row excluded). */
const dataRows = (scope: Page | Locator) => scope.locator('[role="row"]:not(.head)');

const sidebar = (page: Page) => page.locator('aside.sidebar');

test.beforeEach(async ({ page, request }) => {
  const health = await request.get(`${API}/health`).catch(() => null);
  expect(health?.ok(), 'the reference service answers /v1/health').toBe(true);
  await signIn(page, await newListener(request, 'lib', PASSWORD));
});

test('search "a": three lists fill, the track list pages on scroll, two tags filter it', async ({
  page,
}) => {
  await page.goto('/enjoyer');
  const answered = page.waitForResponse((r) => r.url().includes('/v1/tracks/?search=a&page=1'));
  await page.locator('header').getByPlaceholder('search...').fill('a');
  await answered;
  const tracks = page.getByRole('region', { name: 'Tracks' });
  const artists = page.getByRole('region', { name: 'Artists' });
  const albums = page.getByRole('region', { name: 'Albums' });
  await expect(dataRows(tracks)).toHaveCount(20);
  await expect(artists.getByRole('link').first()).toBeVisible();
  await expect(albums.getByRole('link').first()).toBeVisible();

  // The empty search of the screen's creation may still be answering: scroll until a page joins.
  await expect
    .poll(async () => {
      await tracks.evaluate((box) => box.scrollTo({ top: box.scrollHeight }));
      return dataRows(tracks).count();
    })
    .toBeGreaterThan(20);

  // Two tags of the first row, so the filter keeps at least that row.
  const tagsOf = async (row: Locator) =>
    ((await row.getByRole('cell').nth(2).textContent()) ?? '')
      .split('·')
      .map((t) => t.trim())
      .filter(Boolean);
  const column = page.getByRole('region', { name: 'Tags' });
  const offered = (await column.getByRole('button').allTextContents()).map((t) => t.trim());
  const first = await tagsOf(dataRows(tracks).first());
  const chosen = [...new Set([...first, ...offered].map((t) => t.toLowerCase()))].slice(0, 2);
  for (const tag of chosen) {
    await column.getByRole('button', { name: new RegExp(`^${tag}$`, 'i') }).click();
    await page.waitForTimeout(150);
  }
  const shown = dataRows(tracks);
  await expect(shown.first()).toBeVisible();
  for (const row of await shown.all()) {
    const tags = (await tagsOf(row)).map((t) => t.toLowerCase());
    expect(
      tags.some((t) => chosen.includes(t)),
      tags.join(','),
    ).toBe(true);
  }
});

test('a collection plays from its card without leaving the home screen', async ({ page }) => {
  await page.goto('/enjoyer');
  await page.getByRole('button', { name: 'Play Trending Now' }).first().click();
  await expect(page.getByText('Playing Trending Now')).toBeVisible();
  await expect(page).toHaveURL(`${ORIGIN}/enjoyer`);
  await expect(page.getByRole('button', { name: 'Pause' })).toBeVisible({ timeout: 20_000 });
});

test('playlist: create from the popup, add, reorder by dragging, save, reload, delete', async ({
  page,
}) => {
  await page.goto('/enjoyer/albums/al01');
  const rows = dataRows(page);
  await expect(rows.nth(1)).toBeVisible();
  const title = async (n: number) =>
    ((await rows.nth(n).locator('.title').textContent()) ?? '').trim();
  const [one, two] = [await title(0), await title(1)];

  await rows.nth(0).getByRole('button', { name: 'Add to playlist' }).click();
  await page
    .getByRole('dialog', { name: 'Add to playlist' })
    .getByRole('button', { name: 'Create new playlist' })
    .click();
  await expect(page.getByText(`Successfully created new playlist with '${one}'.`)).toBeVisible();
  const entry = sidebar(page).locator('.playlist').last();
  await expect(entry).toContainText('1 TRACKS');
  const name = ((await entry.locator('.name span').textContent()) ?? '').trim();

  await rows.nth(1).getByRole('button', { name: 'Add to playlist' }).click();
  await page
    .getByRole('dialog', { name: 'Add to playlist' })
    .getByRole('button', { name, exact: true })
    .click();
  await expect(entry).toContainText('2 TRACKS');

  await entry.locator('.name').click();
  await expect(page).toHaveURL(/\/enjoyer\/playlists\//);
  await expect(dataRows(page).nth(1)).toContainText(two);
  await page.getByRole('button', { name: 'EDIT', exact: true }).click();
  const items = page.getByRole('list', { name: 'Tracks in order' }).getByRole('listitem');
  await expect(items).toHaveCount(2);
  const from = (await items.nth(1).boundingBox())!;
  const to = (await items.nth(0).boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 5 });
  await page.mouse.move(to.x + to.width / 2, to.y + 4, { steps: 15 });
  await page.waitForTimeout(300);
  await page.mouse.up();
  await expect(items.nth(0)).toContainText(two);
  await page.getByRole('button', { name: 'SAVE EDIT' }).click();
  await expect(page.getByRole('button', { name: 'EDIT', exact: true })).toBeVisible();

  await page.reload();
  await expect(dataRows(page).nth(0)).toContainText(two);
  await expect(dataRows(page).nth(1)).toContainText(one);

  await page.getByRole('button', { name: 'EDIT', exact: true }).click();
  await page.getByRole('button', { name: 'Delete playlist' }).click();
  await page
    .getByRole('dialog', { name: 'Delete Playlist' })
    .getByRole('button', { name: "Yes, I'm sure" })
    .click();
  await expect(page.getByText('Successfully deleted playlist.')).toBeVisible();
  await expect(page).toHaveURL(`${ORIGIN}/enjoyer`);
  await expect(sidebar(page).getByText(name, { exact: true })).toHaveCount(0);
});

test('a liked track shows on the liked screen', async ({ page }) => {
  await page.goto('/enjoyer/albums/al02');
  const row = dataRows(page).first();
  const title = ((await row.locator('.title').textContent()) ?? '').trim();
  await row.getByRole('button', { name: 'Like' }).click();
  await expect(row.getByRole('button', { name: 'Unlike' })).toBeVisible();
  await sidebar(page).getByRole('button', { name: 'Liked Tracks', exact: true }).click();
  await expect(page).toHaveURL(`${ORIGIN}/enjoyer/liked`);
  await expect(dataRows(page).filter({ hasText: title })).toHaveCount(1);
});

test('an artist address with ?play= loads the track into the player without starting it', async ({
  page,
  request,
}) => {
  const track = await (await request.get(`${API}/tracks/t001`)).json();
  await page.goto(`/enjoyer/artists/${track.artists[0].id}?play=t001`);
  const player = page.locator('.player-area');
  await expect(player.getByText(track.title).first()).toBeVisible();
  const play = player.getByRole('button', { name: 'Play', exact: true });
  await expect(play).toBeEnabled({ timeout: 20_000 });
  await page.waitForTimeout(1000);
  await expect(play).toBeVisible();
  await expect(player.getByRole('button', { name: 'Pause' })).toHaveCount(0);
});
