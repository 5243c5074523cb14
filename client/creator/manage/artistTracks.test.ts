import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { userStore } from '$core/session/userStore';
import { toasts } from '$core/toast/toastStore';
import { fakeFetch } from '$listening/screens/fakeFetch';
import { get } from 'svelte/store';
import { CreatorPage } from '../dashboard/creatorPage.svelte';
import ArtistTrackList from './ArtistTrackList.svelte';
import { ArtistTracks } from './artistTracks.svelte';

const BASE = 'http://svc.test/v1';
const nova = { id: 'ar1', name: 'Nova', pic_url: null };
const guest = { id: 'ar9', name: 'Guest', pic_url: null };
const track = (id: string, title: string, artists = [nova]) =>
  ({ id, title, artists }) as unknown as import('$listening/api/types').Track;
const tracks = () => [track('t1', 'Solo'), track('t2', 'Duet', [nova, guest])];

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  vi.useFakeTimers();
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
  toasts.set([]);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('taking an artist off a track', () => {
  test.each([
    [
      'answered',
      { track_id: 't2', artist_ids: ['ar9'] },
      { ok: true, message: 'Taken off "Duet".', artistIds: ['ar9'] },
      ['t1'],
    ],
    [
      'refused as the last artist of an own track',
      new Response('{"detail":"The artist is the track\'s only artist"}', { status: 409 }),
      {
        ok: false,
        message:
          '"Duet" has no other artist. Give the track another artist first, then take this one off.',
      },
      ['t1', 't2'],
    ],
    [
      'refused for another reason',
      new Response('{"detail":"Artist not found"}', { status: 403 }),
      { ok: false, message: 'Failed to take the artist off the track: Artist not found' },
      ['t1', 't2'],
    ],
  ])('%s', async (_name, answer, outcome, left) => {
    const { calls } = fakeFetch(BASE, {
      'GET /tracks/artist/ar1': { artist: nova, tracks: tracks() },
      'DELETE /artists/ar1/tracks/t2': () => answer,
    });
    const list = new ArtistTracks();
    await list.load('ar1');
    expect(await list.remove(list.tracks[1]!)).toEqual(outcome);
    expect(list.tracks.map((t) => t.id)).toEqual(left);
    expect(list.removing).toBeNull();
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual([
      'GET /tracks/artist/ar1',
      'DELETE /artists/ar1/tracks/t2',
    ]);
  });

  test('answers for an artist no longer shown leave the new list alone', async () => {
    const first = deferred<unknown>();
    const removal = deferred<unknown>();
    let asked = 0;
    fakeFetch(BASE, {
      'GET /tracks/artist/ar1': () =>
        ++asked === 1 ? first.promise : { artist: nova, tracks: tracks() },
      'GET /tracks/artist/ar9': { artist: guest, tracks: [track('t2', 'Duet', [nova, guest])] },
      'DELETE /artists/ar1/tracks/t1': () => removal.promise,
    });
    const list = new ArtistTracks();
    const stale = list.load('ar1');
    await list.load('ar9');
    first.resolve({ artist: nova, tracks: tracks() });
    await stale;
    expect(list.tracks.map((t) => t.id)).toEqual(['t2']);

    await list.load('ar1');
    const removing = list.remove(list.tracks[0]!);
    await list.load('ar9');
    removal.resolve({ track_id: 't1', artist_ids: [] });
    expect((await removing).ok).toBe(true);
    expect(list.tracks.map((t) => t.id)).toEqual(['t2']);
  });
});

describe('the list in the artist editor', () => {
  async function shown() {
    const { calls } = fakeFetch(BASE, {
      'GET /creator/data': {
        user_tracks: tracks(),
        user_albums: [],
        user_artists: [{ ...nova }],
      },
      'GET /tracks/artist/ar1': { artist: nova, tracks: tracks() },
      'DELETE /artists/ar1/tracks/t2': { track_id: 't2', artist_ids: ['ar9'] },
      'DELETE /artists/ar1/tracks/t1': new Response('{"detail":"only artist"}', { status: 409 }),
    });
    const page = new CreatorPage();
    await page.load();
    render(ArtistTrackList, { props: { page, artist: { ...nova } } });
    await vi.advanceTimersByTimeAsync(0);
    return { page, calls };
  }

  test('the confirmation opens on Keep, which takes nothing off', async () => {
    const { calls } = await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Take off Nova from Duet' }));
    const dialog = screen.getByRole('dialog', { name: 'Take the artist off this track?' });
    expect(dialog).toHaveTextContent('"Nova" will no longer be credited on "Duet".');
    await vi.advanceTimersByTimeAsync(50);
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Keep' }));
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Keep' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls.some((c) => c.method === 'DELETE')).toBe(false);
  });

  test('a confirmed removal updates the list and the track; a refusal says why', async () => {
    const { page } = await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Take off Nova from Duet' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Take off' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByRole('button', { name: 'Take off Nova from Duet' })).toBeNull();
    expect(page.data!.user_tracks[1]!.artists).toEqual([guest]);
    expect(get(toasts)[0]).toMatchObject({ type: 'success', message: 'Taken off "Duet".' });

    await fireEvent.click(screen.getByRole('button', { name: 'Take off Nova from Solo' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Take off' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.getByRole('button', { name: 'Take off Nova from Solo' })).toBeEnabled();
    expect(page.data!.user_tracks[0]!.artists).toEqual([nova]);
    expect(get(toasts)[0]).toMatchObject({
      type: 'error',
      message:
        '"Solo" has no other artist. Give the track another artist first, then take this one off.',
    });
  });
});
