import { expect, test, type Locator, type Page } from '@playwright/test';
import { installPlaybackProbes, oneSecondSamples, signIn } from './listening-helpers';

// Keyboard use against the reference service (e2e/start-service.sh): every step of these flows is a
// key press; the pointer is never used. Sign-in by keys is the first flow; the others sign in the
// usual way to get to the screen they are about.
const PORT = process.env.E2E_PORT ?? '17800';
const API = `http://127.0.0.1:${PORT}/v1`;
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };

test.beforeEach(async ({ page }) => {
  await installPlaybackProbes(page);
});

const isFocused = (target: Locator) =>
  target.evaluate((element) => element === document.activeElement).catch(() => false);

/** Presses Tab (or Shift+Tab) until `target` has the focus; fails when it never comes. */
async function tabTo(page: Page, target: Locator, { back = false, max = 120 } = {}) {
  for (let n = 0; n < max; n += 1) {
    if (await isFocused(target)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  expect(await isFocused(target), `Tab reaches ${target}`).toBe(true);
}

async function playing(page: Page): Promise<boolean> {
  return page.evaluate(() => {
    const audio = (window as unknown as { __audios: HTMLAudioElement[] }).__audios.at(-1);
    return Boolean(audio && !audio.paused && audio.currentTime > 0);
  });
}

/**
 * A two-choice question opened by Enter on `opener`: the safe answer has the focus, `leave` closes
 * the question with the focus back on the opener; opened again, Shift+Tab reaches the other answer
 * and Enter chooses it.
 */
async function answerByKeys(
  page: Page,
  opener: Locator,
  question: Locator,
  answers: { safe: string; other: string },
  leave: 'Enter' | 'Escape',
) {
  await page.keyboard.press('Enter');
  await expect(question.getByRole('button', { name: answers.safe, exact: true })).toBeFocused();
  await page.keyboard.press(leave);
  await expect(question).toBeHidden();
  await expect(opener).toBeFocused();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Shift+Tab');
  await expect(question.getByRole('button', { name: answers.other, exact: true })).toBeFocused();
  await page.keyboard.press('Enter');
}

const outline = (target: Locator) =>
  target.evaluate((element) => {
    const style = getComputedStyle(element);
    return style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth);
  });

test('sign in, search and play, then the profile menu and the bell, by keys alone', async ({
  page,
}) => {
  test.setTimeout(60_000);
  await page.goto('/login');
  await tabTo(page, page.getByLabel('Email'));
  await page.keyboard.type(LISTENER.email);
  await tabTo(page, page.getByLabel('Password', { exact: true }));
  await page.keyboard.type(LISTENER.password);
  await page.keyboard.press('Enter');
  const avatar = page.getByRole('button', { name: 'Profile menu' });
  await expect(avatar).toBeVisible();

  await page.goto('/enjoyer');
  const field = page.locator('header').getByPlaceholder('search...');
  await tabTo(page, field);
  // The field's rounded box carries the ring.
  expect(await outline(page.locator('header label.search'))).toBeGreaterThanOrEqual(2);
  const answered = page.waitForResponse((r) => r.url().includes('/v1/tracks/?search=a&page=1'));
  await page.keyboard.type('a');
  await answered;
  const row = page.getByRole('region', { name: 'Tracks' }).locator('[role="row"]:not(.head)');
  await tabTo(page, row.first());
  await page.keyboard.press('Enter');
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);

  // The profile menu: arrows, Home and End, and Escape back to the avatar.
  await tabTo(page, avatar, { back: true });
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu', { name: 'Profile menu' });
  const profile = menu.getByRole('menuitem', { name: 'Profile' });
  const logout = menu.getByRole('menuitem', { name: 'Logout' });
  await expect(profile).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(logout).toBeFocused();
  await page.keyboard.press('Home');
  await expect(profile).toBeFocused();
  await page.keyboard.press('End');
  await expect(logout).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(menu).toBeHidden();
  await expect(avatar).toBeFocused();
  // Escape on the menu leaves the player alone.
  expect(await playing(page)).toBe(true);

  const bell = page.getByRole('button', { name: 'View notifications' });
  await tabTo(page, bell, { back: true });
  await page.keyboard.press('Enter');
  const dropdown = page.getByRole('region', { name: 'Notifications' });
  await expect(dropdown).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dropdown).toBeHidden();
  await expect(bell).toBeFocused();

  // Enter on "Profile" goes there.
  await page.keyboard.press('Tab');
  await expect(avatar).toBeFocused();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/\/profile$/);
});

test('the sidebar plays Liked by keys, its play button shown while it has the focus', async ({
  page,
}) => {
  await signIn(page, LISTENER);
  await page.goto('/enjoyer');
  const entry = page.locator('aside .entry').filter({ hasText: 'Liked Tracks' });
  const play = entry.getByRole('button', { name: 'Play liked tracks' });
  await tabTo(page, play);
  await expect(play.locator('.on')).toBeVisible();
  await expect(play.locator('.off')).toBeHidden();
  expect(await outline(play)).toBeGreaterThanOrEqual(2);
  await page.keyboard.press('Enter');
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);
  // Each of the other entries has its button in the tab order too.
  await page.keyboard.press('Tab');
  await tabTo(page, page.getByRole('button', { name: 'Play voted tracks' }));
});

test('Up next opens with the focus inside, reorders by keys and gives the focus back', async ({
  page,
}) => {
  test.setTimeout(60_000);
  await signIn(page, LISTENER);
  await page.goto('/enjoyer/albums/al01');
  const rows = page.locator('[role="row"]:not(.head)');
  await tabTo(page, rows.first());
  await page.keyboard.press('Enter');
  await expect.poll(() => playing(page), { timeout: 15_000 }).toBe(true);

  const player = page.getByRole('region', { name: 'Player' });
  const upNext = player.getByRole('button', { name: 'Up next' });
  await tabTo(page, upNext);
  await page.keyboard.press('Enter');
  const panel = page.getByRole('dialog', { name: 'Up next' });
  await expect(panel.getByRole('button', { name: 'Close queue' })).toBeFocused();
  const titles = () => panel.getByRole('listitem').locator('.title').allTextContents();
  const before = await titles();
  expect(before.length).toBeGreaterThanOrEqual(3);

  await tabTo(page, panel.getByRole('button', { name: `Move ${before[1]} down` }));
  await page.keyboard.press('Enter');
  await expect.poll(titles).toEqual([before[0], before[2], before[1], ...before.slice(3)]);
  // The moved row keeps the focus on its button.
  await expect(panel.getByRole('button', { name: `Move ${before[1]} down` })).toBeFocused();

  await page.keyboard.press('Escape');
  await expect(panel).toBeHidden();
  await expect(upNext).toBeFocused();
});

test('the add-to-playlist popup and the delete confirmation, opened and left by keys', async ({
  page,
  request,
}) => {
  test.setTimeout(60_000);
  // A listener of its own: the playlist made here is deleted again at the end.
  const tag = `${Date.now().toString(36)}k`;
  const email = `keys.${tag}@example.com`;
  const registered = await request.post(`${API}/auth/register`, {
    data: {
      email,
      password: LISTENER.password,
      username: `keys_${tag}`,
      first_name: 'KEY',
      last_name: 'BOARD',
      gender: 'PRIVATE',
      day_of_birth: '2000-01-02',
      referral_code: '',
    },
  });
  expect(registered.status(), await registered.text()).toBeLessThan(300);
  await signIn(page, { email, password: LISTENER.password });
  await page.goto('/enjoyer/albums/al01');
  const row = page.locator('[role="row"]:not(.head)').first();
  await tabTo(page, row);
  await page.keyboard.press('Enter');
  const player = page.getByRole('region', { name: 'Player' });
  const add = player.getByRole('button', { name: 'Add to playlist' });
  await expect(add).toBeEnabled();

  // Opened and left with Escape: the focus comes back to the button.
  await tabTo(page, add);
  await page.keyboard.press('Enter');
  const popup = page.getByRole('dialog', { name: 'Add to playlist' });
  await expect(popup.getByRole('button', { name: 'Create new playlist' })).toBeFocused();
  // Tab stays inside the popup.
  for (let n = 0; n < 4; n += 1) await page.keyboard.press('Tab');
  expect(await popup.evaluate((box) => box.contains(document.activeElement))).toBe(true);
  await page.keyboard.press('Escape');
  await expect(popup).toBeHidden();
  await expect(add).toBeFocused();

  await page.keyboard.press('Enter');
  await expect(popup.getByRole('button', { name: 'Create new playlist' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(popup).toBeHidden();
  const entry = page.locator('aside .playlist').last();
  await expect(entry).toContainText('1 TRACKS');

  await tabTo(page, entry.locator('.name'), { back: true, max: 200 });
  await page.keyboard.press('Enter');
  await expect(page).toHaveURL(/\/enjoyer\/playlists\//);
  await tabTo(page, page.getByRole('button', { name: 'EDIT', exact: true }));
  await page.keyboard.press('Enter');
  const remove = page.getByRole('button', { name: 'Delete playlist' });
  await tabTo(page, remove, { back: true });
  // The safe answer has the focus: Enter by habit deletes nothing.
  await answerByKeys(
    page,
    remove,
    page.getByRole('dialog', { name: 'Delete Playlist' }),
    { safe: 'No, cancel', other: "Yes, I'm sure" },
    'Enter',
  );
  await expect(page.locator('aside .playlist')).toHaveCount(0);
});

test('the demo invitation takes the focus, keeps Tab inside and leaves on Escape', async ({
  page,
}) => {
  await page.goto('/explorer');
  const badge = page.getByRole('button', { name: 'LOGIN TO EARN' });
  await tabTo(page, badge);
  await page.keyboard.press('Enter');
  const invitation = page.getByRole('dialog', { name: 'THIS IS A DEMO' });
  const login = invitation.getByRole('link', { name: 'LOGIN' });
  await expect(login).toBeFocused();
  for (const name of ['CREATE ACCOUNT', 'VOTE AGAIN']) {
    await page.keyboard.press('Tab');
    await expect(
      invitation.getByRole(name === 'VOTE AGAIN' ? 'button' : 'link', { name }),
    ).toBeFocused();
  }
  await page.keyboard.press('Tab');
  await expect(login).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(invitation).toBeHidden();
  await expect(badge).toBeFocused();
  await expect(page.getByText('DEMO MODE')).toBeVisible();
});

test('a signed-in explorer votes and answers both questions by keys', async ({ page }) => {
  test.setTimeout(90_000);
  await oneSecondSamples(page);
  await signIn(page, LISTENER);
  await page.goto('/explorer');
  await tabTo(page, page.getByRole('button', { name: 'Start voting' }));
  await page.keyboard.press('Enter');
  await expect(page.getByRole('heading', { name: 'MATCH 1' })).toBeVisible();

  for (const n of [1, 2] as const) {
    const track = page.getByRole('region', { name: `Track ${n}` });
    const play = track.getByRole('button', { name: `Play sample ${n}` });
    await expect(play).toBeVisible({ timeout: 20_000 });
    await tabTo(page, play);
    await page.keyboard.press('Enter');
    await expect(track.getByRole('button', { name: /sample/ })).toHaveCount(0, { timeout: 15_000 });
  }
  const vote = page.getByRole('button', { name: 'VOTE FOR TRACK 1' });
  await tabTo(page, vote, { back: true });
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('session-votes')).toHaveText('1');

  // The leave question: "Stay" first, Escape stays.
  const history = page.getByRole('region', { name: 'Match History' });
  const opener = history.getByRole('button').first();
  await tabTo(page, opener);
  await page.keyboard.press('Enter');
  const leave = page.getByRole('dialog', { name: 'Leave voting?' });
  await expect(leave.getByRole('button', { name: 'Stay' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(leave).toBeHidden();
  await expect(opener).toBeFocused();
  await expect(page).toHaveURL(/\/explorer$/);

  // Back to the tags: CANCEL first; then OK.
  const tags = page.getByRole('button', { name: 'ALL TAGS' });
  await tabTo(page, tags, { back: true });
  await answerByKeys(
    page,
    tags,
    page.getByRole('dialog', { name: 'Return to tag selection?' }),
    { safe: 'CANCEL', other: 'OK' },
    'Escape',
  );
  await expect(page.getByText('How would you like to vote?')).toBeVisible();
});

test.describe('in a narrow window', () => {
  test.use({ viewport: { width: 760, height: 600 } });

  test('the bar menu and the tag filter open and leave by keys', async ({ page }) => {
    await page.goto('/about');
    const toggle = page.getByRole('button', { name: 'Toggle menu' });
    await tabTo(page, toggle);
    await page.keyboard.press('Enter');
    const menu = page.getByRole('navigation', { name: 'Menu' });
    await expect(menu).toBeVisible();
    await page.keyboard.press('Tab');
    await expect(menu.getByRole('link').first()).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(menu).toBeHidden();
    await expect(toggle).toBeFocused();

    await signIn(page, LISTENER);
    await page.goto('/enjoyer');
    const search = page.getByRole('button', { name: 'Search', exact: true }).last();
    await tabTo(page, search);
    await page.keyboard.press('Enter');
    const filter = page.getByRole('button', { name: 'Filter by tags' });
    await tabTo(page, filter);
    await page.keyboard.press('Enter');
    const panel = page.getByRole('dialog', { name: 'Filter by Tags' });
    await expect(panel.getByRole('button', { name: 'Back' })).toBeFocused();
    for (let n = 0; n < 6; n += 1) await page.keyboard.press('Tab');
    expect(await panel.evaluate((box) => box.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Escape');
    await expect(panel).toBeHidden();
    await expect(filter).toBeFocused();
  });
});
