import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { userStore } from '$core/session/userStore';
import { toasts } from '$core/toast/toastStore';
import { fakeFetch } from '../screens/fakeFetch';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import { createCollectionPlay } from './collectionPlay';
import HomeScreen from './HomeScreen.svelte';
import { clearSearch, openSearch, selectedCategory, setSearchText } from './homeState';
import { publishHandle, setCurrentTrack, setPlaying, setQueue } from '../player/playerState';

const track = (id: string, tags: string[]) => ({
  id,
  title: `Song ${id}`,
  artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
  elo: 1000,
  tags,
  duration: '3:00',
  album_id: null,
  album_title: null,
  album_pic_url: null,
});
const coll = (id: string) => ({ id, name: `Mix ${id}`, pic_url: null });
const categories = [
  { name: 'all_genres', is_main: true, collections: [coll('t1'), coll('t2'), coll('t3')] },
  { name: 'Partners', is_main: true, collections: [coll('p1')] },
  { name: 'Late Night', is_main: false, collections: [coll('n1')] },
  { name: 'Nothing Here', is_main: false, collections: [] },
];
const routes = () => ({
  'GET /tracks/': {
    tracks: [track('1', ['Rock']), track('2', ['pop']), track('3', ['Jazz'])],
    hasMore: false,
  },
  'GET /artists/': { artists: [{ id: 'ar1', name: 'Nova', pic_url: null }], hasMore: false },
  'GET /albums/': { albums: [], hasMore: false },
  'GET /tags/': { tags: [{ name: 'ROCK' }, { name: 'Pop' }, { name: 'Jazz' }], hasMore: false },
  'GET /playlists/homepage-collections': { categories },
  'GET /tracks/collection/t2': { collection: coll('t2'), tracks: [track('9', [])] },
});

beforeEach(() => {
  vi.useFakeTimers();
  clearSearch();
  toasts.set([]);
  setQueue(null);
  setCurrentTrack('');
  setPlaying(false);
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  userStore.set({ user: null, jwt: null });
});

const settle = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms);
};

describe('leaving the home screen', () => {
  test('answers that come afterwards, lists or a collection play, stay out of the next screen', async () => {
    const held: (() => void)[] = [];
    const later = (answer: unknown) => () =>
      new Promise((resolve) => held.push(() => resolve(answer)));
    const base = routes();
    fakeFetch('http://svc.test/v1', {
      ...base,
      'GET /tracks/': later(base['GET /tracks/']),
      'GET /tracks/collection/t2': later(base['GET /tracks/collection/t2']),
    });
    const { unmount } = render(HomeScreen);
    await settle();
    await fireEvent.click(screen.getAllByRole('button', { name: 'Play Mix t2' })[0]!);
    unmount();
    trackList.set([{ ...track('next', []), is_playing: false, is_displayed: true } as never]);
    for (const release of held) release();
    await settle(500);
    expect(get(trackList).map((t) => t.id)).toEqual(['next']);
    expect(get(playQueue)).toBeNull();
  });
});

describe('home screen', () => {
  test('typing three letters quickly searches each list once, 300 ms after the last', async () => {
    const { calls } = fakeFetch('http://svc.test/v1', routes());
    openSearch();
    render(HomeScreen);
    await settle(400);
    const searches = () => calls.filter((c) => /^\/(tracks|artists|albums)\/$/.test(c.path));
    const before = searches().length;
    for (const text of ['r', 'ro', 'roc']) {
      setSearchText(text);
      await settle(100);
    }
    await settle(199);
    expect(searches().length).toBe(before);
    await settle(1);
    const fresh = searches().slice(before);
    expect(fresh.map((c) => c.path).sort()).toEqual(['/albums/', '/artists/', '/tracks/']);
    expect(fresh.every((c) => new URLSearchParams(c.query).get('search') === 'roc')).toBe(true);
  });

  test('a search shows that it runs, then names a text without results and draws no empty panels', async () => {
    const held: (() => void)[] = [];
    const nothing = { tracks: [], artists: [], albums: [], hasMore: false };
    const heldNothing = () => new Promise((resolve) => held.push(() => resolve(nothing)));
    fakeFetch('http://svc.test/v1', {
      ...routes(),
      'GET /tracks/': heldNothing,
      'GET /artists/': heldNothing,
      'GET /albums/': heldNothing,
    });
    openSearch();
    render(HomeScreen);
    await settle(400);
    for (const release of held.splice(0)) release();
    await settle();
    setSearchText('xyz');
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('Searching');
    await settle(300);
    expect(screen.getByRole('status')).toHaveTextContent('Searching');
    expect(held).toHaveLength(3);
    for (const release of held.splice(0)) release();
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('No results for "xyz"');
    for (const name of ['Artists', 'Albums', 'Tracks']) {
      expect(screen.queryByRole('region', { name })).toBeNull();
    }
  });

  test('results without artists or albums draw only the panels that hold something', async () => {
    fakeFetch('http://svc.test/v1', {
      ...routes(),
      'GET /artists/': { artists: [], hasMore: false },
    });
    openSearch();
    setSearchText('song');
    render(HomeScreen);
    await settle(400);
    expect(screen.getByRole('region', { name: 'Tracks' })).toHaveTextContent('Song 1');
    expect(screen.queryByRole('region', { name: 'Artists' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Albums' })).toBeNull();
    // Each list shown opens with a heading of its name, for readers who move by headings.
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Tags',
      'Tracks',
    ]);
    expect(screen.queryByText(/No results/)).toBeNull();
    expect(screen.queryByText(/Searching/)).toBeNull();
  });

  test('selecting two tags shows tracks carrying either, in any letter case', async () => {
    fakeFetch('http://svc.test/v1', routes());
    openSearch();
    render(HomeScreen);
    await settle(400);
    const column = screen.getByRole('region', { name: 'Tags' });
    await fireEvent.click(within(column).getByRole('button', { name: 'ROCK' }));
    await settle(150);
    await fireEvent.click(within(column).getByRole('button', { name: 'Pop' }));
    await settle(150);
    expect(get(trackList).map((t) => t.is_displayed)).toEqual([true, true, false]);
    expect(screen.queryByText('Song 3')).toBeNull();
    await fireEvent.click(within(column).getByRole('button', { name: 'ROCK' }));
    await settle(150);
    await fireEvent.click(within(column).getByRole('button', { name: 'Pop' }));
    await settle(150);
    expect(get(trackList).every((t) => t.is_displayed)).toBe(true);
  });

  test('browse view: strips per category, SHOW ALL on trending shows every trending collection', async () => {
    fakeFetch('http://svc.test/v1', routes());
    render(HomeScreen);
    await settle(400);
    expect(document.title).toBe('Browse Music — Brennavox');
    expect(screen.getByText('| PARTNERS')).toBeInTheDocument();
    expect(screen.getByText('| LATE NIGHT')).toBeInTheDocument();
    expect(screen.queryByText('| NOTHING HERE')).toBeNull();
    const strip = screen.getByRole('region', { name: 'Trending' });
    expect(within(strip).queryByText('Mix t1')).toBeNull();
    await fireEvent.click(within(strip).getByRole('button', { name: 'SHOW ALL' }));
    expect(get(selectedCategory)).toBe('all_genres');
    expect(screen.getByText('| TRENDING')).toBeInTheDocument();
    for (const name of ['Mix t1', 'Mix t2', 'Mix t3']) {
      expect(screen.getByText(name)).toBeInTheDocument();
    }
    await fireEvent.click(screen.getByRole('button', { name: 'BACK' }));
    expect(get(selectedCategory)).toBe('');
  });

  test('a card play button plays the collection and stays on the home screen', async () => {
    fakeFetch('http://svc.test/v1', routes());
    const play = vi.fn(async () => {});
    publishHandle({ play, pause: vi.fn() });
    render(HomeScreen);
    await settle(400);
    await fireEvent.click(screen.getByRole('button', { name: 'Play Mix t2' }));
    await settle(0);
    expect(get(playQueue)).toMatchObject({ type: 'collection', id: 't2', currentTrackIndex: 0 });
    expect(get(currentTrackId)).toBe('9');
    // At once, in the task of the click: no wait before the player is asked.
    expect(play).toHaveBeenCalled();
    expect(get(toasts).map((t) => t.message)).toContain('Playing Mix t2');
  });
});

describe('collection play outcomes', () => {
  const deps = (api: object, signedIn = true, isBlocked = false) => {
    const shown: string[] = [];
    const play = createCollectionPlay({
      token: () => 't',
      signedIn: () => signedIn,
      blocked: writable(isBlocked),
      showLogin: () => shown.push('login'),
      showInsufficientBalance: () => shown.push('balance'),
      api: api as never,
    });
    return { play, shown };
  };

  test.each([
    ['signed out', {}, false, false, 'login', null],
    ['blocked', {}, true, true, 'balance', null],
    ['no id', {}, true, false, null, 'Unable to play collection'],
    ['no tracks', { data: { tracks: [] } }, true, false, null, 'No tracks found in collection'],
    ['an error', { error: { status: 500 } }, true, false, null, 'No tracks found in collection'],
    ['a failure', new Error('offline'), true, false, null, 'Failed to play collection'],
  ])('%s', async (name, answer, signedIn, isBlocked, dialog, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const getCollectionTracks = vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const { play, shown } = deps({ getCollectionTracks }, signedIn, isBlocked);
    await play({ id: name === 'no id' ? '' : 'c1', name: 'C' });
    expect(shown).toEqual(dialog ? [dialog] : []);
    expect(get(toasts).map((t) => t.message)).toEqual(message ? [message] : []);
    expect(get(playQueue)).toBeNull();
  });
});

describe('a card a pointer rests on', () => {
  const answer = (ids: string[]) => ({ data: { tracks: ids.map((id) => track(id, [])) } });

  function setup(asks: (() => Promise<unknown>)[]) {
    let token = 't';
    let now = 0;
    const getCollectionTracks = vi.fn(() => asks.shift()!());
    const warmTrack = vi.fn();
    const play = createCollectionPlay({
      token: () => token,
      signedIn: () => true,
      blocked: writable(false),
      showLogin: () => {},
      showInsufficientBalance: () => {},
      api: { getCollectionTracks } as never,
      warmTrack,
      now: () => now,
    });
    return {
      play,
      getCollectionTracks,
      warmTrack,
      signInAs: (next: string) => (token = next),
      later: (ms: number) => (now += ms),
    };
  }

  test('asks for its tracks and the first one’s address once; the click plays those very records', async () => {
    const s = setup([async () => answer(['7', '8'])]);
    s.play.warm({ id: 'c1' });
    s.play.warm({ id: 'c1' });
    await settle(0);
    expect(s.getCollectionTracks).toHaveBeenCalledTimes(1);
    const warmed = s.warmTrack.mock.calls.map(([t]) => t as { id: string });
    expect(warmed.map((t) => t.id)).toEqual(['7']);
    await s.play({ id: 'c1', name: 'C' });
    expect(s.getCollectionTracks).toHaveBeenCalledTimes(1);
    // The address asked for ahead is kept on the record the queue now holds.
    expect(get(playQueue)?.tracks[0]).toBe(warmed[0]);
  });

  test.each([
    ['for another user', (s: ReturnType<typeof setup>) => s.signInAs('u2')],
    ['too long ago', (s: ReturnType<typeof setup>) => s.later(61_000)],
  ])('asked %s, the click asks again', async (_name, change) => {
    const s = setup([async () => answer(['7']), async () => answer(['9'])]);
    s.play.warm({ id: 'c1' });
    await settle(0);
    change(s);
    await s.play({ id: 'c1', name: 'C' });
    expect(s.getCollectionTracks).toHaveBeenCalledTimes(2);
    expect(get(currentTrackId)).toBe('9');
  });

  test('a request ahead that failed is made again by the click, which plays', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup([
      async () => {
        throw new Error('offline');
      },
      async () => answer(['9']),
    ]);
    s.play.warm({ id: 'c1' });
    await settle(0);
    expect(s.warmTrack).not.toHaveBeenCalled();
    await s.play({ id: 'c1', name: 'C' });
    expect(get(currentTrackId)).toBe('9');
  });
});
