import { beforeEach, describe, expect, test, vi } from 'vitest';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import type { PreparedTrack } from '../api/types';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import { myPlaylists, setPlaylists } from '../playlists/libraryState';
import { createTrackListActions, queueFor } from './trackListActions';
import {
  publishHandle,
  setCurrentTrack,
  setLoading,
  setPlaying,
  setQueue,
} from '../player/playerState';

const row = (id: string) => ({ id, title: id, is_playing: false }) as PreparedTrack;

let handle: { play: ReturnType<typeof vi.fn>; pause: ReturnType<typeof vi.fn> };
let deps: Parameters<typeof createTrackListActions>[0];
let signedIn: boolean;
let api: Record<string, ReturnType<typeof vi.fn>>;

beforeEach(() => {
  handle = { play: vi.fn(async () => {}), pause: vi.fn() };
  publishHandle(handle);
  trackList.set([row('1'), row('2'), row('3')]);
  setCurrentTrack('');
  setQueue(null);
  setPlaying(false);
  setLoading(false);
  setPlaylists([]);
  signedIn = true;
  api = {
    likeTrack: vi.fn(async () => ({ data: {} })),
    unlikeTrack: vi.fn(async () => ({ data: {} })),
    getMyPlaylists: vi.fn(async () => ({ data: [{ id: 'p1' }] })),
  };
  deps = {
    token: () => 'tok',
    signedIn: () => signedIn,
    blocked: writable(false),
    showLogin: vi.fn(),
    showInsufficientBalance: vi.fn(),
    api: api as never,
  };
});

describe('queueFor', () => {
  const tracks = [row('1'), row('2')];
  test.each([
    [
      { name: 'album', value: 'al1' },
      { type: 'album', tracks, currentTrackIndex: 1, id: 'al1' },
    ],
    [{ name: 'liked' }, { type: 'liked', tracks, currentTrackIndex: 1 }],
    [{ name: 'liked_explorer' }, { type: 'liked_explorer', tracks, currentTrackIndex: 1 }],
    [{ name: 'search' }, { type: 'search', tracks: [tracks[1]], currentTrackIndex: 0 }],
  ])('%o', (context, queue) => {
    expect(queueFor(context, tracks, 1)).toEqual(queue);
  });
});

describe('rows', () => {
  test('a play request marks only its row, builds the queue and asks the player to play', () => {
    const actions = createTrackListActions(deps, () => ({ name: 'album', value: 'al1' }));
    actions.toggleRow(1);
    expect(get(trackList).map((t) => t.is_playing)).toEqual([false, true, false]);
    expect(get(playQueue)).toMatchObject({ type: 'album', id: 'al1', currentTrackIndex: 1 });
    expect(get(playQueue)!.tracks).toBe(get(trackList));
    expect(get(currentTrackId)).toBe('2');
    expect(handle.play).toHaveBeenCalledTimes(1);
  });

  test('a play gives new records only to the rows whose mark changes', () => {
    const actions = createTrackListActions(deps, () => ({ name: 'album', value: 'al1' }));
    actions.toggleRow(1);
    const before = get(trackList);
    setCurrentTrack('');
    actions.toggleRow(2);
    const after = get(trackList);
    expect(after.map((t, i) => t === before[i])).toEqual([true, false, false]);
  });

  test('the row of the playing track stops it; the current track resumes without a reload', () => {
    const actions = createTrackListActions(deps, () => ({ name: 'album', value: 'al1' }));
    setCurrentTrack('2');
    const seen: string[] = [];
    const unsubscribe = currentTrackId.subscribe((id) => seen.push(id));
    setPlaying(true);
    actions.toggleRow(1);
    expect(handle.pause).toHaveBeenCalled();
    expect(get(trackList)[1]!.is_playing).toBe(false);
    setPlaying(false);
    actions.toggleRow(1);
    expect(handle.play).toHaveBeenCalledTimes(1);
    expect(seen).toEqual(['2']);
    unsubscribe();
  });

  test.each([
    ['signed out', false, false, 'showLogin'],
    ['blocked', true, true, 'showInsufficientBalance'],
  ] as const)('%s: a dialog instead of playback', (_n, signed, isBlocked, dialog) => {
    signedIn = signed;
    deps.blocked = writable(isBlocked);
    const actions = createTrackListActions(deps, () => ({ name: 'album', value: 'al1' }));
    actions.toggleRow(0);
    expect(deps[dialog]).toHaveBeenCalled();
    expect(handle.play).not.toHaveBeenCalled();
    expect(get(currentTrackId)).toBe('');
  });

  test('like sets the row and reloads the playlists; an error changes nothing', async () => {
    const actions = createTrackListActions(deps, () => ({ name: 'search' }));
    await actions.setLiked(0, true);
    expect(api.likeTrack).toHaveBeenCalledWith('tok', '1');
    expect(get(trackList)[0]!.isLiked).toBe(true);
    expect(get(myPlaylists)).toEqual([{ id: 'p1' }]);
    api.unlikeTrack!.mockResolvedValueOnce({ error: { status: 500, body: {} } });
    await actions.setLiked(0, false);
    expect(get(trackList)[0]!.isLiked).toBe(true);
  });

  test('turning blocked while a row plays pauses and shows the dialog', () => {
    const actions = createTrackListActions(deps, () => ({ name: 'search' }));
    actions.onBlocked();
    expect(handle.pause).not.toHaveBeenCalled();
    setCurrentTrack('3');
    setPlaying(true);
    actions.onBlocked();
    expect(handle.pause).toHaveBeenCalled();
    expect(deps.showInsufficientBalance).toHaveBeenCalled();
  });
});
