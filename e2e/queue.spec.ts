import { expect, test, type Locator, type Page } from '@playwright/test';
import { installPlaybackProbes, latestAudio, signIn, startTrackRow } from './listening-helpers';

// The Up next panel against the reference service's demo catalogue.
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

test.beforeEach(async ({ page }) => {
  await installPlaybackProbes(page);
});

const titles = (panel: Locator) => panel.getByRole('listitem').locator('.title').allTextContents();
const current = (panel: Locator) => panel.locator('li[aria-current="true"] .title');

async function playing(page: Page): Promise<boolean> {
  return page.evaluate(() => {
    const audio = (window as unknown as { __audios: HTMLAudioElement[] }).__audios.at(-1);
    return Boolean(audio && !audio.paused && audio.currentTime > 0);
  });
}

/** Plays the first track of album al01 and opens Up next on it: the player, the panel, the titles. */
async function openUpNext(page: Page) {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  await startTrackRow(page, 0);
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);

  const player = page.getByRole('region', { name: 'Player' });
  await player.getByRole('button', { name: 'Up next' }).click();
  const panel = page.getByRole('dialog', { name: 'Up next' });
  // The panel's code is fetched when it is first opened: read the list once the current row is shown.
  await expect(panel.locator('li[aria-current="true"]')).toBeVisible();
  const album = await titles(panel);
  expect(album.length).toBeGreaterThanOrEqual(4);
  await expect(current(panel)).toHaveText(album[0]!);
  return { player, panel, album };
}

test('the next button follows the queue as edited in Up next', async ({ page }) => {
  const { player, panel, album } = await openUpNext(page);

  await panel.getByRole('button', { name: `Remove ${album[1]} from the queue` }).click();
  await expect(panel.getByRole('listitem')).toHaveCount(album.length - 1);

  await player.getByRole('button', { name: 'Next', exact: true }).click();
  await expect(current(panel)).toHaveText(album[2]!);
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);

  await panel.getByRole('button', { name: 'Clear upcoming' }).click();
  await expect.poll(() => titles(panel)).toEqual([album[0], album[2]]);

  // Nothing is left after the current track: Next keeps it.
  const source = (await latestAudio(page)).src;
  await player.getByRole('button', { name: 'Next', exact: true }).click();
  await page.waitForTimeout(500);
  await expect(current(panel)).toHaveText(album[2]!);
  expect((await latestAudio(page)).src).toBe(source);
});

/** Drags `from` with the mouse, in small steps as a hand does, and lets go over the top of `over`. */
async function drag(page: Page, from: Locator, over: Locator): Promise<void> {
  const start = (await from.boundingBox())!;
  const end = (await over.boundingBox())!;
  await page.mouse.move(start.x + 12, start.y + start.height / 2);
  await page.mouse.down();
  await page.mouse.move(end.x + 12, end.y + end.height / 4, { steps: 15 });
  // The sortable list checks where the dragged row is on a timer, not on every move.
  await page.waitForTimeout(400);
  await page.mouse.up();
}

test('a row dragged by mouse moves in the queue; a clicked row plays; the keyboard does both', async ({
  page,
}) => {
  const { player, panel, album } = await openUpNext(page);
  const source = (await latestAudio(page)).src;

  const rows = panel.getByRole('listitem');
  await drag(page, rows.nth(2), rows.nth(1));
  const moved = [album[0], album[2], album[1], ...album.slice(3)];
  await expect.poll(() => titles(panel)).toEqual(moved);
  // The queue changed, not the track: the same address keeps playing.
  await expect(current(panel)).toHaveText(album[0]!);
  expect((await latestAudio(page)).src).toBe(source);
  expect(await playing(page)).toBe(true);
  // Next follows the new order.
  await player.getByRole('button', { name: 'Next', exact: true }).click();
  await expect(current(panel)).toHaveText(album[2]!);
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);

  // A row clicked while paused becomes the current track and plays.
  await player.getByRole('button', { name: 'Pause', exact: true }).click();
  await expect.poll(() => playing(page)).toBe(false);
  await panel.getByRole('button', { name: `Play ${album[3]}` }).click();
  await expect(current(panel)).toHaveText(album[3]!);
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);
  await expect(player.getByRole('button', { name: 'Pause', exact: true })).toBeVisible();
  expect(await titles(panel)).toEqual(moved);

  // By keyboard: a move button keeps the focus as its row moves, and Enter on a row plays it.
  const down = panel.getByRole('button', { name: `Move ${album[2]} down` });
  await down.focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  const twice = [album[0], album[1], album[3], album[2], ...album.slice(4)];
  await expect.poll(() => titles(panel)).toEqual(twice);
  await expect(panel.getByRole('button', { name: `Move ${album[2]} up` })).toBeFocused();
  await panel.getByRole('button', { name: `Play ${album[1]}` }).focus();
  await page.keyboard.press('Enter');
  await expect(current(panel)).toHaveText(album[1]!);
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);
});
