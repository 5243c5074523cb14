import { beforeEach, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { userStore } from '$core/session/userStore';
import { fakeFetch } from '$listening/screens/fakeFetch';
import { memoryStorage } from '$core/testing/memoryStorage';
import { CreatorPage } from './creatorPage.svelte';
import { storedTab, storeTab } from './creatorTab';

const data = () => ({
  user_tracks: [
    { id: 't1', title: 'One' },
    { id: 't2', title: 'Two' },
    { id: 't3', title: 'Three' },
  ],
  user_albums: [{ id: 'al', title: 'A', pic_url: null, tracks: [{ id: 't2', title: 'Two' }] }],
  user_artists: [],
});

beforeEach(() => userStore.set({ user: { user_id: 7 }, jwt: 'tok' }));

test.each([
  ['albums', 'albums'],
  ['individual_track', 'individual_track'],
  ['bogus', 'dashboard'],
  [null, 'dashboard'],
])('stored tab %j opens %s', (stored, tab) => {
  const storage = memoryStorage();
  if (stored) storage.setItem('creator_tab', stored);
  expect(storedTab(storage)).toBe(tab);
  storeTab('tracks', storage);
  expect(storage.getItem('creator_tab')).toBe('tracks');
});

test('an answer for a track lands on that track, not on the one now in view', async () => {
  fakeFetch('http://svc.test/v1', { 'GET /creator/data': data() });
  const page = new CreatorPage();
  await page.load();
  expect(page.singles.map((t) => t.id)).toEqual(['t1', 't3']);
  page.openTrack(page.data!.user_tracks[0]!);
  const asked = page.selectedTrack!.id;
  page.openTrack(page.data!.user_tracks[2]!);
  page.patchTrack(asked, { title: 'One, renamed' });
  expect(page.data!.user_tracks.map((t) => t.title)).toEqual(['One, renamed', 'Two', 'Three']);
  expect(page.selectedTrack!.title).toBe('Three');
  page.dropTrack('t2');
  expect(page.data!.user_albums[0]!.tracks).toEqual([]);
});

test('data of an earlier sign-in never replaces the current one', async () => {
  let first!: (r: Response) => void;
  let calls = 0;
  fakeFetch('http://svc.test/v1', {
    'GET /creator/data': () =>
      ++calls === 1
        ? new Promise<Response>((resolve) => (first = resolve))
        : { ...data(), user_tracks: [] },
  });
  const page = new CreatorPage();
  const stale = page.load();
  await page.load();
  first(new Response(JSON.stringify(data())));
  await stale;
  expect(page.data!.user_tracks).toEqual([]);
});
