import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { clearToasts, toasts } from '$core/toast/toastStore';
import type { Playlist } from '../api/types';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import { createFrameActions, visiblePlaylists } from './frameActions';
import { publishHandle, setCurrentTrack, setQueue } from '../player/playerState';

const t = (id: string) => ({ id, title: id, artists: [] });
let api: Record<string, ReturnType<typeof vi.fn>>;
let navigate: ReturnType<typeof vi.fn>;
let play: ReturnType<typeof vi.fn>;
let blocked: ReturnType<typeof writable<boolean>>;
let showInsufficientBalance: ReturnType<typeof vi.fn>;

function actions() {
  return createFrameActions({
    token: () => 'tok',
    blocked,
    showInsufficientBalance,
    navigate,
    api: api as never,
  });
}

const lastToast = () => get(toasts)[0];

beforeEach(() => {
  vi.useFakeTimers();
  clearToasts();
  api = {
    getLikedTracks: vi.fn(async () => ({ data: [t('1'), t('2')] })),
    getLikedExplorerTracks: vi.fn(async () => ({ data: { tracks: [t('9')], hasMore: false } })),
    getPlaylistTracks: vi.fn(async () => ({ data: { playlist: {}, tracks: [t('5')] } })),
  };
  navigate = vi.fn();
  play = vi.fn(async () => {});
  publishHandle({ play, pause: vi.fn() });
  blocked = writable(false);
  showInsufficientBalance = vi.fn();
  setCurrentTrack('');
  setQueue(null);
});
afterEach(() => vi.useRealTimers());

test('the playlist filter matches names case-insensitively; empty shows all', () => {
  const lists = [
    { id: 'a', name: 'Night Drive' },
    { id: 'b', name: 'Morning' },
  ] as Playlist[];
  expect(visiblePlaylists(lists, 'DRIVE')).toEqual({ a: true, b: false });
  expect(visiblePlaylists(lists, '')).toEqual({ a: true, b: true });
});

describe('sidebar play buttons', () => {
  test('play liked starts the queue at the newest like, as the screen does, and opens it 100 ms later', async () => {
    api.getLikedTracks!.mockResolvedValue({
      data: [
        { ...t('2'), liked_at: '2026-01-01T00:00:00Z' },
        { ...t('1'), liked_at: '2026-03-01T00:00:00Z' },
      ],
    });
    await actions().playLiked();
    expect(get(playQueue)).toMatchObject({ type: 'liked', currentTrackIndex: 0, id: null });
    expect(get(trackList).map((x) => x.id)).toEqual(['1', '2']);
    expect(get(currentTrackId)).toBe('1');
    expect(play).toHaveBeenCalled();
    expect(lastToast()).toMatchObject({ type: 'success', message: 'Playing Liked Tracks' });
    expect(navigate).not.toHaveBeenCalled();
    vi.advanceTimersByTime(100);
    expect(navigate).toHaveBeenCalledWith('/enjoyer/liked');
  });

  test.each([
    ['an empty list', async () => ({ data: { tracks: [], hasMore: false } })],
    ['an error result', async () => ({ error: { status: 500, body: {} } })],
  ])('play voted with %s shows "No voted tracks found"', async (_n, answer) => {
    api.getLikedExplorerTracks!.mockImplementation(answer);
    await actions().playVoted();
    expect(api.getLikedExplorerTracks).toHaveBeenCalledWith('tok', 1, 20);
    expect(lastToast()).toMatchObject({ type: 'error', message: 'No voted tracks found' });
    expect(navigate).toHaveBeenCalledWith('/enjoyer/liked-explorer');
    expect(get(playQueue)).toBeNull();
  });

  test('a raised failure is logged and toasted', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    api.getLikedTracks!.mockRejectedValue(new TypeError('offline'));
    await actions().playLiked();
    expect(log).toHaveBeenCalledWith('Error playing liked tracks:', expect.any(TypeError));
    expect(lastToast()).toMatchObject({ type: 'error', message: 'Failed to play liked tracks' });
  });

  test('play playlist: queue with the playlist id, played at once, its screen opened', async () => {
    await actions().playPlaylist({ id: 'p1', name: 'Mix' });
    expect(get(playQueue)).toMatchObject({ type: 'playlist', id: 'p1', currentTrackIndex: 0 });
    expect(navigate).toHaveBeenCalledWith('/enjoyer/playlists/p1');
    expect(lastToast()).toMatchObject({ type: 'success', message: 'Playing Mix' });
    expect(play).toHaveBeenCalled();
  });

  test.each([
    ['play liked', (a: ReturnType<typeof actions>) => a.playLiked()],
    ['play voted', (a: ReturnType<typeof actions>) => a.playVoted()],
    ['play playlist', (a: ReturnType<typeof actions>) => a.playPlaylist({ id: 'p', name: 'P' })],
  ])('blocked: %s shows the dialog only', async (_n, act) => {
    blocked.set(true);
    await act(actions());
    expect(showInsufficientBalance).toHaveBeenCalled();
    expect(Object.values(api).every((f) => f.mock.calls.length === 0)).toBe(true);
  });
});
