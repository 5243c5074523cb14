import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

import { goto } from '$app/navigation';
import { userStore } from '$core/session/userStore';
import { applyBalance, forgetBalance } from '$core/shell/profileStore';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import { fakeFetch } from './fakeFetch';
import AlbumScreen from './AlbumScreen.svelte';
import CollectionScreen from './CollectionScreen.svelte';
import LikedScreen from './LikedScreen.svelte';
import TrackRedirect from './TrackRedirect.svelte';
import VotedScreen from './VotedScreen.svelte';
import { publishHandle, setCurrentTrack, setQueue } from '../player/playerState';

const track = (id: string, extra: object = {}) => ({
  id,
  title: `Song ${id}`,
  artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
  elo: 1000,
  tags: [],
  duration: '3:00',
  album_id: null,
  album_title: null,
  album_pic_url: 'http://cdn.test/x.jpg',
  ...extra,
});

let play: ReturnType<typeof vi.fn>;
beforeEach(() => {
  vi.mocked(goto).mockClear();
  play = vi.fn(async () => {});
  publishHandle({ play, pause: vi.fn() });
  setQueue(null);
  setCurrentTrack('');
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  userStore.set({ user: null, jwt: null });
  forgetBalance();
});

describe('blocked listener', () => {
  test('PLAY ALL shows the insufficient-balance dialog and queues nothing', async () => {
    fakeFetch('http://svc.test/v1', { 'GET /tracks/liked': [track('1'), track('2')] });
    applyBalance('0', true);
    render(LikedScreen);
    await screen.findByText('Song 1');
    await fireEvent.click(screen.getAllByRole('button', { name: 'PLAY ALL' })[0]!);
    expect(await screen.findByText('Insufficient Balance')).toBeInTheDocument();
    expect(get(playQueue)).toBeNull();
    expect(get(currentTrackId)).toBe('');
    expect(play).not.toHaveBeenCalled();
  });

  test('a shared `play` link on the voted list shows the dialog and starts nothing', async () => {
    fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked-explorer': { tracks: [track('1'), track('2')], hasMore: false },
      'POST /tracks/generate-listening-url': { url: 'http://cdn.test/2.mp3' },
    });
    applyBalance('0', true);
    render(VotedScreen, { props: { playId: '2' } });
    expect(await screen.findByText('Insufficient Balance')).toBeInTheDocument();
    expect(get(playQueue)).toBeNull();
    expect(get(currentTrackId)).toBe('');
    expect(play).not.toHaveBeenCalled();
  });

  test('a shared `play` link refused for lack of balance shows the dialog', async () => {
    // The service knows of the block before the balance push reaches this page.
    fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked-explorer': { tracks: [track('1'), track('2')], hasMore: false },
      'POST /tracks/generate-listening-url': new Response('{"detail":"Insufficient balance"}', {
        status: 402,
      }),
    });
    render(VotedScreen, { props: { playId: '2' } });
    expect(await screen.findByText('Insufficient Balance')).toBeInTheDocument();
    expect(get(playQueue)).toBeNull();
    expect(play).not.toHaveBeenCalled();
  });
});

describe('liked screen', () => {
  test('newest like first, reduced rows marked liked; PLAY ALL queues "liked"', async () => {
    fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked': [
        track('1', { liked_at: '2025-01-01T00:00:00Z' }),
        track('2', { liked_at: '2025-03-01T00:00:00Z' }),
        track('3', { liked_at: '2025-02-01T00:00:00Z' }),
      ],
    });
    render(LikedScreen);
    await screen.findByText('Song 2');
    expect(get(trackList).map((t) => [t.id, t.isLiked, t.album_pic_url])).toEqual([
      ['2', true, null],
      ['3', true, null],
      ['1', true, null],
    ]);
    // One PLAY ALL for the list (the header's), not one above and one below the count.
    const playAll = screen.getAllByRole('button', { name: 'PLAY ALL' });
    expect(playAll).toHaveLength(1);
    await fireEvent.click(playAll[0]!);
    expect(get(playQueue)).toMatchObject({ type: 'liked', id: null, currentTrackIndex: 0 });
    expect(get(currentTrackId)).toBe('2');
  });

  test('no liked tracks reads the empty text', async () => {
    fakeFetch('http://svc.test/v1', { 'GET /tracks/liked': [] });
    render(LikedScreen);
    expect(await screen.findByText("You don't have any liked tracks, yet!")).toBeInTheDocument();
  });
});

describe('voted screen', () => {
  test('VOTED badges; the next page loads only near the end and never twice at once', async () => {
    let release: (value: unknown) => void = () => {};
    const { calls } = fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked-explorer': () => {
        const page = new URLSearchParams(calls.at(-1)!.query).get('page');
        if (page === '1') {
          return {
            tracks: [track('1', { is_voted_for: true }), track('2', { is_voted_for: false })],
            hasMore: true,
          };
        }
        return new Promise((resolve) => (release = resolve)).then(() => ({
          tracks: [track('3')],
          hasMore: false,
        }));
      },
    });
    // jsdom has no layout: every scroller reads as scrolled to its end.
    render(VotedScreen);
    await screen.findByText('Song 1');
    expect(screen.getAllByText('VOTED')).toHaveLength(1);
    expect(calls).toHaveLength(1);
    window.dispatchEvent(new Event('scroll'));
    await waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1]!.query).toBe('?page=2&limit=20');
    window.dispatchEvent(new Event('scroll'));
    await new Promise((r) => setTimeout(r, 150));
    window.dispatchEvent(new Event('scroll'));
    expect(calls).toHaveLength(2);
    release(null);
    await screen.findByText('Song 3');
    expect(get(trackList)[2]).toMatchObject({ id: '3', is_voted_for: null });
    window.dispatchEvent(new Event('scroll'));
    await new Promise((r) => setTimeout(r, 150));
    expect(calls).toHaveLength(2);
  });

  test('a `play` query starts that track in the voted queue', async () => {
    fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked-explorer': { tracks: [track('1'), track('2')], hasMore: false },
      'POST /tracks/generate-listening-url': { url: 'http://cdn.test/2.mp3' },
    });
    render(VotedScreen, { props: { playId: '2' } });
    await waitFor(() => expect(get(currentTrackId)).toBe('2'));
    expect(get(playQueue)).toMatchObject({
      type: 'liked_explorer',
      currentTrackIndex: 1,
      id: null,
    });
    expect(get(playQueue)!.tracks[1]!.url).toBe('http://cdn.test/2.mp3');
    expect(play).toHaveBeenCalled();
  });
});

describe('collection screen', () => {
  test.each([
    [
      'no tracks',
      { collection: { id: 'c1', name: 'Chill' }, tracks: [] },
      'No tracks for this collection, yet!',
    ],
    ['an error status', new Response('{}', { status: 500 }), '404 Not Found'],
  ])('%s', async (_name, answer, text) => {
    fakeFetch('http://svc.test/v1', { 'GET /tracks/collection/c1': answer });
    render(CollectionScreen, { props: { collectionId: 'c1' } });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

test.each([
  [LikedScreen, 'Liked Tracks — Brennavox'],
  [VotedScreen, 'Voted Tracks — Brennavox'],
])('the window title names the list (%#)', async (Screen, title) => {
  fakeFetch('http://svc.test/v1', {});
  document.title = 'Playlist — Brennavox';
  render(Screen);
  await waitFor(() => expect(document.title).toBe(title));
});

test.each([
  ['with artists', track('t1'), '/enjoyer/artists/ar1?play=t1'],
  ['without artists', track('t1', { artists: [] }), '/enjoyer'],
  ['unknown', undefined, '/enjoyer'],
])('the track address of a track %s replaces itself with %s', async (_name, answer, target) => {
  fakeFetch('http://svc.test/v1', answer ? { 'GET /tracks/t1': answer } : {});
  render(TrackRedirect, { props: { trackId: 't1' } });
  await waitFor(() => expect(goto).toHaveBeenCalledWith(target, { replaceState: true }));
});

describe('leaving a screen before its answer', () => {
  const old = [track('old')];
  test.each([
    ['liked', LikedScreen, {}, 'GET /tracks/liked', old],
    ['voted', VotedScreen, {}, 'GET /tracks/liked-explorer', { tracks: old, hasMore: true }],
    [
      'album',
      AlbumScreen,
      { albumId: 'al1' },
      'GET /tracks/albums/al1',
      { id: 'al1', title: 'A', artists: [], tracks: old },
    ],
    [
      'collection',
      CollectionScreen,
      { collectionId: 'c1' },
      'GET /tracks/collection/c1',
      { collection: { id: 'c1', name: 'C' }, tracks: old },
    ],
  ])('%s: a late answer stays out of the next screen', async (_n, Screen, props, route, answer) => {
    let release: () => void = () => {};
    const { calls } = fakeFetch('http://svc.test/v1', {
      [route]: () => new Promise((resolve) => (release = () => resolve(answer))),
    });
    const { unmount } = render(Screen as typeof AlbumScreen, {
      props: props as { albumId: string },
    });
    await waitFor(() => expect(calls).toHaveLength(1));
    unmount();
    // The next screen has filled the list meanwhile.
    trackList.set([{ ...track('next'), is_playing: false, is_displayed: true } as never]);
    release();
    await new Promise((r) => setTimeout(r, 20));
    expect(get(trackList).map((t) => t.id)).toEqual(['next']);
  });

  test("voted: a shared link's address that comes after leaving starts nothing", async () => {
    let release: () => void = () => {};
    const { calls } = fakeFetch('http://svc.test/v1', {
      'GET /tracks/liked-explorer': { tracks: [track('1'), track('2')], hasMore: false },
      'POST /tracks/generate-listening-url': () =>
        new Promise((resolve) => (release = () => resolve({ url: 'http://cdn.test/2.mp3' }))),
    });
    const { unmount } = render(VotedScreen, { props: { playId: '2' } });
    await waitFor(() => expect(calls).toHaveLength(2));
    unmount();
    release();
    await new Promise((r) => setTimeout(r, 20));
    expect(get(playQueue)).toBeNull();
    expect(get(currentTrackId)).toBe('');
    expect(play).not.toHaveBeenCalled();
  });
});
