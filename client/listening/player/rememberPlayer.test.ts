import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_APP_HEARTBEAT_PERIOD_MS: '1000' } }));

import type { Session } from '$core/session/userStore';
import type { PreparedTrack } from '../api/types';
import {
  currentTrackId,
  isPlaying,
  playerMuted,
  playerVolume,
  playQueue,
} from '../stores/enjoyerStore';
import { FakeAudio } from './fakeAudio';
import { PlayerEngine, type PlayerDeps } from './playerEngine.svelte';
import { loadPlayer, savePlayer, type RememberedPlayer } from './playerMemory';
import { REMEMBER_WAIT_MS, rememberPlayer } from './rememberPlayer.svelte';
import { memoryStorage } from '$core/testing/memoryStorage';
import { setCurrentTrack, setMuted, setPlaying, setQueue, setVolumeLevel } from './playerState';

function track(id: string): PreparedTrack {
  return {
    id,
    title: `Title ${id}`,
    artists: [{ id: 'a1', name: 'Nova', pic_url: null }],
    elo: 1000,
    tags: [],
    duration: '3:20',
    album_id: 'al1',
    album_title: 'Night Drive',
    album_pic_url: null,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
  };
}

const saved: RememberedPlayer = {
  volume: 20,
  muted: true,
  shuffle: true,
  repeat: 'one',
  queue: { type: 'album', tracks: [track('t1'), track('t2')], currentTrackIndex: 0, id: 'al1' },
  currentTrackId: 't2',
  position: 95,
};

const signedIn = (id: number): Session => ({ user: { user_id: id }, jwt: `tok${id}` });
const SIGNED_OUT: Session = { user: null, jwt: null };

let storage: Storage;
let session: ReturnType<typeof writable<Session>>;
let elements: FakeAudio[];
let engine: PlayerEngine | null;
let forget: (() => void) | null;
let run: { restoredFor: string | null };
let page: EventTarget;

function start() {
  engine = new PlayerEngine({
    api: {
      getWebseedUrl: vi.fn(async (_t: string, id: string) => ({
        data: { signed_url: `http://svc.test/signed/${id}?sig=secret`, expires_at: null },
      })),
      likeTrack: vi.fn(),
      unlikeTrack: vi.fn(),
    } as unknown as PlayerDeps['api'],
    token: () => get(session).jwt ?? '',
    session,
    blocked: writable(false),
    createAudio: () => {
      const element = new FakeAudio();
      elements.push(element);
      return element as unknown as HTMLAudioElement;
    },
    swarmOn: () => false,
    createSwarm: () => ({
      playFromSwarm: vi.fn(),
      preloadTorrent: vi.fn(),
      forgetTorrents: vi.fn(),
    }),
  });
  forget = rememberPlayer(engine, {
    session,
    storage,
    window: page as unknown as Window,
    run,
  });
  flushSync();
  return engine;
}

function stop() {
  forget?.();
  engine?.destroy();
  forget = engine = null;
}

const audio = () => elements[elements.length - 1]!;
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
const writes = () => vi.mocked(storage.setItem).mock.calls.length;

beforeEach(() => {
  vi.useFakeTimers();
  storage = memoryStorage();
  vi.spyOn(storage, 'setItem');
  session = writable(signedIn(1));
  elements = [];
  run = { restoredFor: null };
  page = new EventTarget();
  setCurrentTrack('');
  setQueue(null);
  setVolumeLevel(50);
  setMuted(false);
  setPlaying(false);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('restoring', () => {
  test('the user found at start gets volume, modes, queue and track back, loaded and paused at the saved time', async () => {
    savePlayer(storage, 1, saved);
    const player = start();
    expect(get(playerVolume)).toBe(20);
    expect(get(playerMuted)).toBe(true);
    expect([player.shuffle, player.repeat]).toEqual([true, 'one']);
    expect(get(currentTrackId)).toBe('t2');
    expect(get(playQueue)?.tracks.map((t) => t.id)).toEqual(['t1', 't2']);

    await settle();
    const element = audio();
    expect(element.src).toBe('http://svc.test/signed/t2?sig=secret');
    expect(element.muted).toBe(true);
    // Written before the element is moved there: the saved time is kept, not the element's 0.
    element.fire('timeupdate');
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(loadPlayer(storage, 1)?.position).toBe(95);

    element.readyState = 1;
    element.duration = 200;
    element.fire('loadedmetadata');
    expect(element.currentTime).toBe(95);
    expect(player.elapsed).toBe('01:35');
    element.canPlay();
    expect(element.paused).toBe(true);
    expect(get(isPlaying)).toBe(false);

    // The signed address of the restored track is not written back.
    element.fire('seeked');
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(
      JSON.stringify(
        [...Array(storage.length).keys()].map((i) => storage.getItem(storage.key(i)!)),
      ),
    ).not.toContain('sig=secret');
  });

  test('nothing is restored while signed out; the user who signs in later gets theirs', async () => {
    savePlayer(storage, 1, saved);
    session.set(SIGNED_OUT);
    start();
    expect(get(currentTrackId)).toBe('');
    expect(get(playerVolume)).toBe(50);
    // Set from inside the session store's notification: the stores tell the engine afterwards.
    session.set(signedIn(1));
    expect(get(currentTrackId)).toBe('t2');
    expect(get(playerVolume)).toBe(20);
    await settle();
    const element = audio();
    expect(element.src).toContain('/signed/t2');
    element.readyState = 1;
    element.duration = 200;
    element.fire('loadedmetadata');
    expect(element.currentTime).toBe(95);
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(loadPlayer(storage, 1)?.position).toBe(95);
  });

  test('a track a screen chose before the user was found stays; the volume still comes back', () => {
    savePlayer(storage, 1, saved);
    session.set(SIGNED_OUT);
    start();
    setQueue({ type: 'artist', tracks: [track('t7')], currentTrackIndex: 0, id: 'a1' });
    setCurrentTrack('t7');
    session.set(signedIn(1));
    expect(get(currentTrackId)).toBe('t7');
    expect(get(playQueue)?.type).toBe('artist');
    expect(get(playerVolume)).toBe(20);
  });

  test('another user gets nothing of it, and leaves it as it was', () => {
    savePlayer(storage, 1, saved);
    const before = storage.getItem('bvx_player_state:1');
    session.set(signedIn(2));
    start();
    expect(get(currentTrackId)).toBe('');
    expect(get(playerVolume)).toBe(50);
    setVolumeLevel(80);
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(storage.getItem('bvx_player_state:1')).toBe(before);
    expect(loadPlayer(storage, 2)?.volume).toBe(80);
  });

  test('a different user signing in later in the run does not get or keep what the first one left', () => {
    start();
    setQueue({ type: 'album', tracks: [track('t1')], currentTrackIndex: 0, id: 'al1' });
    setCurrentTrack('t1');
    setVolumeLevel(70);
    session.set(SIGNED_OUT);
    session.set(signedIn(2));
    expect(get(currentTrackId)).toBe('');
    expect(get(playQueue)).toBeNull();
    expect(get(playerVolume)).toBe(50);
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(loadPlayer(storage, 2)).toMatchObject({ queue: null, volume: 50 });
    expect(loadPlayer(storage, 1)).toMatchObject({ currentTrackId: 't1', volume: 70 });

    // The first user comes back to theirs.
    session.set(SIGNED_OUT);
    session.set(signedIn(1));
    expect(get(currentTrackId)).toBe('t1');
    expect(get(playerVolume)).toBe(70);
  });

  test('back in the section later in the run, the newer queue in the stores stays; the modes come back', () => {
    savePlayer(storage, 1, saved);
    start();
    stop();
    setQueue({ type: 'search', tracks: [track('t9')], currentTrackIndex: 0 });
    setCurrentTrack('t9');
    const player = start();
    expect(get(currentTrackId)).toBe('t9');
    expect(player.repeat).toBe('one');
  });
});

describe('writing', () => {
  test('changes are written at most once a second, the last one included', () => {
    start();
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    const first = writes();
    for (const volume of [10, 20, 30, 40, 50, 60]) setVolumeLevel(volume);
    expect(writes()).toBe(first + 1);
    vi.advanceTimersByTime(REMEMBER_WAIT_MS - 1);
    expect(writes()).toBe(first + 1);
    vi.advanceTimersByTime(1);
    expect(writes()).toBe(first + 2);
    expect(loadPlayer(storage, 1)?.volume).toBe(60);
  });

  test('modes and the playing position are written too', async () => {
    const player = start();
    setQueue({ type: 'album', tracks: [track('t1')], currentTrackIndex: 0, id: 'al1' });
    setCurrentTrack('t1');
    await settle();
    player.cycleRepeat();
    flushSync();
    const element = audio();
    element.currentTime = 42;
    element.fire('timeupdate');
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    expect(loadPlayer(storage, 1)).toMatchObject({
      repeat: 'one',
      currentTrackId: 't1',
      position: 42,
    });
  });

  test('leaving the page writes what is pending at once', () => {
    start();
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    setVolumeLevel(11);
    setVolumeLevel(12);
    expect(loadPlayer(storage, 1)?.volume).toBe(11);
    page.dispatchEvent(new Event('pagehide'));
    expect(loadPlayer(storage, 1)?.volume).toBe(12);
  });

  test('sign-out writes what the user left, then nothing more is written', () => {
    start();
    vi.advanceTimersByTime(REMEMBER_WAIT_MS);
    setVolumeLevel(11);
    setVolumeLevel(12);
    session.set(SIGNED_OUT);
    expect(loadPlayer(storage, 1)?.volume).toBe(12);
    const count = writes();
    setVolumeLevel(90);
    vi.advanceTimersByTime(REMEMBER_WAIT_MS * 3);
    expect(writes()).toBe(count);
    expect(loadPlayer(storage, 1)?.volume).toBe(12);
  });
});
