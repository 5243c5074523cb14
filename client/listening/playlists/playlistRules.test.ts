import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import type { PreparedTrack } from '../api/types';
import { toasts } from '$core/toast/toastStore';
import { currentTrackId, isPlaying } from '../stores/enjoyerStore';
import { myPlaylists, setPlaylists } from './libraryState';
import { createAddToPlaylist, type PlaylistApi } from './playlistActions';
import { createPlayAllRun, SETTLE_MS } from './playAllRun';
import { isValidPlaylistName, orderDiffers, trackOrders, withTrackRemoved } from './playlistRules';
import {
  publishElement,
  setCurrentTrack,
  setLoading,
  setPlaying,
  setQueue,
} from '../player/playerState';

const track = (id: string) => ({ id, title: `Song ${id}` }) as PreparedTrack;

test.each([
  ['Road Trip', true],
  ["Rock 'n' Roll #2", true],
  ['lo-fi-beats', true],
  ['Mix 2025', true],
  ['', false],
  ['Rock & Roll', false],
  ['Wow!', false],
  ['Café', false],
  ['tab\there', false],
  ['semi;colon', false],
])('playlist name %j is valid: %s', (name, valid) => {
  expect(isValidPlaylistName(name)).toBe(valid);
});

describe('track orders', () => {
  const list = [track('a'), track('b'), track('c')];

  test('null while no track was dropped at a new place', () => {
    expect(trackOrders(list, false)).toBeNull();
  });

  test('after a drop, one zero-based entry per track in its present order', () => {
    const moved = [list[0]!, list[2]!, list[1]!];
    expect(orderDiffers(list, moved)).toBe(true);
    expect(orderDiffers(list, [...list])).toBe(false);
    expect(trackOrders(moved, true)).toEqual([
      { track_id: 'a', track_order: 0 },
      { track_id: 'c', track_order: 1 },
      { track_id: 'b', track_order: 2 },
    ]);
  });

  test('removing a track from a playlist drops one occurrence only', () => {
    const update = withTrackRemoved('p1', 'x');
    expect(update([{ id: 'p1', name: 'A', track_ids: ['x', 'y', 'x'] }])[0]!.track_ids).toEqual([
      'y',
      'x',
    ]);
  });
});

describe('add-to-playlist choices', () => {
  const ok = <T>(data: T) => Promise.resolve({ data });
  const failed = () => Promise.resolve({ error: { status: 500, body: {} } });
  let api: { [K in keyof PlaylistApi]: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    toasts.set([]);
    setPlaylists([{ id: 'p1', name: 'Mine', track_ids: ['t0'] }]);
    api = {
      createPlaylist: vi.fn(() => ok({ id: 'p2', name: 'New playlist' })),
      addTrackToPlaylist: vi.fn(() => ok({})),
      removeTrackFromPlaylist: vi.fn(),
      updatePlaylist: vi.fn(),
      deletePlaylist: vi.fn(),
      getPlaylistTracks: vi.fn(),
    };
  });
  const add = () => createAddToPlaylist(() => 'tok', api as unknown as PlaylistApi);
  const messages = () => get(toasts).map((t) => [t.type, t.message]);

  test('adding grows the playlist count at once', async () => {
    await add().addTo({ id: 'p1' }, track('t1'));
    expect(get(myPlaylists)[0]!.track_ids).toEqual(['t0', 't1']);
    expect(messages()).toEqual([['success', "Added 'Song t1' to playlist"]]);
  });

  test('a refused add changes nothing and says so', async () => {
    api.addTrackToPlaylist.mockImplementation(failed);
    await add().addTo({ id: 'p1' }, track('t1'));
    expect(get(myPlaylists)[0]!.track_ids).toEqual(['t0']);
    expect(messages()).toEqual([['error', "Failed to add 'Song t1' to playlist"]]);
  });

  test('a track already in the playlist is named as such, not as a failure', async () => {
    api.addTrackToPlaylist.mockResolvedValue({
      error: { status: 409, body: { detail: 'The track is already in the playlist' } },
    });
    await add().addTo({ id: 'p1' }, track('t0'));
    expect(get(myPlaylists)[0]!.track_ids).toEqual(['t0']);
    expect(messages()).toEqual([['warning', 'This track is already in the playlist.']]);
  });

  test('creating with a track: the new playlist takes defaults and the track', async () => {
    await add().createWith(track('t1'));
    expect(api.createPlaylist).toHaveBeenCalledWith('tok');
    expect(get(myPlaylists)[1]).toEqual({
      id: 'p2',
      name: 'New playlist',
      track_ids: ['t1'],
      description: '',
      owner_name: '',
      is_special: false,
    });
    expect(messages()).toEqual([['success', "Successfully created new playlist with 'Song t1'."]]);
  });

  test('a track that cannot be added leaves the new, empty playlist and warns', async () => {
    api.addTrackToPlaylist.mockImplementation(failed);
    await add().createWith(track('t1'));
    expect(get(myPlaylists).map((p) => [p.id, p.track_ids])).toEqual([
      ['p1', ['t0']],
      ['p2', []],
    ]);
    expect(messages()).toEqual([['warning', "Playlist created but failed to add 'Song t1'."]]);
  });

  test('a refused creation shows nothing; a failure to reach the service says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    api.createPlaylist.mockImplementation(failed);
    await add().createWith(track('t1'));
    expect(messages()).toEqual([]);
    api.createPlaylist.mockRejectedValue(new TypeError('offline'));
    await add().createWith(track('t1'));
    expect(messages()).toEqual([['error', 'Failed to create new playlist.']]);
    expect(get(myPlaylists)).toHaveLength(1);
  });
});

describe('play-all run', () => {
  const element = { ended: false };
  const tracks = [track('a'), track('b'), track('c')];
  let run: ReturnType<typeof createPlayAllRun>;

  const state = (id: string, playing: boolean, ended = false) => {
    element.ended = ended;
    setCurrentTrack(id);
    setLoading(false);
    setPlaying(playing);
  };
  const finished = () => get(toasts).some((t) => t.message === 'Finished playing all tracks');

  beforeEach(() => {
    vi.useFakeTimers();
    toasts.set([]);
    publishElement(element as unknown as HTMLAudioElement);
    setQueue({ type: 'playlist', tracks, currentTrackIndex: 0, id: 'p1' });
    state('a', false);
    run = createPlayAllRun();
    run.start();
  });
  afterEach(() => {
    run.stop();
    vi.useRealTimers();
  });

  test('tracks ending in turn: only the end of the last one finishes the run', () => {
    state('a', true);
    state('a', false, true);
    setCurrentTrack('b');
    state('b', true);
    vi.advanceTimersByTime(1000);
    expect(finished()).toBe(false);
    state('b', false, true);
    state('c', true);
    state('c', false, true);
    vi.advanceTimersByTime(SETTLE_MS - 1);
    expect(finished()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(finished()).toBe(true);
    expect(get(isPlaying)).toBe(false);
    expect(run.running).toBe(false);
    expect(get(currentTrackId)).toBe('c');
  });

  test('a pause on the last track, even a long one, is not its end', () => {
    state('c', true);
    state('c', false);
    vi.advanceTimersByTime(60_000);
    expect(finished()).toBe(false);
    expect(run.running).toBe(true);
  });

  test('a repeat-one restart within the settle time is not an end', () => {
    state('c', true);
    state('c', false, true);
    vi.advanceTimersByTime(50);
    state('c', true);
    vi.advanceTimersByTime(1000);
    expect(finished()).toBe(false);
  });

  test('another queue started elsewhere ends the run silently', () => {
    setQueue({ type: 'search', tracks: [track('z')], currentTrackIndex: 0 });
    state('c', false, true);
    vi.advanceTimersByTime(1000);
    expect(finished()).toBe(false);
    expect(run.running).toBe(false);
  });
});
