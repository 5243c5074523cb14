import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { writable } from 'svelte/store';

const env = vi.hoisted((): Record<string, string> => ({
  PUBLIC_SERVER_WEBSOCKET: 'ws://svc.test',
}));
vi.mock('$env/dynamic/public', () => ({ env }));

import { userStore } from '$core/session/userStore';
import { currentTrackId, isPlaying, listeningTime, playQueue } from '../stores/enjoyerStore';
import { createListeningSocket, startListeningReport } from './listeningSocket';
import { FakeAudio } from '../player/fakeAudio';
import { PlayerEngine } from '../player/playerEngine.svelte';

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: unknown[] = [];
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: CloseEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({} as CloseEvent);
  }
  opened() {
    this.readyState = 1;
    this.onopen?.({} as Event);
  }
}

const create = (url: string) => new FakeSocket(url);
const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse('2026-06-01T12:00:00.900Z'));
  FakeSocket.all = [];
  currentTrackId.set('');
  playQueue.set(null);
  listeningTime.set(0);
  isPlaying.set(false);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  userStore.set({ user: null, jwt: null });
  delete env.PUBLIC_DEV_MOCK;
});

describe('heartbeat', () => {
  test('one beat per period with the current track; a paused track keeps its time; none without a track', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    last().opened();
    vi.advanceTimersByTime(1000);
    expect(last().sent).toEqual([]);
    currentTrackId.set('t1');
    listeningTime.set(4);
    isPlaying.set(true);
    vi.advanceTimersByTime(1000);
    isPlaying.set(false);
    vi.advanceTimersByTime(1000);
    expect(last().sent).toEqual([
      { track_id: 't1', listening_time: 4, timestamp: 1780315202, status: 'playing' },
      { track_id: 't1', listening_time: 4, timestamp: 1780315203, status: 'paused' },
    ]);
    socket.stop();
  });

  test('beats while the socket is down are lost, not queued', () => {
    currentTrackId.set('t1');
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    vi.advanceTimersByTime(3000);
    last().opened();
    vi.advanceTimersByTime(1000);
    expect(last().sent).toHaveLength(1);
    socket.stop();
  });

  test('with the player: time grows while playing, resets on a track change, not on repeat-one', async () => {
    const tracks = ['1', '2'].map((id) => ({
      id,
      title: id,
      artists: [],
      elo: 0,
      tags: [],
      duration: '1:00',
      album_id: null,
      album_title: null,
      album_pic_url: null,
      is_playing: false,
      is_displayed: true,
      url: null,
      magnet: null,
      torrentFile: null,
      audioUrl: `http://a/${id}`,
    }));
    playQueue.set({ type: 'album', tracks, currentTrackIndex: 0, id: 'al' });
    const elements: FakeAudio[] = [];
    const player = new PlayerEngine({
      blocked: writable(false),
      createAudio: () => {
        elements.push(new FakeAudio());
        return elements[elements.length - 1] as unknown as HTMLAudioElement;
      },
      swarmOn: () => false,
      createBridge: () => ({
        active: false,
        updateMetadata() {},
        setPlaybackState() {},
        setPosition() {},
        setVolume() {},
        setCapabilities() {},
        destroy() {},
      }),
    });
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    last().opened();
    const beats = () =>
      (last().sent as { track_id: string; listening_time: number }[]).map(
        (b) => `${b.track_id}@${b.listening_time}`,
      );
    currentTrackId.set('1');
    await Promise.resolve();
    elements.at(-1)!.canPlay();
    await player.play();
    vi.advanceTimersByTime(2000);
    player.repeat = 'one';
    elements.at(-1)!.fire('ended');
    await Promise.resolve();
    vi.advanceTimersByTime(1000);
    player.repeat = 'off';
    currentTrackId.set('2');
    vi.advanceTimersByTime(1000);
    // The beat of each second is read just before that second's tick is counted.
    expect(beats()).toEqual(['1@0', '1@1', '1@2', '2@0']);
    socket.stop();
    player.destroy();
  });
});

describe('socket life', () => {
  test('reconnects 2 s after a close, five times in a row at most', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    for (let i = 0; i < 6; i++) {
      last().close();
      vi.advanceTimersByTime(1999);
      const before = FakeSocket.all.length;
      vi.advanceTimersByTime(1);
      expect(FakeSocket.all.length).toBe(i < 5 ? before + 1 : before);
    }
    expect(FakeSocket.all).toHaveLength(6);
    expect(console.log).toHaveBeenCalledWith('Retrying connection in 2 seconds...');
    socket.stop();
  });

  test('a successful open resets the count; an error closes and retries', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    for (let i = 0; i < 4; i++) {
      last().close();
      vi.advanceTimersByTime(2000);
    }
    last().opened();
    for (let i = 0; i < 5; i++) {
      last().onerror?.({} as Event);
      vi.advanceTimersByTime(2000);
    }
    expect(FakeSocket.all).toHaveLength(10);
    expect(console.error).toHaveBeenCalledWith('WebSocket error:', expect.anything());
    socket.stop();
  });

  test('leaving the section closes the socket for good and stops the beats', () => {
    currentTrackId.set('t1');
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    const ws = last();
    ws.opened();
    socket.stop();
    expect(ws.readyState).toBe(3);
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
    expect(ws.sent).toEqual([]);
  });

  test.each([
    ['signed out', null, undefined, 0],
    ['mock mode', 'jwt&1', 'true', 0],
    ['signed in', 'jwt&1', 'false', 1],
  ])('%s', (_n, jwt, mock, sockets) => {
    if (mock) env.PUBLIC_DEV_MOCK = mock;
    userStore.set({ user: jwt ? { user_id: 1 } : null, jwt });
    const stop = startListeningReport(create);
    expect(FakeSocket.all).toHaveLength(sockets);
    if (sockets) expect(last().url).toBe('ws://svc.test/listening?token=jwt%261');
    stop();
  });
});
