import { describe, expect, test, vi } from 'vitest';
import { get, type Writable } from 'svelte/store';
import * as store from './enjoyerStore';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

describe('resetListening', () => {
  test('forgets the visit but keeps the current track, queue, volume and paging', () => {
    const queue = { type: 'liked' as const, tracks: [], currentTrackIndex: 0, id: null };
    const kept: [Writable<unknown>, unknown][] = [
      [store.currentTrackId, 't1'],
      [store.playQueue, queue],
      [store.playerVolume, 80],
      [store.playerMuted, true],
      [store.trackPage, 3],
      [store.searchText, 'abc'],
    ];
    const cleared: [Writable<unknown>, unknown, unknown][] = [
      [store.playerHandle, { play: async () => {}, pause: () => {} }, null],
      [store.audioElement, document.createElement('audio'), null],
      [store.trackList, [{ id: 'x' }], []],
      [store.myPlaylists, [{ id: 'p' }], []],
      [store.albumResults, [{ id: 'a' }], []],
      [store.artistResults, [{ id: 'a' }], []],
      [store.tagResults, [{ name: 'rock' }], []],
      [store.listeningTime, 12, 0],
      [store.playlistOrderChanged, true, false],
    ];
    for (const [s, value] of kept) s.set(value);
    for (const [s, value] of cleared) s.set(value);
    store.resetListening();
    for (const [s, value] of kept) expect(get(s)).toEqual(value);
    for (const [s, , after] of cleared) expect(get(s)).toEqual(after);
  });
});
