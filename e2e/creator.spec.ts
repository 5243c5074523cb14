import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Locator, type Page } from '@playwright/test';
import { installPlaybackProbes, signIn, startTrackRow } from './listening-helpers';

// A creator's release from the files on disk to a listener's ears, against the reference service
// (fresh data folder, demo seed).
const API = 'http://127.0.0.1:17800/v1';
const CREATOR = { email: 'creator@brennavox.local', password: 'Creator-demo-2026!' };
const LISTENER = { email: 'listener@brennavox.local', password: 'Listener-demo-2026!' };
const RUN = Date.now().toString(36);
const ALBUM = `Tide ${RUN}`;

test.describe.configure({ mode: 'serial' });

/** Two short MP3 files made the way the demo seed makes its audio (sox, then lame). */
function makeMp3s(): string[] {
  const dir = mkdtempSync(join(tmpdir(), 'creator-e2e-'));
  return [440, 660].map((hz, i) => {
    const wav = join(dir, `tone${i}.wav`);
    const mp3 = join(dir, `Tone ${i + 1}.mp3`);
    execFileSync('sox', ['-n', '-r', '22050', '-c', '1', wav, 'synth', '4', 'sine', String(hz)]);
    execFileSync('lame', ['--quiet', '-b', '48', wav, mp3]);
    return mp3;
  });
}

/** A landscape picture, so the crop window has something to cut. */
function makePng(): string {
  const file = join(mkdtempSync(join(tmpdir(), 'creator-pic-')), 'cover.png');
  execFileSync('convert', ['-size', '1200x800', 'gradient:orange-purple', file]);
  return file;
}

/**
 * Drags a list item onto another list the way a person does: press, move, release. The list library
 * starts a drag only after the pointer has moved a few pixels, and finds the list under the dragged
 * copy on a timer of its own, so each step waits for the library to have seen the last one: the
 * dragged copy exists before the pointer travels, and the target list shows the placeholder of the
 * item before the button is released (released earlier, on a busy machine, the item went back).
 */
async function drag(page: Page, item: Locator, target: Locator) {
  await pressAndMove(page, item, target, async () => {
    await expect(page.locator('#dnd-action-dragged-el')).toBeAttached();
  });
  await expect(target.locator('[data-is-dnd-shadow-item-internal="true"]')).toBeAttached();
  await page.mouse.up();
}

/**
 * The same moves on an item that must not move: no dragged copy may appear, however long the
 * library's timer takes, and the button is released over the target all the same.
 */
async function tryToDrag(page: Page, item: Locator, target: Locator) {
  await pressAndMove(page, item, target, async () => {});
  await page.waitForTimeout(400);
  await expect(page.locator('#dnd-action-dragged-el')).toHaveCount(0);
  await page.mouse.up();
}

/** Presses on `item`, moves a little (`started` runs then), and travels onto `target`, still pressed. */
async function pressAndMove(
  page: Page,
  item: Locator,
  target: Locator,
  started: () => Promise<void>,
) {
  const from = (await item.boundingBox())!;
  const start = { x: from.x + from.width / 2, y: from.y + from.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 6, start.y + 6, { steps: 3 });
  await started();
  const to = (await target.boundingBox())!;
  await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 12 });
}

test('upload two files, describe them, make an album, submit, and a listener plays one', async ({
  page,
  browser,
}) => {
  test.setTimeout(120_000);
  await signIn(page, CREATOR);
  await page.goto('/creator/upload');
  await expect(page.getByRole('heading', { name: 'UPLOAD TRACK(S)' })).toBeVisible();

  const progress: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error') progress.push(message.text());
  });
  await page.getByTestId('audio-files').setInputFiles(makeMp3s());
  const files = page.getByRole('list', { name: 'Files' });
  await expect(files.getByRole('listitem')).toHaveCount(2);
  await expect(files.getByText('100 %')).toHaveCount(2, { timeout: 30_000 });

  // Release defaults: one of the creator's artists and a tag.
  await page.getByRole('button', { name: 'Your Artists' }).click();
  await page.locator('.list li button').first().click();
  await expect(
    page.getByRole('list', { name: 'Chosen artists' }).getByRole('listitem'),
  ).toHaveCount(1);
  const tagField = page.getByPlaceholder('Insert tags (press ENTER)');
  await tagField.fill('lo-fi');
  await tagField.press('Enter');
  await expect(page.getByText("Tag 'lo-fi' is invalid.", { exact: false })).toBeVisible();
  await tagField.fill('Ambient');
  await tagField.press('Enter');
  await page.getByRole('button', { name: 'NEXT' }).click();

  // The track cards: titles typed and left at once still reach the draft.
  await page.getByPlaceholder("enter the Track's title").fill(`Dawn ${RUN}`);
  await page.getByRole('button', { name: 'Next track' }).click();
  await expect(page.getByText('Track 2 of 2')).toBeVisible();
  await page.getByPlaceholder("enter the Track's title").fill(`Dusk ${RUN}`);
  // The arrows take one press per 200 ms.
  await page.waitForTimeout(250);
  await page.getByRole('button', { name: 'Previous track' }).click();
  await expect(page.getByPlaceholder("enter the Track's title")).toHaveValue(`Dawn ${RUN}`);
  await page.getByRole('button', { name: 'Go to Overview' }).click();

  // The Overview: both tracks are singles; a new album takes the second one.
  const singles = page.getByRole('list', { name: 'Singles' });
  await expect(singles.getByRole('listitem')).toHaveCount(2);
  await page.getByRole('button', { name: 'Albums', exact: true }).click();
  await page.getByRole('button', { name: 'Create new album' }).click();
  const popup = page.getByRole('dialog', { name: 'Insert new Album name' });
  await popup.getByLabel('Album Title').fill(ALBUM);
  await popup.getByPlaceholder('Enter album release date YYYY-MM-DD').pressSequentially('20260301');
  await expect(popup.getByPlaceholder('Enter album release date YYYY-MM-DD')).toHaveValue(
    '2026-03-01',
  );
  await popup.getByRole('button', { name: 'CREATE' }).click();
  const album = page.getByRole('list', { name: `Album ${ALBUM}` });
  await expect(page.getByRole('heading', { name: `Album: "${ALBUM}"` })).toBeVisible();
  await drag(page, singles.getByText(`"Dusk ${RUN}"`, { exact: false }), album);
  await expect(album.getByRole('listitem')).toHaveCount(1);
  await expect(album.getByText('#1')).toBeVisible();
  await expect(singles.getByRole('listitem')).toHaveCount(1);

  await page.getByRole('button', { name: 'Submit' }).click();
  const terms = page.getByRole('dialog', { name: 'CAUTION' });
  await expect(terms.getByRole('link', { name: 'Terms & Conditions' })).toHaveAttribute(
    'href',
    '/legal',
  );
  await terms.getByRole('button', { name: 'PROCEED' }).click();
  await expect(page.getByText('Upload completed successfully!')).toBeVisible();
  await page.waitForURL((url) => url.pathname === '/');

  // The dashboard lists both tracks.
  await page.goto('/creator');
  await page.getByRole('tab', { name: 'TRACKS' }).click();
  const table = page.getByRole('table', { name: 'Your tracks' });
  await expect(table.getByText(`Dawn ${RUN}`)).toBeVisible();
  await expect(table.getByText(`Dusk ${RUN}`)).toBeVisible();
  // The draft was cleared by the accepted release.
  await page.goto('/creator/upload');
  await expect(page.getByRole('list', { name: 'Files' }).getByRole('listitem')).toHaveCount(0);

  // A listener finds the album and plays its track.
  const found = await (
    await page.request.get(`${API}/albums/?search=${encodeURIComponent(ALBUM)}`)
  ).json();
  const albumId = found.albums[0].id as string;
  const listener = await browser.newPage();
  await installPlaybackProbes(listener);
  await signIn(listener, LISTENER);
  await listener.goto(`/enjoyer/albums/${albumId}`);
  await expect(listener.getByRole('heading', { name: ALBUM })).toBeVisible();
  await startTrackRow(listener, 0);
  await expect
    .poll(
      () =>
        listener.evaluate(() => {
          const audio = (window as unknown as { __audios: HTMLAudioElement[] }).__audios.at(-1);
          return audio && !audio.paused ? audio.currentTime : -1;
        }),
      { timeout: 20_000 },
    )
    .toBeGreaterThan(0.2);
  await listener.close();
  expect(progress.filter((text) => text.includes('Error uploading file'))).toEqual([]);
});

test('an album cover is cropped, uploaded and shown on the album screen', async ({ page }) => {
  // A demo album of the demo creator's.
  const albumId = 'al03';
  await signIn(page, CREATOR);
  await page.goto(`/enjoyer/albums/${albumId}`);
  await page.getByRole('button', { name: 'EDIT' }).click();
  await page.getByTestId('picture-file').setInputFiles(makePng());
  const crop = page.getByRole('dialog', { name: 'Crop Image' });
  await expect(crop.getByText('800×800px', { exact: true })).toBeVisible();
  await crop.getByRole('slider', { name: 'Zoom' }).fill('1');
  await expect(crop.getByText('200×200px', { exact: true })).toBeVisible();
  await crop.getByRole('button', { name: 'Crop & Use' }).click();
  await expect(crop).toBeHidden();
  const upload = page.waitForResponse((r) => r.url().includes(`/albums/change-pic/${albumId}`));
  await page.getByRole('button', { name: 'Save picture' }).click();
  const answer = await (await upload).json();
  expect(answer.pic_url).toBeTruthy();
  await expect(page.getByText('Picture has been changed successfully.')).toBeVisible();
  await page.getByRole('button', { name: 'DONE' }).click();
  // The screen asks for the picture at the width it shows it (a `w` query), or as stored.
  const cover = page
    .locator(`img[src="${answer.pic_url}"], img[src^="${answer.pic_url}?w="]`)
    .first();
  await expect(cover).toBeVisible();
  // The stored picture is the cropped square, as JPEG.
  const size = await cover.evaluate((img: HTMLImageElement) => [
    img.naturalWidth,
    img.naturalHeight,
  ]);
  expect(size).toEqual([200, 200]);
  const picture = await page.request.get(answer.pic_url);
  expect(picture.headers()['content-type']).toContain('image/jpeg');
});

test('refused files say why and offer no retry; a locked album track stays in its list', async ({
  page,
}) => {
  test.setTimeout(60_000);
  await signIn(page, CREATOR);
  await page.goto('/creator/upload');
  const dir = mkdtempSync(join(tmpdir(), 'creator-refused-'));
  const blip = join(dir, 'Blip.mp3');
  execFileSync('sox', [
    '-n',
    '-r',
    '22050',
    '-c',
    '1',
    join(dir, 'blip.wav'),
    'synth',
    '0.4',
    'sine',
    '440',
  ]);
  execFileSync('lame', ['--quiet', '-b', '48', join(dir, 'blip.wav'), blip]);
  await page.getByTestId('audio-files').setInputFiles([
    { name: 'Empty.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(0) },
    { name: 'Blip.mp3', mimeType: 'audio/mpeg', buffer: readFileSync(blip) },
    {
      name: 'Notes.mp3',
      mimeType: 'audio/mpeg',
      buffer: Buffer.from('not audio at all\n'.repeat(50)),
    },
  ]);
  const files = page.getByRole('list', { name: 'Files' });
  const row = (name: string) => files.getByRole('listitem').filter({ hasText: name });
  await expect(row('Empty.mp3').getByRole('alert')).toHaveText('The file is empty');
  await expect(row('Blip.mp3').getByRole('alert')).toHaveText('The audio is shorter than a second');
  await expect(row('Notes.mp3').getByRole('alert')).toHaveText(/audio/);
  await expect(row('Notes.mp3').getByRole('alert')).not.toHaveText('track could not upload');
  await expect(files.getByRole('button', { name: 'Retry upload' })).toHaveCount(0);
  for (const name of ['Empty.mp3', 'Blip.mp3', 'Notes.mp3']) {
    await files.getByRole('button', { name: `Remove ${name}` }).click();
  }

  // One good file, into an album the creator already has.
  await page.getByTestId('audio-files').setInputFiles(makeMp3s().slice(0, 1));
  await expect(files.getByText('100 %')).toHaveCount(1, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Your Artists' }).click();
  await page.locator('.list li button').first().click();
  const tags = page.getByPlaceholder('Insert tags (press ENTER)');
  await tags.fill('Ambient');
  await tags.press('Enter');
  await page.getByRole('button', { name: 'NEXT' }).click();
  await page.getByPlaceholder("enter the Track's title").fill(`Reef ${RUN}`);
  await page.getByRole('button', { name: 'Go to Overview' }).click();
  await page.getByRole('button', { name: 'Albums', exact: true }).click();
  // The search narrows the menu to the one album (a long menu runs under the top bar).
  await page.getByLabel('Search albums').fill(ALBUM);
  await page.getByRole('button', { name: ALBUM }).click();
  const album = page.getByRole('list', { name: `Album ${ALBUM}` });
  const singles = page.getByRole('list', { name: 'Singles' });
  await expect(album.getByRole('listitem')).toHaveCount(1);
  await tryToDrag(page, album.getByRole('listitem').first(), singles);
  await expect(album.getByRole('listitem')).toHaveCount(1);
  await expect(singles.getByRole('listitem')).toHaveCount(1);
  await expect(singles.getByText(`"Reef ${RUN}"`, { exact: false })).toBeVisible();
});

test('an unbroken title as long as a field takes keeps the Overview inside a small window', async ({
  page,
}) => {
  test.setTimeout(60_000);
  await page.setViewportSize({ width: 800, height: 600 });
  await signIn(page, CREATOR);
  await page.goto('/creator/upload');
  await page.getByTestId('audio-files').setInputFiles(makeMp3s());
  const files = page.getByRole('list', { name: 'Files' });
  await expect(files.getByText('100 %')).toHaveCount(2, { timeout: 30_000 });
  await page.getByRole('button', { name: 'Your Artists' }).click();
  await page.locator('.list li button').first().click();
  const tagField = page.getByPlaceholder('Insert tags (press ENTER)');
  await tagField.fill('Ambient');
  await tagField.press('Enter');
  await page.getByRole('button', { name: 'NEXT' }).click();
  await page.getByPlaceholder("enter the Track's title").fill('W'.repeat(255));
  await page.getByRole('button', { name: 'Next track' }).click();
  await page.getByPlaceholder("enter the Track's title").fill(`Short ${RUN}`);
  await page.getByRole('button', { name: 'Go to Overview' }).click();
  await expect(page.getByRole('list', { name: 'Singles' }).getByRole('listitem')).toHaveCount(2);

  // Nothing runs past the window's right edge: no sideways scrolling, Submit within reach.
  const overflow = await page.evaluate(() => {
    const wide = [...document.querySelectorAll('main *')].filter(
      (e) => e.getBoundingClientRect().right > innerWidth + 1,
    );
    return wide.slice(0, 3).map((e) => `${e.tagName.toLowerCase()}.${e.className}`);
  });
  expect(overflow).toEqual([]);
  const submit = (await page.getByRole('button', { name: 'Submit' }).boundingBox())!;
  expect(submit.x + submit.width).toBeLessThanOrEqual(800);
});

test('an artist is taken off a track after a confirmation; the last artist of a track stays', async ({
  page,
  request,
}) => {
  // A guest artist of the demo creator's, credited beside the one artist of a demo track.
  const login = await request.post(`${API}/auth/login`, { data: CREATOR });
  const bearer = {
    Authorization: `Bearer ${(await login.json()).signin_data.access_token[0] as string}`,
  };
  const guestName = `Guest ${RUN}`;
  const made = await request.post(`${API}/artists/`, {
    headers: bearer,
    data: { name: guestName },
  });
  const guest = (await made.json()) as { id: string };
  const credited = async (artistId: string) =>
    (await (await request.get(`${API}/tracks/artist/${artistId}`)).json()) as {
      artist: { name: string };
      tracks: { id: string; title: string; artists: { id: string }[] }[];
    };
  const first = await credited('ar01');
  const solo = first.tracks.find((t) => t.artists.length === 1)!;
  const patched = await request.patch(`${API}/tracks/${solo.id}`, {
    headers: bearer,
    data: { artist_ids: ['ar01', guest.id] },
  });
  expect(patched.ok()).toBe(true);

  await signIn(page, CREATOR);
  await page.goto('/creator');
  await page.getByRole('tab', { name: 'ARTISTS' }).click();
  await page.getByRole('button', { name: guestName }).click();
  const list = page.getByRole('region', { name: `Tracks credited to ${guestName}` });
  await list.getByRole('button', { name: `Take off ${guestName} from ${solo.title}` }).click();
  const dialog = page.getByRole('dialog', { name: 'Take the artist off this track?' });
  await expect(dialog.getByRole('button', { name: 'Keep' })).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(dialog.getByRole('button', { name: 'Take off' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(dialog).toBeHidden();
  await expect(page.getByText(`Taken off "${solo.title}".`)).toBeVisible();
  await expect(list.getByText('No tracks credit this artist.')).toBeVisible();
  expect((await credited(guest.id)).tracks).toEqual([]);

  // The track is left with its one artist, which the service keeps: the list says what to do first.
  await page.getByRole('button', { name: first.artist.name, exact: true }).click();
  const own = page.getByRole('region', { name: `Tracks credited to ${first.artist.name}` });
  await own
    .getByRole('button', { name: `Take off ${first.artist.name} from ${solo.title}` })
    .click();
  await dialog.getByRole('button', { name: 'Take off' }).click();
  await expect(
    page.getByText(
      `"${solo.title}" has no other artist. Give the track another artist first, then take this one off.`,
    ),
  ).toBeVisible();
  await expect(
    own.getByRole('button', { name: `Take off ${first.artist.name} from ${solo.title}` }),
  ).toBeEnabled();
  expect((await credited('ar01')).tracks.map((t) => t.id)).toContain(solo.id);
});
