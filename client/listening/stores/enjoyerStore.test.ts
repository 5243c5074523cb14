import { afterEach, describe, expect, test, vi } from 'vitest';
import { get, type Readable } from 'svelte/store';
import type { Album, Artist, Playlist, PreparedTrack } from '../api/types';
import { applyBalance } from '$core/shell/profileStore';
import * as home from '../home/homeState';
import {
  markOrderChanged,
  myPlaylists,
  playlistOrderChanged,
  setPlaylists,
} from '../playlists/libraryState';
import * as store from './enjoyerStore';
import {
  publishElement,
  publishHandle,
  setCurrentTrack,
  setListeningTime,
  setMuted,
  setQueue,
  setVolumeLevel,
} from '../player/playerState';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

describe('resetListening', () => {
  test('forgets the visit but keeps the current track, queue, volume and paging', () => {
    const queue = { type: 'liked' as const, tracks: [], currentTrackIndex: 0, id: null };
    const kept: [Readable<unknown>, (value: never) => void, unknown][] = [
      [store.currentTrackId, setCurrentTrack, 't1'],
      [store.playQueue, setQueue, queue],
      [store.playerVolume, setVolumeLevel, 80],
      [store.playerMuted, setMuted, true],
    ];
    const cleared: [Readable<unknown>, (value: never) => void, unknown, unknown][] = [
      [store.playerHandle, publishHandle, { play: async () => {}, pause: () => {} }, null],
      [store.audioElement, publishElement, document.createElement('audio'), null],
      [store.trackList, (v: never) => store.trackList.set(v), [{ id: 'x' }], []],
      [store.listeningTime, setListeningTime, 12, 0],
    ];
    for (const [, set, value] of kept) set(value as never);
    for (const [, set, value] of cleared) set(value as never);
    setPlaylists([{ id: 'p' } as Playlist]);
    markOrderChanged();
    home.setSearchText('abc');
    home.nextTrackPage();
    home.nextTrackPage();
    home.appendAlbums([{ id: 'a' } as Album], false);
    home.showArtists([{ id: 'a' } as Artist], false);
    home.appendTags([{ name: 'rock' }], false);

    store.resetListening();

    for (const [s, , value] of kept) expect(get(s)).toEqual(value);
    for (const [s, , , after] of cleared) expect(get(s)).toEqual(after);
    expect(get(myPlaylists)).toEqual([]);
    expect(get(playlistOrderChanged)).toBe(false);
    expect([get(home.albumResults), get(home.artistResults), get(home.tagResults)]).toEqual([
      [],
      [],
      [],
    ]);
    expect([get(home.searchText), get(home.trackPage)]).toEqual(['abc', 3]);
  });
});

describe('queue edits', () => {
  const ids = () => get(store.playQueue)?.tracks.map((t) => t.id);
  type Edit = () => boolean;
  // Queue a b c d e with c playing (as its index 2 says); each edit and the queue it leaves.
  test.each<[string, Edit, string[], number]>([
    [
      'move an upcoming track before the current one',
      () => store.moveInQueue(4, 0),
      ['e', 'a', 'b', 'c', 'd'],
      3,
    ],
    [
      'move the current track to the end',
      () => store.moveInQueue(2, 4),
      ['a', 'b', 'd', 'e', 'c'],
      4,
    ],
    [
      'move a played track after the current one',
      () => store.moveInQueue(0, 3),
      ['b', 'c', 'd', 'a', 'e'],
      1,
    ],
    ['move to the same place', () => store.moveInQueue(1, 1), ['a', 'b', 'c', 'd', 'e'], 2],
    ['move from outside the queue', () => store.moveInQueue(5, 0), ['a', 'b', 'c', 'd', 'e'], 2],
    ['remove an upcoming track', () => store.removeFromQueue(3), ['a', 'b', 'c', 'e'], 2],
    ['remove a played track', () => store.removeFromQueue(0), ['b', 'c', 'd', 'e'], 1],
    ['remove the current track', () => store.removeFromQueue(2), ['a', 'b', 'c', 'd', 'e'], 2],
    ['remove outside the queue', () => store.removeFromQueue(-1), ['a', 'b', 'c', 'd', 'e'], 2],
    ['clear upcoming', () => store.clearUpcoming(), ['a', 'b', 'c'], 2],
  ])('%s', (_name, edit, after, index) => {
    const tracks = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }) as PreparedTrack);
    setQueue({ type: 'album', tracks, currentTrackIndex: 2, id: 'al1' });
    setCurrentTrack('c');
    const changed = edit();
    expect(ids()).toEqual(after);
    expect(get(store.playQueue)!.currentTrackIndex).toBe(index);
    expect(changed).toBe(after.join() !== 'a,b,c,d,e');
    expect(get(store.currentTrackId)).toBe('c');
  });

  test('a queue holding a track twice: the first copy is the current one, the second may go', () => {
    const tracks = ['a', 'b', 'a'].map((id) => ({ id }) as PreparedTrack);
    setQueue({ type: 'playlist', tracks, currentTrackIndex: 0, id: 'p1' });
    setCurrentTrack('a');
    expect(store.removeFromQueue(0)).toBe(false);
    expect(store.removeFromQueue(2)).toBe(true);
    expect(ids()).toEqual(['a', 'b']);
  });

  test('without a queue or with the last track playing, nothing changes', () => {
    setQueue(null);
    expect(store.clearUpcoming()).toBe(false);
    expect(store.moveInQueue(0, 1)).toBe(false);
    const tracks = ['a', 'b'].map((id) => ({ id }) as PreparedTrack);
    setQueue({ type: 'album', tracks, currentTrackIndex: 1, id: 'al1' });
    setCurrentTrack('b');
    expect(store.clearUpcoming()).toBe(false);
    expect(ids()).toEqual(['a', 'b']);
  });
});

describe('jumpInQueue', () => {
  afterEach(() => applyBalance('0', false));

  // Queue a b c b, the first b playing: where a jump lands and whether play was asked for.
  test.each<[string, number, boolean, boolean, string, boolean]>([
    ['to a later track', 2, false, true, 'c', true],
    ['to a played track', 0, false, true, 'a', true],
    ['to the current track', 1, false, false, 'b', false],
    ['to another copy of the current track', 3, false, false, 'b', false],
    ['outside the queue', 4, false, false, 'b', false],
    ['while blocked for lack of BVX', 2, true, false, 'b', true],
  ])('%s', (_name, index, isBlocked, changed, current, played) => {
    const tracks = ['a', 'b', 'c', 'b'].map((id) => ({ id }) as PreparedTrack);
    setQueue({ type: 'playlist', tracks, currentTrackIndex: 1, id: 'p1' });
    setCurrentTrack('b');
    applyBalance('0', isBlocked);
    const play = vi.fn(async () => {});
    publishHandle({ play, pause: () => {} });
    expect(store.jumpInQueue(index)).toBe(changed);
    expect(get(store.currentTrackId)).toBe(current);
    expect(play).toHaveBeenCalledTimes(played ? 1 : 0);
    expect(get(store.playQueue)!.tracks).toBe(tracks);
  });
});
